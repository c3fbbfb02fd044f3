#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs each for a bounded time: the
# converter on TAP bytes, seeded with inputs built like the test fixtures and with the real TAP files
# of ../shared/corpus; the checker on audio file bytes, seeded with the converter's WAVs of those
# fixtures and with the same through sox. Ends non-zero on a crash, a leak, a hang, too much memory
# or a broken invariant. FUZZ_SECONDS sets the whole fuzzing time, shared by the two (default 120).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-120}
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

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}
limits=(-timeout=30 -rss_limit_mb=2048 -max_len=70000 -artifact_prefix="$build/artifacts/")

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

convert_seconds=$((seconds / 2))
check_seconds=$((seconds - convert_seconds))
"$fuzzer" "${limits[@]}" -max_total_time="$convert_seconds" -print_final_stats=1 \
  "$build/corpus" "$build/seeds" "$build/shared-seeds" >"$build/fuzz.log" 2>&1 \
  || { tail -60 "$build/fuzz.log" >&2; fail "see $build/fuzz.log"; }
grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz.log" || true
echo "fuzz: the converter: no crash, leak, hang or broken invariant in ${convert_seconds} s"

# The checker's seeds: the converter's WAVs of the small fixtures, and some of them as players
# and recorders write them.
for tap in "$build/seeds"/*; do
  wav="$build/check-seeds/$(basename "$tap").wav"
  "$build/brisktone" "$tap" "$wav" >/dev/null 2>&1 || rm -f "$wav"
  if [ -f "$wav" ] && [ "$(stat -c %s "$wav")" -gt 70000 ]; then rm -f "$wav"; fi
done
if command -v sox >/dev/null; then
  for wav in "$build/check-seeds"/*.wav; do
    base=${wav%.wav}
    sox -V0 "$wav" -r 8000 -b 16 "$base-8k.wav" 2>/dev/null || true
    sox -V0 "$wav" -r 11025 "$base-11k.flac" 2>/dev/null || true
    break
  done
fi
checker=$build/fuzz/check_fuzzer
check_regressions=()
for f in fuzz/check-regressions/*; do [ -f "$f" ] && [ "$(basename "$f")" != README.md ] && check_regressions+=("$f"); done
if [ ${#check_regressions[@]} -gt 0 ]; then
  "$checker" "${limits[@]}" "${check_regressions[@]}" >"$build/check-regressions.log" 2>&1 \
    || { tail -40 "$build/check-regressions.log" >&2; fail "a checker regression input"; }
  echo "fuzz: ${#check_regressions[@]} checker regression inputs pass"
fi
"$checker" "${limits[@]}" -max_total_time="$check_seconds" -print_final_stats=1 \
  "$build/check-corpus" "$build/check-seeds" >"$build/check-fuzz.log" 2>&1 \
  || { tail -60 "$build/check-fuzz.log" >&2; fail "see $build/check-fuzz.log"; }
grep -E '^stat::number_of_executed_units|^Done' "$build/check-fuzz.log" || true
echo "fuzz: the checker: no crash, leak, hang or broken invariant in ${check_seconds} s"
