#!/usr/bin/env bash
# The checker's memory on the longest sessions: examples/hello.tap repeated HELLO_TIMES times
# (default 570, 56 minutes) converted with -p, checked with --roms, the person typing CLOAD"" at
# each Ready on each ROM, so that all 80 emulated Orics (2 ROMs, 40 phases) play to the end; and
# the hour of bench/check_speed.sh at 96 kHz, 24-bit stereo (a 2.1 GB WAV) under `ulimit -v
# 3000000`. Prints the rows of the second table of docs/performance.md in its Markdown.
# Settings: ORIC_ROMS (needed), SHARED_CORPUS (default ../shared/corpus), HELLO_TIMES,
#   SKIP_96K=1 leaves out the 96 kHz hour (it needs 2.5 GB in TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
: "${ORIC_ROMS:?set ORIC_ROMS to the folder holding basic10.rom and basic11b.rom}"
corpus=${SHARED_CORPUS:-../shared/corpus}
times=${HELLO_TIMES:-570}
. bench/common.sh
needs /usr/bin/time:time sox:sox
release_build brisktone brisktone-check
cores=$(nproc)
work_dir brisktone-check-long

# "TIME s | PEAK MB" of one run: timed OUT COMMAND...
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$out" 2>/dev/null || true
  tail -n 1 "$work/time" | awk '{ printf "%.1f s | %d MB", $1, $2 / 1024 }'
}
load() { cut -d' ' -f1 /proc/loadavg; }

for ((i = 0; i < times; i++)); do cat examples/hello.tap; done >"$work/hp.tap"
"$exe/brisktone" -p "$work/hp.tap" "$work/hp.wav" >/dev/null
minutes=$(soxi -D "$work/hp.wav" | awk '{ printf "%.0f", $1 / 60 }')
before=$(load)
cells=$(timed "$work/hp.txt" "$exe/brisktone-check" --roms "$ORIC_ROMS" "$work/hp.wav")
typed=$(grep -c 'typed again' "$work/hp.txt" || true)
echo "| recording | how | time | peak memory |"
echo "|---|---|---|---|"
echo "| $minutes minutes of \`examples/hello.tap\` $times times with \`-p\`, the person typing \`CLOAD\"\"\` for $((typed / 2)) programs on each ROM | \`--roms\`, every core ($cores, load average $before to $(load)) | $cells |"
tail -n 1 "$work/hp.txt" | sed 's/^ */    /' >&2

if [ "${SKIP_96K:-0}" != 1 ]; then
  five_programs_tap "$corpus" "$work/base.tap"
  for ((i = 0; i < 59; i++)); do cat "$work/base.tap"; done >"$work/hour.tap"
  "$exe/brisktone" "$work/hour.tap" "$work/hour-own.wav" >/dev/null
  sox "$work/hour-own.wav" -r 96000 -b 24 -c 2 "$work/h96.wav"
  rm -f "$work/hour-own.wav"
  before=$(load)
  cells=$( (ulimit -v 3000000 && timed "$work/h96.txt" "$exe/brisktone-check" "$work/h96.wav") )
  echo "| an hour at 96 kHz, 24-bit stereo ($(stat -c %s "$work/h96.wav" | awk '{ printf "%.1f", $1 / 1e9 }') GB WAV) | every core ($cores, load average $before to $(load)), under \`ulimit -v 3000000\` | $cells |"
  tail -n 1 "$work/h96.txt" | sed 's/^ */    /' >&2
fi
