#!/usr/bin/env bash
# The page in the browser.
#   bash scripts/web.sh build DIR     builds the page into DIR (index.html at its top)
#   bash scripts/web.sh serve [PORT]  builds it into build-web/site and serves it on 127.0.0.1 (default port 8000),
#                                     cross-origin isolated
#   bash scripts/web.sh test          builds it and runs its tests in headless Chromium
#   bash scripts/web.sh measure       times the conversion of a 50 KB TAP file on the page, and the
#                                     check of twenty minutes of stereo on the page against the command
#                                     line's with as many threads, with Chromium's memory growth
#                                     and each kind of its processes' share (MINUTES sets the length,
#                                     ROUNDS the rounds, default 3)
# CHROMIUM names the browser when it is not `chromium` on PATH; ORIC_ROMS the folder of the Oric ROMs,
# for playing the page's rendered audio into the emulated Oric.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-6}
wasm=build-web/wasm
wasm_mt=build-web/wasm-mt
llvm16=${LLVM16:-/usr/lib/llvm-16/bin}
native=${BRISKTONE_BUILD:-build}

# Debian's emscripten runs its optimiser with node, which finds Debian's acorn only through NODE_PATH.
# dpkg may end on a closed pipe once the path is found, which is no failure.
if [ -z "${NODE_PATH:-}" ]; then
  acorn=$( (dpkg -L node-acorn 2>/dev/null || true) | awk '/\/acorn$/ {print; exit}')
  NODE_PATH=$(dirname "${acorn:-/usr/share/nodejs/acorn}")
  export NODE_PATH
fi

# One WebAssembly build: emscripten's CMake in folder $1, for target $2.
build_wasm() {
  mkdir -p "$1"
  emcmake cmake -S web -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$1/configure.log" 2>&1 \
    || { cat "$1/configure.log" >&2; exit 1; }
  cmake --build "$1" -j "$jobs" --target "$2" >"$1/build.log" 2>&1 || { cat "$1/build.log" >&2; exit 1; }
}

build_page() {
  local dir=$1
  build_wasm "$wasm" brisktone_web
  # The threaded check with clang 16 (Debian's emscripten brings clang 14, whose typed catches
  # fail on threads), linked against emscripten's own libraries as they are.
  [ -x "$llvm16/clang" ] && [ -x "$llvm16/wasm-ld" ] \
    || { echo "web.sh: the page's threaded check needs clang-16 and lld-16 (apt-get install clang-16 lld-16)" >&2; exit 1; }
  EM_LLVM_ROOT=$llvm16 EM_LLVM_ADD_VERSION= EM_CLANG_ADD_VERSION= build_wasm "$wasm_mt" brisktone_web_mt
  mkdir -p "$dir"
  cp web/index.html web/*.css web/*.js web/manifest.webmanifest web/icon.svg web/icon-*.png "$dir/"
  cp "$wasm/brisktone.js" "$wasm_mt/brisktone-mt.js" "$wasm_mt/brisktone-mt.worker.js" "$dir/"
  # The service worker's list: every file of the page but itself, and a version from their contents.
  local files version
  files=$(cd "$dir" && find . -maxdepth 1 -type f ! -name sw.js ! -name precache.js -printf '%f\n' | sort)
  version=$(cd "$dir" && cat $files | sha256sum | cut -c1-16)
  { echo "// Written by scripts/web.sh build: the files the service worker keeps."
    echo "const BRISK_PRECACHE = {"
    echo "  version: \"$version\","
    echo "  files: [\"./\", $(printf '"%s", ' $files | sed 's/, $//')],"
    echo "};"
  } >"$dir/precache.js"
}

# The command-line programs the tests compare the page with, the Oric bench, and the writer of
# tapes in the ROM's own formats.
build_native() {
  if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S . -B "$native" -G Ninja -DBRISKTONE_TESTS=ON -DBRISKTONE_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$native" -j "$jobs" --target brisktone brisktone-check oric_bench_cli rom_tape_wav >"$native/web-native.log" 2>&1 \
    || { cat "$native/web-native.log" >&2; exit 1; }
}

case "${1:-}" in
  build)
    [ $# -eq 2 ] || { echo "usage: scripts/web.sh build DIR" >&2; exit 2; }
    build_page "$2"
    echo "page built in $2"
    ;;
  serve)
    build_page build-web/site
    port=${2:-8000}
    exec python3 tests/web/page_server.py build-web/site "$port"
    ;;
  test|measure)
    build_page build-web/site
    build_native
    export SITE=$PWD/build-web/site NATIVE_BUILD=$PWD/$native ARTIFACTS=$PWD/$native/web-artifacts
    if [ -n "${ORIC_ROMS:-}" ]; then ORIC_ROMS=$(cd "$ORIC_ROMS" && pwd); export ORIC_ROMS; fi
    # Debian's python3, which has Debian's selenium (a python3 earlier on PATH may not).
    python=${PYTHON:-/usr/bin/python3}
    if [ "$1" = test ]; then
      node tests/web/wav_test.js
      "$python" tests/web/page_test.py -v
      "$python" tests/web/check_test.py -v
      exec "$python" tests/web/any_tape_test.py -v
    else
      "$python" tests/web/measure_convert.py
      exec "$python" tests/web/measure_check.py
    fi
    ;;
  *)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
