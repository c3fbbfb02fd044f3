#!/usr/bin/env bash
# Times brisktone-check, margins included, on one core and on every core on a one-minute 44.1 kHz 16-bit recording of
# converter output (five programs of ../shared/corpus in one TAP file), and shows its peak memory on
# a five-minute 48 kHz stereo recording. Goals: under 3 s for the minute; under 200 MB for the five.
# SHARED_CORPUS names the folder of TAP files; ROUNDS the number of timed runs, the best counting (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${SHARED_CORPUS:-../shared/corpus}
rounds=${ROUNDS:-3}

command -v /usr/bin/time >/dev/null || { echo "needs GNU time (Debian package: time)" >&2; exit 1; }
command -v sox >/dev/null || { echo "needs sox" >&2; exit 1; }
cmake -S . -B build-bench/main -G Ninja -DBRISKTONE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench/main --target brisktone brisktone-check >/dev/null
exe=build-bench/main

work=$(mktemp -d "${TMPDIR:-/tmp}/brisktone-check-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The TAP files are read where they are, never copied into the repository.
cat "$corpus"/EdgeF2.tap "$corpus"/OricKong_en.tap "$corpus"/combat.tap "$corpus"/locifm.tap "$corpus"/flappy.tap >"$work/minute.tap"
"$exe/brisktone" "$work/minute.tap" "$work/own.wav" >/dev/null
sox "$work/own.wav" -b 16 "$work/minute.wav"
sox "$work/minute.wav" "$work/minute.wav" "$work/minute.wav" "$work/minute.wav" "$work/minute.wav" \
  -r 48000 -c 2 -b 16 "$work/five.wav"

seconds() { printf '%.1f' "$(soxi -D "$1")"; }
best=""
for ((i = 0; i < rounds; i++)); do
  start=$(date +%s%N)
  taskset -c 0 "$exe/brisktone-check" "$work/minute.wav" >"$work/minute.txt" || true
  finish=$(date +%s%N)
  t=$(( (finish - start) / 1000000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
grep -E "Margins|Result" "$work/minute.txt" | sed 's/^ */  /'
printf 'one-minute recording (%s s, 44.1 kHz 16-bit mono), one core: %d.%03d s (best of %d; goal: under 3 s)\n' \
  "$(seconds "$work/minute.wav")" $((best / 1000)) $((best % 1000)) "$rounds"
best=""
for ((i = 0; i < rounds; i++)); do
  start=$(date +%s%N)
  "$exe/brisktone-check" "$work/minute.wav" >"$work/all.txt" || true
  finish=$(date +%s%N)
  t=$(( (finish - start) / 1000000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
cmp -s "$work/minute.txt" "$work/all.txt" || echo "the report on every core differs from the one on one core" >&2
printf 'the same, every core (%d): %d.%03d s (best of %d)\n' "$(nproc)" $((best / 1000)) $((best % 1000)) "$rounds"

/usr/bin/time -v "$exe/brisktone-check" "$work/five.wav" >"$work/five.txt" 2>"$work/five.time" || true
grep -E "Margins|Result" "$work/five.txt" | sed 's/^ */  /'
rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/five.time")
printf 'five-minute recording (%s s, 48 kHz 16-bit stereo): peak memory %d MB (goal: under 200 MB)\n' \
  "$(seconds "$work/five.wav")" $((rss / 1024))
