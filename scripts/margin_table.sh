#!/bin/sh
# The speed margins brisktone-check prints against the band in which the real ROMs load at every
# tape start phase: three corpus programs at F16 and with -s, on ROM 1.0 and ROM 1.1, as written
# and resampled by sox to each rate of RATES. The band comes from the full bench swept over speed
# (0.05% steps) at PHASES start phases PHASE_STEP cycles apart (default 40, one cycle apart; near
# a limit a period misreads at windows narrower than a cycle: PHASES=361 PHASE_STEP=0.025 spans the
# ROM's 9-cycle loop, at nine times the time). Prints the Markdown table of docs/margins.md.
# Usage: ORIC_ROMS=DIR [RATES="44100 48000 96000"] scripts/margin_table.sh [BUILD_DIR] [PROGRAM...]
# (default build; needs the tests built; programs from ../shared/corpus, default flappy combat EdgeF2)
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
programs=${*:-flappy combat EdgeF2}
if [ -z "${ORIC_ROMS:-}" ]; then
  echo "margin_table: set ORIC_ROMS to the folder holding basic10.rom and basic11b.rom" >&2
  exit 2
fi
corpus=$(dirname "$0")/../../shared/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
jobs=${JOBS:-8}
rates=${RATES:-44100}
phases=${PHASES:-40}
phase_step=${PHASE_STEP:-1}

# "from A% slow to B% fast" out of a line, as "A B".
band_of() { sed -n 's/.*from \([0-9.]*\)% slow to \([0-9.]*\)% fast.*/\1 \2/p' | head -1; }

echo "| program | option | rate | ROM | bench, every one of $phases phases | checker, no ROMs | checker, \`--roms\` | within 0.1 point, never wider |"
echo '|---|---|---|---|---|---|---|---|'
for program in $programs; do
  for option in F16 -s; do
   for rate in $rates; do
    wav=$tmp/$program$option.wav
    if [ "$option" = F16 ]; then "$build/brisktone" "$corpus/$program.tap" "$wav" >/dev/null
    else "$build/brisktone" -s "$corpus/$program.tap" "$wav" >/dev/null; fi
    if [ "$rate" != 44100 ]; then
      sox -V1 "$wav" -r "$rate" "$tmp/r.wav" && mv "$tmp/r.wav" "$wav"
    fi
    "$build/tests/oric/oric_limits" band --roms "$ORIC_ROMS" --tap "$corpus/$program.tap" --phases "$phases" \
      --phase-step "$phase_step" --jobs "$jobs" "$wav" >"$tmp/band"
    for rom in 1.0 1.1; do
      bench=$(grep "^ROM $rom:" "$tmp/band" | band_of)
      standin=$("$build/brisktone-check" --rom "$rom" --tap "$corpus/$program.tap" "$wav" | grep 'Margins:' | band_of || true)
      real=$("$build/brisktone-check" --roms "$ORIC_ROMS" --rom "$rom" --tap "$corpus/$program.tap" "$wav" | grep 'Margins:' | band_of || true)
      verdict=$(echo "$bench|$standin|$real" | awk -F'|' '{
        split($1, b, " "); ok = "yes"
        for (i = 2; i <= 3; ++i) {
          n = split($i, c, " ")
          if (n < 2) { ok = "no margins"; continue }
          # never wider than the bench, and at most 0.1 point narrower
          if (c[1] > b[1] + 1e-9 || c[2] > b[2] + 1e-9 || b[1] - c[1] > 0.1 + 1e-9 || b[2] - c[2] > 0.1 + 1e-9) ok = "NO"
        }
        print ok }')
      fmt() { [ -n "$1" ] && echo "$1" | awk '{printf "%s%% slow to %s%% fast", $1, $2}' || echo none; }
      shown=$option; [ "$option" = -s ] && shown='`-s`'
      printf '| `%s.tap` | %s | %s | %s | %s | %s | %s | %s |\n' "$program" "$shown" "$rate" "$rom" "$(fmt "$bench")" "$(fmt "$standin")" "$(fmt "$real")" "$verdict"
    done
   done
  done
done
