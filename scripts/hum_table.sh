#!/bin/bash
# Our own WAV through a line out that carries mains hum (a sine at HZ with its third and fifth
# harmonics, mixed in by sox at VOLUME), against the real ROMs' bench at 40 tape start phases
# 0.73 cycles apart (fractions of a cycle too) with the person typing CLOAD"" again at Ready. Per
# file: the bench's phases per ROM, the checker without and with the ROMs (verdict of the first
# block, exit status) and, where the checker finds margins, the bench at both of their ends.
# Prints the Markdown table of docs/players.md.
# Usage: ORIC_ROMS=DIR scripts/hum_table.sh [BUILD_DIR] (default build; needs the tests built)
set -eu
build=$(cd "${1:-build}" && pwd)
if [ -z "${ORIC_ROMS:-}" ]; then
  echo "hum_table: set ORIC_ROMS to the folder holding basic10.rom and basic11b.rom" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
corpus=$top/../shared/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# bench WAV TAP ROM SPEED_PERCENT: phases of 40 at which every program loaded.
bench() {
  local n=0 k
  for k in $(seq 0 39); do
    "$build/tests/oric/oric_bench" --roms "$ORIC_ROMS" --rom "$3" --speed-percent "$4" --tap "$2" --person 1.35,0.28 \
      --phase "$(echo "$k * 0.73" | bc)" "$1" 2>/dev/null | tail -1 | grep -q FAILED || n=$((n + 1))
  done
  echo $n
}
# checker ARGS...: "verdict, exit N" of the first block.
checker() {
  local line
  line=$("$build/brisktone-check" --json "$@" | head -1)
  echo "$(echo "$line" | grep -o '"verdict":"[^"]*"' | head -1 | cut -d'"' -f4), exit $(echo "$line" | grep -o '"exit":[0-9]' | cut -d: -f2)"
}
# row WAV TAP
row() {
  local line slow fast margins="-"
  line=$("$build/brisktone-check" --json "$1" | head -1)
  slow=$(echo "$line" | grep -o '"slow":[0-9.e-]*' | cut -d: -f2 || true)
  fast=$(echo "$line" | grep -o '"fast":[0-9.e-]*' | cut -d: -f2 || true)
  if [ -n "$slow" ]; then
    local s f
    s=$(echo "100 - $slow * 100" | bc -l) f=$(echo "100 + $fast * 100" | bc -l)
    margins="$(printf '%.1f%% slow to %.1f%% fast' "$(echo "$slow * 100" | bc -l)" "$(echo "$fast * 100" | bc -l)"): bench $(bench "$1" "$2" 1.0 "$s"), $(bench "$1" "$2" 1.1 "$s") slow, $(bench "$1" "$2" 1.0 "$f"), $(bench "$1" "$2" 1.1 "$f") fast"
  fi
  echo "| $1 | $(bench "$1" "$2" 1.0 100), $(bench "$1" "$2" 1.1 100) | $(checker "$1") | $margins | $(checker --roms "$ORIC_ROMS" "$1") |"
}
# hum TAP NAME OPTION HZ VOLUME: the converted WAV with hum mixed in, as NAME_HZ_VOLUME.wav.
hum() {
  [ -f "$2.wav" ] || "$build/brisktone" ${3:+"$3"} "$1" "$2.wav" >/dev/null
  local d
  d=$(echo "$(soxi -D "$2.wav") + 1.5" | bc)
  sox -n -r 44100 -b 16 hum.wav synth "$d" sine "$4" sine $(($4 * 3)) sine $(($4 * 5)) remix 1-3 vol "$5"
  sox -m "$2.wav" hum.wav -b 16 "$2_$4_$5.wav"
}

echo "| file | bench ROM 1.0, 1.1 (of 40) | checker, no ROMs | its margins, the bench at their ends | checker, \`--roms\` |"
echo '|---|---|---|---|---|'
hello=$top/examples/hello.tap
for hz in 50 60; do
  for v in 0.05 0.1 0.15 0.2 0.25 0.3 0.35 0.4 0.45 0.5; do hum "$hello" hello "" "$hz" "$v"; row "hello_${hz}_$v.wav" "$hello"; done
done
for hv in "50 0.1" "50 0.2" "50 0.3" "60 0.2" "60 0.3"; do
  read -r hz v <<<"$hv"
  hum "$corpus/flappy.tap" flappy "" "$hz" "$v"; row "flappy_${hz}_$v.wav" "$corpus/flappy.tap"
  hum "$hello" hellos -s "$hz" "$v"; row "hellos_${hz}_$v.wav" "$hello"
done
