#!/usr/bin/env bash
# Times brisktone on a large TAP file against one plain bulk write of a file of the same size, in the
# same run and on the same file system, and shows brisktone's peak memory for a small and a large TAP.
# Goal: within 1.5x of the bulk write; peak memory under 8 MB, the same for both TAP sizes.
# PROGRAMS and PROGRAM_SIZE set the large TAP (default 200 programs of 40000 bytes); ROUNDS the
# number of timed runs of each, the best of which counts (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
programs=${PROGRAMS:-200}
program_size=${PROGRAM_SIZE:-40000}
rounds=${ROUNDS:-5}

. bench/common.sh
needs /usr/bin/time:time
release_build brisktone
exe=$exe/brisktone
work_dir brisktone-bench
python3 bench/make_tap.py "$work/large.tap" "$programs" "$program_size"
python3 bench/make_tap.py "$work/small.tap" 1 4000

# Best wall-clock time in seconds of ROUNDS runs of the command; the output file is removed first.
best_time() {
  local target=$1 best="" t start finish
  shift
  for ((i = 0; i < rounds; i++)); do
    rm -f "$target"
    start=$(date +%s%N)
    "$@" >/dev/null
    finish=$(date +%s%N)
    t=$(( finish - start ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

bulk() { head -c "$1" /dev/zero >"$2"; }

convert_time=$(best_time "$work/large.wav" "$exe" "$work/large.tap" "$work/large.wav")
wav_size=$(stat -c %s "$work/large.wav")
bulk_time=$(best_time "$work/bulk.bin" bulk "$wav_size" "$work/bulk.bin")

peak_kb() {
  /usr/bin/time -v "$exe" "$1" "$2" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
small_kb=$(peak_kb "$work/small.tap" "$work/small.wav")
large_kb=$(peak_kb "$work/large.tap" "$work/large.wav")

echo "large TAP:          $(stat -c %s "$work/large.tap") bytes ($programs programs of $program_size bytes)"
echo "WAV written:        $wav_size bytes"
echo "brisktone:          ${convert_time} s (best of $rounds)"
echo "bulk write (head):  ${bulk_time} s (best of $rounds)"
awk -v c="$convert_time" -v b="$bulk_time" 'BEGIN { printf "ratio:              %.2fx the bulk write (goal: 1.5x or less)\n", c / b }'
echo "peak memory:        ${small_kb} KB for a TAP of $(stat -c %s "$work/small.tap") bytes, ${large_kb} KB for the large TAP (goal: under 8192 KB, not growing)"
