#!/usr/bin/env bash
# Installs, from Debian's packages, what a profile needs and the machine lacks.
# Usage: scripts/install-deps.sh [build|test|stacks]...   (default: test)
#   build  the two programs: cmake, ninja, g++, and pkg-config with libsndfile for brisktone-check's
#          audio reading
#   test   build, plus GoogleTest, clang with libFuzzer (fuzzing), Google Benchmark and time
#          (benchmarks), python3, cc65 (da65), mame-tools (castool) and sox with its MP3 and Vorbis
#          formats (the tests' fixtures and playback chains); for the page, emscripten (its
#          optimiser needs node-acorn; its threaded check is compiled with clang-16 and lld-16),
#          and for its tests chromium, chromium-driver,
#          python3-selenium, with lame and vorbis-tools for recordings in MP3 and Ogg
#   stacks the sound servers that scripts/playback_stacks.sh plays the WAVs through (PulseAudio,
#          PipeWire with its session manager and a D-Bus for it) and python3; not part of test
set -euo pipefail
build=(cmake ninja-build g++ pkg-config libsndfile1-dev)
test=("${build[@]}" clang libclang-rt-14-dev libgtest-dev libbenchmark-dev time python3 cc65 mame-tools sox libsox-fmt-base libsox-fmt-mp3
  emscripten node-acorn clang-16 lld-16 chromium chromium-driver python3-selenium lame vorbis-tools)
stacks=(pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus python3)
packages=()
for profile in "${@:-test}"; do
  case "$profile" in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    stacks) packages+=("${stacks[@]}") ;;
    *) echo "install-deps: unknown profile '$profile' (build, test or stacks)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}), then run this again." >&2
  exit 1
fi
echo "Installing ${missing[*]} ..."
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
