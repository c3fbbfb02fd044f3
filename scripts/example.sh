#!/usr/bin/env bash
# Builds brisktone and brisktone-check, converts the sample program examples/hello.tap into
# hello.wav and checks that the WAV file loads. Installs only what building the two programs needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
# A build folder made by hand with another generator is reused as it is.
generator=()
[ -f build/CMakeCache.txt ] || generator=(-G Ninja)
echo "Building brisktone and brisktone-check in build/ ..."
mkdir -p build
if ! { cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build build --target brisktone brisktone-check; } >build/example.log 2>&1; then
  cat build/example.log
  echo "The build failed; its output is above and in build/example.log." >&2
  exit 1
fi
echo
echo "$ build/brisktone examples/hello.tap hello.wav"
build/brisktone examples/hello.tap hello.wav
echo
echo "$ build/brisktone-check hello.wav"
build/brisktone-check hello.wav
