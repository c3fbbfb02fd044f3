#!/usr/bin/env bash
# Builds Brisktone with warnings as errors and runs every test; then again under ASan and UBSan.
# Set ORIC_ROMS to the folder holding basic10.rom and basic11b.rom to run the full Oric bench too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ -n "${ORIC_ROMS:-}" ]; then ORIC_ROMS=$(cd "$ORIC_ROMS" && pwd); export ORIC_ROMS; fi
jobs=$(nproc)

cmake -S . -B build -G Ninja -DBRISKTONE_TESTS=ON -DBRISKTONE_WERROR=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DBRISKTONE_TESTS=ON -DBRISKTONE_WERROR=ON -DBRISKTONE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The page: its WebAssembly build, and its tests in headless Chromium against the programs built above.
bash scripts/web.sh test

# The whole conversion on arbitrary TAP bytes, for a bounded time (FUZZ_SECONDS, default 120).
bash scripts/fuzz.sh
