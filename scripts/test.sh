#!/usr/bin/env bash
# Builds Brisktone with warnings as errors and runs every test; then again under ASan and UBSan;
# then builds the browser page and tests it in headless Chromium; then fuzzes. Says what each step is and how long it took, and why any test
# was skipped.
# Settings (environment):
#   ORIC_ROMS     folder holding basic10.rom and basic11b.rom: runs the full Oric bench too
#   FUZZ_SECONDS  length of the fuzz step in seconds (default 120; 0 leaves the step out)
#   JOBS          parallel build and test jobs (default: every processor)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${ORIC_ROMS:-}" ]; then ORIC_ROMS=$(cd "$ORIC_ROMS" && pwd); export ORIC_ROMS; fi
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-120}
summary=()

# Runs one step, timed: step "what it is" command...
step() {
  local what=$1 began=$SECONDS status=0
  shift
  echo
  echo "==> $what"
  "$@" || status=$?
  local took=$((SECONDS - began))
  summary+=("$(printf '%5d s  %s' "$took" "$what")")
  if [ "$status" -ne 0 ]; then
    echo "==> FAILED: $what (after $took s)"
    print_summary
    exit "$status"
  fi
  echo "==> done in $took s: $what"
}


# GoogleTest prints a skipped test's reason in its output, which CTest keeps only in its log;
# the reasons, each with the tests it skipped, go into the summary.
skipped=()
skip_reasons() {
  local log=$1/Testing/Temporary/LastTest.log line
  [ -f "$log" ] || return 0
  while IFS= read -r line; do skipped+=("$line"); done < <(awk -v build="$1" '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    /: Skipped$/ { grab = 1; reason = ""; next }
    grab && /^\[  SKIPPED \]/ { count[reason]++; names[reason] = names[reason] (count[reason] > 1 ? ", " : "") name; grab = 0; next }
    grab { reason = reason (reason == "" ? "" : " ") $0 }
    END { for (r in count) printf "  %s: %d skipped because %s%s\n", build, count[r], r, count[r] <= 3 ? ": " names[r] : "" }
  ' "$log")
}

# The page's tests run under Python's unittest, whose verbose output names each skipped test
# ("name (class) ... skipped 'reason'"): the reasons go into the summary as the others do.
page_tests() {
  local log=build/page-tests.log status=0 line
  mkdir -p build
  bash scripts/web.sh test 2>&1 | tee "$log" || status=$?
  # A warning printed during a test puts its result on a line of its own.
  while IFS= read -r line; do skipped+=("$line"); done < <(awk -v q="'" '
    / \.\.\. / { name = $1 }
    / \.\.\. skipped / || $0 ~ "^skipped " q {
      reason = $0; sub(/^(.* \.\.\. )?skipped /, "", reason); gsub("^" q "|" q "$", "", reason)
      count[reason]++; names[reason] = names[reason] (count[reason] > 1 ? ", " : "") name
    }
    END { for (r in count) printf "  page: %d skipped because %s%s\n", count[r], r, count[r] <= 3 ? ": " names[r] : "" }
  ' "$log")
  return "$status"
}

print_summary() {
  echo
  echo "Steps and their times:"
  printf '%s\n' "${summary[@]}"
  if [ ${#skipped[@]} -gt 0 ]; then
    echo "Skipped tests:"
    printf '%s\n' "${skipped[@]}"
  fi
}

# Runs the tests of one build; the skipped ones are listed in the summary, also after a failure.
run_tests() {
  local status=0
  ctest --test-dir "$1" --output-on-failure -j "$jobs" || status=$?
  skip_reasons "$1"
  return "$status"
}

configure() {
  local dir=$1
  shift
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DBRISKTONE_TESTS=ON -DBRISKTONE_WERROR=ON "$@"
}

release_build() { configure build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j "$jobs"; }
sanitizer_build() {
  configure build-sanitize -DBRISKTONE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug && cmake --build build-sanitize -j "$jobs"
}

step "install missing packages (scripts/install-deps.sh)" bash scripts/install-deps.sh test
[ -n "${ORIC_ROMS:-}" ] || echo "ORIC_ROMS is not set: the tests that boot the real ROMs will be skipped"
[ -d ../shared/corpus ] || echo "No corpus in ../shared/corpus: the tests that convert its TAP files will be skipped"
step "release build, warnings as errors (build/)" release_build
step "tests of the release build" run_tests build
step "ASan + UBSan build (build-sanitize/)" sanitizer_build
step "tests of the ASan + UBSan build" run_tests build-sanitize
step "the browser page: WebAssembly build and tests in headless Chromium (scripts/web.sh test)" page_tests
if [ "$fuzz_seconds" -gt 0 ]; then
  step "fuzzing the whole conversion for $fuzz_seconds s (scripts/fuzz.sh)" env FUZZ_SECONDS="$fuzz_seconds" bash scripts/fuzz.sh
else
  echo
  echo "FUZZ_SECONDS=0: fuzzing left out"
fi
print_summary
echo "All steps passed."
