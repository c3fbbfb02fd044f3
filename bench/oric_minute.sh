#!/usr/bin/env bash
# How long the emulated Oric takes to play a one-minute recording: five corpus programs (auto-run
# off, so that each load returns to Ready) converted with -p, booted on ROM 1.1, CLOAD"" typed for
# each, the whole file played through the default analog model. Prints the bench's own timing line
# for each of ROUNDS runs (default 5); the best counts. Needs ORIC_ROMS and the corpus beside the
# checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${ORIC_ROMS:?set ORIC_ROMS to the folder holding basic10.rom and basic11b.rom}"
rounds=${ROUNDS:-5}
corpus=$(cd .. && pwd)/shared/corpus
cmake -S . -B build-bench/oric -G Ninja -DBRISKTONE_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench/oric --target brisktone oric_bench_cli >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/brisktone-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 - "$corpus" "$work/minute.tap" <<'PY'
import sys
corpus, out = sys.argv[1], bytearray()
for name in ["EdgeF2", "locifm", "ttf_test-Pacifico", "flappy", "GENERIC"]:
    tap = bytearray(open(f"{corpus}/{name}.tap", "rb").read())
    tap[tap.index(0x24) + 4] = 0  # header byte 3: auto-run off
    out += tap
open(sys.argv[2], "wb").write(out)
PY
build-bench/oric/brisktone -p "$work/minute.tap" "$work/minute.wav" >/dev/null
for _ in $(seq "$rounds"); do
  build-bench/oric/tests/oric/oric_bench --roms "$ORIC_ROMS" --cload-each --tap "$work/minute.tap" "$work/minute.wav" |
    grep -E "^(emulated|FAILED)"
done
