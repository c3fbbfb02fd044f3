#!/usr/bin/env bash
# Writes brisktone-check's text and JSON reports, with and without the real ROMs, for a set of
# recordings: every corpus TAP and examples/hello.tap converted under no option, -s, -p and -m,
# each played plain and through five sox chains. Two snapshots taken before and after a change
# that should not change what the checker says are compared with `diff -r`.
# Usage: scripts/report_snapshot.sh BUILD_DIR OUT_DIR
#   BUILD_DIR  holds brisktone and brisktone-check
#   OUT_DIR    gets recordings/ (made once, kept for the next snapshot) and reports/
# Settings: ORIC_ROMS (default ../shared/oric-roms), CORPUS (default ../shared/corpus),
#   PARALLEL (checks at once, default 3), JOBS (threads per check, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
roms=$(cd "${ORIC_ROMS:-../shared/oric-roms}" && pwd)
corpus=${CORPUS:-../shared/corpus}
parallel=${PARALLEL:-3}
jobs=${JOBS:-5}

chains=("plain:" "rate48:rate -v 48k" "inverted:vol -1" "speed101:speed 1.01 rate -v 44100"
  "lowpass8k:lowpass 8000" "mp3:")
mkdir -p "$out/recordings" "$out/reports"
for tap in "$corpus"/*.tap examples/hello.tap; do
  name=$(basename "$tap" .tap)
  for option in none -s -p -m; do
    base="$out/recordings/$name$option"
    [ -f "$base.plain.wav" ] && continue
    if [ "$option" = none ]; then "$build/brisktone" "$tap" "$base.plain.wav" >/dev/null
    else "$build/brisktone" "$option" "$tap" "$base.plain.wav" >/dev/null; fi
    for chain in "${chains[@]:1}"; do
      label=${chain%%:*} effects=${chain#*:}
      if [ "$label" = mp3 ]; then
        sox "$base.plain.wav" -C 128 "$base.mp3.mp3" 2>/dev/null
        sox "$base.mp3.mp3" -b 16 "$base.mp3.wav" 2>/dev/null
        rm "$base.mp3.mp3"
      else
        # shellcheck disable=SC2086
        sox "$base.plain.wav" -b 16 "$base.$label.wav" $effects 2>/dev/null
      fi
    done
  done
done

# One check: its report (text or JSON, with or without the ROMs) and its exit status.
check_one() {
  local build=$1 roms=$2 out=$3 jobs=$4 wav=$5 name
  name=$(basename "$wav" .wav)
  cd "$out/recordings"
  "$build/brisktone-check" --jobs "$jobs" "$name.wav" >"$out/reports/$name.txt" 2>&1; echo "exit $?" >>"$out/reports/$name.txt"
  "$build/brisktone-check" --jobs "$jobs" --json "$name.wav" >"$out/reports/$name.json" 2>&1; echo "exit $?" >>"$out/reports/$name.json"
  "$build/brisktone-check" --jobs "$jobs" --roms "$roms" "$name.wav" >"$out/reports/$name.roms.txt" 2>&1; echo "exit $?" >>"$out/reports/$name.roms.txt"
  "$build/brisktone-check" --jobs "$jobs" --roms "$roms" --json "$name.wav" >"$out/reports/$name.roms.json" 2>&1; echo "exit $?" >>"$out/reports/$name.roms.json"
}
export -f check_one
ls "$out"/recordings/*.wav | xargs -P "$parallel" -I{} bash -c 'check_one "$@"' _ "$build" "$roms" "$out" "$jobs" {}
echo "$(ls "$out"/recordings/*.wav | wc -l) recordings, $(ls "$out"/reports | wc -l) reports in $out/reports"
