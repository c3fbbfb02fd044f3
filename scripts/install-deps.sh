#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and the machine lacks.
set -euo pipefail
# Build: cmake, ninja, g++, GoogleTest. Fuzzing: clang with its libFuzzer runtime. Benchmark: Google
# Benchmark, time. Oric bench and checker tests: cc65 (da65), mame-tools (castool), sox with its
# MP3 and Vorbis formats for the playback chains.
# The page: emscripten (its optimiser needs node-acorn), and its tests: chromium, chromium-driver,
# python3-selenium, with lame and vorbis-tools for recordings in MP3 and Ogg.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev time python3 cc65 mame-tools sox
  libsox-fmt-base libsox-fmt-mp3 emscripten node-acorn chromium chromium-driver python3-selenium lame vorbis-tools)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]} (install them with apt-get as root)" >&2
  exit 1
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
