#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs each for a bounded time: the
# converter on TAP bytes, seeded with inputs built like the test fixtures and with the real TAP files
# of ../shared/corpus; the checker on audio file bytes, seeded with the converter's WAVs of those
# fixtures and with the same through sox in every format libsndfile reads, at several rates. Ends
# non-zero on a crash, a leak, a hang, too much memory or a broken invariant, and prints each
# target's executions and edges.
# Settings (environment):
#   FUZZ_SECONDS  the whole fuzzing time, shared by the targets run (default 120)
#   FUZZ_JOBS     parallel workers per target (default 1; libFuzzer's fork mode above 1)
#   FUZZ_TARGETS  which targets, of "convert check" (default both)
#   ORIC_ROMS     folder of basic10.rom and basic11b.rom: the checker also loads through the real ROMs
# An hour of the checker on 6 workers:
#   FUZZ_TARGETS=check FUZZ_SECONDS=3600 FUZZ_JOBS=6 ORIC_ROMS=../shared/oric-roms bash scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-120}
fuzz_jobs=${FUZZ_JOBS:-1}
targets=${FUZZ_TARGETS:-convert check}
build=build-fuzz
shared_corpus=${SHARED_CORPUS:-../shared/corpus}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBRISKTONE_FUZZ=ON -DBRISKTONE_TESTS=OFF \
  -DBRISKTONE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target convert_fuzzer check_fuzzer make_fuzz_seeds brisktone >/dev/null
fuzzer=$build/fuzz/convert_fuzzer

