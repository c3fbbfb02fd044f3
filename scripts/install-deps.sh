#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and the machine lacks.
set -euo pipefail
# Build: cmake, ninja, g++, GoogleTest. Fuzzing: clang with its libFuzzer runtime. Benchmark: Google
# Benchmark, time. Oric bench and checker tests: cc65 (da65), mame-tools (castool), sox with its
# MP3 and Vorbis formats for the playback chains. The checker reads audio files with libsndfile,
# found through pkg-config.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev time python3 cc65 mame-tools sox libsox-fmt-base libsox-fmt-mp3 libsndfile1-dev pkg-config)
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
