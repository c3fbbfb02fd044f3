#!/usr/bin/env bash
# Times brisktone-check, margins and every start phase included, and shows its peak memory, on
# 44.1 kHz 16-bit recordings of converter output made from five programs of ../shared/corpus in one
# TAP file (a minute), that TAP repeated (2 minutes, 20 minutes, an hour), and the minute five times
# over at 48 kHz stereo. Goals: the minute under 1 s on every core (its single-core time stated),
# five minutes of 48 kHz stereo under 5 s, an hour under 60 s and 300 MB (with --roms too), 20
# minutes under 1.5 times the memory of 2; with ORIC_ROMS, an hour whose session loads a program
# every six seconds as well. Also says whether each report is the same whatever --jobs is,
# and ends with the table of docs/performance.md in its Markdown.
# Each figure is followed by the share of the machine's processor time that the host gave to others
# during that run (steal, from /proc/stat): on a shared host it makes the wall time longer.
# Settings (environment):
#   SHARED_CORPUS  the folder of TAP files (default ../shared/corpus)
#   ORIC_ROMS      folder of basic10.rom and basic11b.rom: the minute and the hour with --roms too
#   ROUNDS         timed runs of each, the best counting (default 3)
#   SKIP_HOUR      1: leaves out the hour (and the 20 minutes), the longest steps
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${SHARED_CORPUS:-../shared/corpus}
rounds=${ROUNDS:-3}

. bench/common.sh
needs /usr/bin/time:time sox:sox taskset:util-linux
release_build brisktone brisktone-check
cores=$(nproc)
work_dir brisktone-check-bench
five_programs_tap "$corpus" "$work/base.tap"
# A recording of the minute's TAP repeated: recording NAME TIMES.
recording() {
  local i
  for ((i = 0; i < $2; i++)); do cat "$work/base.tap"; done >"$work/$1.tap"
  "$exe/brisktone" "$work/$1.tap" "$work/$1-own.wav" >/dev/null
  sox "$work/$1-own.wav" -b 16 "$work/$1.wav"
  rm -f "$work/$1-own.wav"
}
recording minute 1
sox "$work/minute.wav" "$work/minute.wav" "$work/minute.wav" "$work/minute.wav" "$work/minute.wav" \
  -r 48000 -c 2 -b 16 "$work/five.wav" 2>/dev/null

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($cores cores)"
seconds() { printf '%.1f' "$(soxi -D "$1")"; }
# The processor time of the whole machine, and the part of it the host gave to others (steal),
# in clock ticks: on a shared host that part makes every wall time longer.
ticks() { awk '/^cpu /{ t = 0; for (i = 2; i <= 9; i++) t += $i; print t, $9 }' /proc/stat; }
# Runs a check ROUNDS times: measure LABEL REPORT COMMAND...; prints the best wall time, the
# largest peak memory and the share of the machine's time stolen in the best run, and leaves the
# report in REPORT.
measure() {
  local label=$1 report=$2 best="" most=0 i wall rss stolen="" t0 s0 t1 s1
  shift 2
  for ((i = 0; i < rounds; i++)); do
    read -r t0 s0 < <(ticks)
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$report" 2>/dev/null || true
    read -r t1 s1 < <(ticks)
    # A check that finds a block failing exits 1, which time notes on a line of its own before its figures.
    read -r wall rss < <(tail -n 1 "$work/time")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall
      stolen=$(awk -v t=$((t1 - t0)) -v s=$((s1 - s0)) 'BEGIN { printf "%.0f", (t > 0 ? 100 * s / t : 0) }')
    fi
    [ "$rss" -gt "$most" ] && most=$rss
  done
  printf '  %-46s %6.2f s  %5d MB  (%s%% stolen)\n' "$label" "$best" $((most / 1024)) "$stolen"
  figure[$key]=$(printf '%.2f s, %d MB' "$best" $((most / 1024)))
  steal[$key]=$stolen
}
# The closing table's cells, by key: time and memory, and the share stolen.
declare -A figure steal
key=""
# Says whether two reports are the same: same REPORT_A REPORT_B WHAT.
same() {
  if cmp -s "$1" "$2"; then echo "  the report is the same $3"; else echo "  THE REPORT DIFFERS $3" >&2; fi
}
check=("$exe/brisktone-check")

echo "one-minute recording ($(seconds "$work/minute.wav") s, 44.1 kHz 16-bit mono; goal: under 1 s on every core), best of $rounds:"
key=m1 measure "one core (--jobs 1)" "$work/m1.txt" "${check[@]}" --jobs 1 "$work/minute.wav"
key=mt measure "one core (taskset -c 0)" "$work/mt.txt" taskset -c 0 "${check[@]}" "$work/minute.wav"
key=ma measure "every core ($cores)" "$work/ma.txt" "${check[@]}" "$work/minute.wav"
same "$work/m1.txt" "$work/ma.txt" "with --jobs 1 and every core"
same "$work/mt.txt" "$work/ma.txt" "on one core by taskset and on every core"
grep -E "Margins|Result" "$work/ma.txt" | sed 's/^ */    /'
if [ -n "${ORIC_ROMS:-}" ]; then
  key=r1 measure "with --roms, one core (--jobs 1)" "$work/r1.txt" "${check[@]}" --roms "$ORIC_ROMS" --jobs 1 "$work/minute.wav"
  key=ra measure "with --roms, every core" "$work/ra.txt" "${check[@]}" --roms "$ORIC_ROMS" "$work/minute.wav"
  same "$work/r1.txt" "$work/ra.txt" "with --roms, --jobs 1 and every core"
  grep -E "Margins|Result" "$work/ra.txt" | sed 's/^ */    /'