rm -rf "$build/seeds" "$build/shared-seeds" "$build/check-seeds"
mkdir -p "$build/seeds" "$build/shared-seeds" "$build/corpus" "$build/artifacts" "$build/check-seeds" "$build/check-corpus"
"$build/fuzz/make_fuzz_seeds" "$build/seeds"
# The real TAP files are read where they are, never copied into the repository.
if compgen -G "$shared_corpus/*.tap" >/dev/null; then
  for tap in "$shared_corpus"/*.tap; do ln -s "$(cd "$(dirname "$tap")" && pwd)/$(basename "$tap")" "$build/shared-seeds/"; done
else
  echo "fuzz: no TAP files in $shared_corpus; fuzzing from the built seeds only" >&2
fi

# The fuzzers' own files (a folder per worker, inputs read back by path) go under a folder of this
# run's: each worker removes what it made, this checks that it did, and the folder goes at the end
# whatever happened (a worker killed by a crash or a hang cannot clean up after itself).
fuzz_tmp=$(mktemp -d "${TMPDIR:-/tmp}/brisktone-fuzz-run.XXXXXX")
trap 'rm -rf "$fuzz_tmp"' EXIT
export TMPDIR=$fuzz_tmp

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}
# Leaks inside third-party libraries, each suppressed by name; the file says where and why.
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan_suppressions.txt:${LSAN_OPTIONS:-}
if [ -n "${ORIC_ROMS:-}" ]; then ORIC_ROMS=$(cd "$ORIC_ROMS" && pwd); export ORIC_ROMS; fi
limits=(-timeout=30 -rss_limit_mb=2048 -max_len=70000 -artifact_prefix="$build/artifacts/")
# One block of a recording at 16 bits takes 113 KB or more; stereo or 48 kHz twice that.
check_max_len=400000
# A seed played through the real ROMs' whole session takes about a minute under the sanitizers
# (63 s on an idle machine, 110 s on a loaded one, 2.7 s in a release build): a hang is one that
# runs five times longer.
check_limits=(-timeout=300 -rss_limit_mb=2048 -max_len=$check_max_len -artifact_prefix="$build/artifacts/")
parallel=()
[ "$fuzz_jobs" -gt 1 ] && parallel=(-fork="$fuzz_jobs")

# Runs one target for its time, then prints what it did: executions, and edges of all it has.
fuzz_run() {
  local fuzzer=$1 log=$2 time=$3 began=$SECONDS
  shift 3
  "$fuzzer" "$@" -max_total_time="$time" -print_final_stats=1 "${parallel[@]}" >"$log" 2>&1 \
    || { tail -60 "$log" >&2; fail "see $log"; }
  # libFuzzer runs every seed before its time starts: the run can take far longer than it was given.
  took=$((SECONDS - began))
  local edges runs cov
  edges=$( (grep -oE 'Loaded 1 modules +\([0-9]+ inline' "$log" || true) | grep -oE '[0-9]+' | tail -1 || true)
  runs=$( (grep -E '^stat::number_of_executed_units' "$log" || true) | awk '{ n += $2 } END { print n + 0 }')
  # Fork mode prints no final stats: its last status line counts the executions of every worker.
  [ "$runs" -gt 0 ] || runs=$( (grep -oE '^#[0-9]+' "$log" || true) | tail -1 | tr -d '#')
  cov=$( (grep -oE 'cov: [0-9]+' "$log" || true) | tail -1 | cut -d' ' -f2)
  # In fork mode "cov" counts the workers' merged coverage features, not edges alone.
  echo "fuzz: $(basename "$fuzzer"): ${runs:-?} executions, cov ${cov:-?} (of ${edges:-?} instrumented edges), ${fuzz_jobs} worker(s)"
  local left
  left=$(find "$fuzz_tmp" -mindepth 1 | head -5)
  if [ -n "$left" ]; then
    echo "fuzz: FAILED ($(basename "$fuzzer") left files behind: $left)" >&2
    exit 1
  fi
}

fail() {
  echo "fuzz: FAILED ($1). The failing input is in $build/artifacts/; add it to fuzz/regressions/." >&2
  exit 1
}

# Every input that once failed must keep passing.
regressions=()
for f in fuzz/regressions/*; do [ -f "$f" ] && [ "$(basename "$f")" != README.md ] && regressions+=("$f"); done
if [ ${#regressions[@]} -gt 0 ]; then
  "$fuzzer" "${limits[@]}" "${regressions[@]}" >"$build/regressions.log" 2>&1 \
    || { tail -40 "$build/regressions.log" >&2; fail "a regression input"; }
  echo "fuzz: ${#regressions[@]} regression inputs pass"
fi

count=$(wc -w <<<"$targets")
share=$((seconds / count))
if [[ " $targets " == *" convert "* ]]; then
  fuzz_run "$fuzzer" "$build/fuzz.log" "$share" "${limits[@]}" "$build/corpus" "$build/seeds" "$build/shared-seeds"
  echo "fuzz: the converter: no crash, leak, hang or broken invariant: its seeds, then ${share} s of fuzzing (${took} s in all)"
fi
[[ " $targets " == *" check "* ]] || exit 0

# The checker's seeds: the converter's WAVs of the small fixtures, and two of them in every format
# libsndfile reads, as players, recorders and codecs write them, at several rates.
for tap in "$build/seeds"/*; do
  wav="$build/check-seeds/$(basename "$tap").wav"
  "$build/brisktone" "$tap" "$wav" >/dev/null 2>&1 || rm -f "$wav"
  if [ -f "$wav" ] && [ "$(stat -c %s "$wav")" -gt 70000 ]; then rm -f "$wav"; fi
done
if command -v sox >/dev/null; then
  for wav in "$build/check-seeds"/one.tap.wav "$build/check-seeds"/basic.tap.wav; do
    [ -f "$wav" ] || continue
    base=${wav%.wav}
    # Each line: the seed's name | sox's output options | effects.
    while IFS='|' read -r name options effects; do
      # shellcheck disable=SC2086
      sox -V0 "$wav" $options "$base-$name" $effects 2>/dev/null || true
    done <<'EOF_FORMATS'
s16-44k.wav|-b 16|
s16-48k.wav|-b 16 -r 48000|
s16-22k.wav|-b 16 -r 22050|
s16-8k.wav|-b 16 -r 8000|
s16-96k.wav|-b 16 -r 96000|
s24-extensible.wav|-b 24|
s32.wav|-b 32|
f32.wav|-e floating-point -b 32|
f64-48k.wav|-e floating-point -b 64 -r 48000|
stereo-s16-48k.wav|-b 16 -c 2 -r 48000|
stereo-inverted.wav|-b 16|remix 1 1v-1
stereo-noise.wav|-b 16|remix 1 0 dither
s16.aiff|-b 16|
s16-48k.aifc|-b 16 -r 48000|
s16.caf|-b 16|
s16.w64|-b 16|
s16.flac|-b 16|
s24-96k.flac|-b 24 -r 96000|
s8-11k.flac|-b 8 -r 11025|
q3.ogg|-C 3|
q8-48k.ogg|-C 8 -r 48000|
128k.mp3|-C 128|
64k-22k.mp3|-C 64 -r 22050|
EOF_FORMATS
  done
  # Streams cut short, as a download or a recorder stopped early leaves them.
  for f in "$build/check-seeds"/one.tap-*.{ogg,flac,mp3}; do
    [ -f "$f" ] && head -c "$(($(stat -c %s "$f") / 3))" "$f" >"${f%.*}-cut.${f##*.}"
  done
  for f in "$build/check-seeds"/*; do
    [ "$(stat -c %s "$f")" -le "$check_max_len" ] || rm -f "$f"
  done
fi
echo "fuzz: $(find "$build/check-seeds" -type f | wc -l) checker seeds"
checker=$build/fuzz/check_fuzzer
check_regressions=()
for f in fuzz/check-regressions/*; do [ -f "$f" ] && [ "$(basename "$f")" != README.md ] && check_regressions+=("$f"); done
if [ ${#check_regressions[@]} -gt 0 ]; then
  "$checker" "${check_limits[@]}" "${check_regressions[@]}" >"$build/check-regressions.log" 2>&1 \
    || { tail -40 "$build/check-regressions.log" >&2; fail "a checker regression input"; }
  echo "fuzz: ${#check_regressions[@]} checker regression inputs pass"
fi
fuzz_run "$checker" "$build/check-fuzz.log" "$share" "${check_limits[@]}" "$build/check-corpus" "$build/check-seeds"
echo "fuzz: the checker: no crash, leak, hang or broken invariant: its seeds, then ${share} s of fuzzing (${took} s in all)"