else
  echo "  (ORIC_ROMS not set: the minute with --roms left out)"
fi

rounds=1  # the longer ones once
echo "five-minute recording ($(seconds "$work/five.wav") s, 48 kHz 16-bit stereo; goal: under 5 s):"
key=fa measure "every core" "$work/fa.txt" "${check[@]}" "$work/five.wav"
key=f1 measure "one core (--jobs 1)" "$work/f1.txt" "${check[@]}" --jobs 1 "$work/five.wav"
same "$work/f1.txt" "$work/fa.txt" "with --jobs 1 and every core"
grep -E "Margins|Result" "$work/fa.txt" | sed 's/^ */    /'

recording two 2
echo "two minutes ($(seconds "$work/two.wav") s):"
key=twoa measure "every core" "$work/two.txt" "${check[@]}" "$work/two.wav"
key=two1 measure "one core (--jobs 1)" "$work/two1.txt" "${check[@]}" --jobs 1 "$work/two.wav"
if [ "${SKIP_HOUR:-0}" != 1 ]; then
  recording twenty 20
  echo "twenty minutes ($(seconds "$work/twenty.wav") s; goal: under 1.5 times the memory of two minutes):"
  key=twentya measure "every core" "$work/twenty.txt" "${check[@]}" "$work/twenty.wav"
  key=twenty1 measure "one core (--jobs 1)" "$work/twenty1.txt" "${check[@]}" --jobs 1 "$work/twenty.wav"
  same "$work/twenty1.txt" "$work/twenty.txt" "with --jobs 1 and every core"
  recording hour 59
  echo "an hour ($(seconds "$work/hour.wav") s; goal: under 60 s and 300 MB):"
  key=houra measure "every core" "$work/hour.txt" "${check[@]}" "$work/hour.wav"
  grep -E "Result" "$work/hour.txt" | sed 's/^ */    /'
  if [ -n "${ORIC_ROMS:-}" ]; then
    # The real ROMs' session plays in step with the reading: it holds no more than the stretches do.
    key=hourra measure "with --roms, every core (goal: under 60 s and 300 MB)" "$work/hour-roms.txt" "${check[@]}" --roms "$ORIC_ROMS" "$work/hour.wav"
    key=hourr1 measure "with --roms, one core (--jobs 1)" "$work/hour-roms1.txt" "${check[@]}" --roms "$ORIC_ROMS" --jobs 1 "$work/hour.wav"
    same "$work/hour-roms1.txt" "$work/hour-roms.txt" "with --roms, --jobs 1 and every core"
    # That hour's session ends early (its first program runs on and asks for no other). Here
    # every program is loaded in turn, CLOAD"" typed again after each: each ROM at every start
    # phase is emulated for the whole hour.
    for ((i = 0; i < 570; i++)); do cat examples/hello.tap; done >"$work/parts.tap"
    "$exe/brisktone" -p "$work/parts.tap" "$work/parts-own.wav" >/dev/null
    sox "$work/parts-own.wav" -b 16 "$work/parts.wav" && rm -f "$work/parts-own.wav"
    echo "a session of an hour ($(seconds "$work/parts.wav") s: examples/hello.tap 570 times, -p), with --roms:"
    # 80 Orics (two ROMs, 40 phases) for an hour are about 290 billion cycles: at the emulation's
    # 300 million a second on each core, a little over 60 s on 15 cores.
    key=partsa measure "every core (memory goal: under 300 MB)" "$work/parts.txt" "${check[@]}" --roms "$ORIC_ROMS" "$work/parts.wav"
    grep -E "Result" "$work/parts.txt" | sed 's/^ */    /'
  fi
else
  echo "(SKIP_HOUR=1: twenty minutes and the hour left out)"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The table of docs/performance.md: a cell per figure measured, empty where it was left out.
cell() { echo "${figure[$1]:-}"; }
row() {  # row RECORDING ONE_CORE EVERY_CORE_KEY GOAL
  echo "| $1 | $2 | $(cell "$3") | ${steal[$3]:+${steal[$3]}%} | $4 |"
}
echo
echo "| recording | one core | every core ($cores) | host's share (steal) | goal |"
echo "|---|---|---|---|---|"
row "one minute, 44.1 kHz 16-bit" "$(cell m1) with \`--jobs 1\`; $(cell mt) under \`taskset -c 0\`" ma "under 1 s"
row "the same with \`--roms\`" "$(cell r1)" ra ""
row "five minutes, 48 kHz 16-bit stereo" "$(cell f1)" fa "under 5 s"
row "two minutes" "$(cell two1)" twoa ""
row "twenty minutes" "$(cell twenty1)" twentya "under 1.5 times the two minutes' memory"
row "an hour" "" houra "under 60 s and 300 MB"
row "an hour with \`--roms\`" "$(cell hourr1)" hourra "under 60 s and 300 MB"
row "an hour's session with \`--roms\` (\`hello.tap\` 570 times, \`-p\`)" "" partsa "under 300 MB"
