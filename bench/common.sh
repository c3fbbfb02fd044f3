# Set-up shared by the benchmarks, sourced from the repository's root: `needs` checks for the
# tools, `release_build` builds the targets in build-bench/main, `work_dir` makes the temporary
# folder (removed on exit), `five_programs_tap` writes five corpus programs in one TAP (read where
# they are, never copied into the repository).

# Stops with the Debian package to install when a tool is missing: needs TOOL[:PACKAGE]...
needs() {
  local tool package
  for tool in "$@"; do
    package=${tool#*:}
    tool=${tool%%:*}
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian package: $package)" >&2; exit 1; }
  done
}

# The release build of the given targets, in build-bench/main; sets exe to that folder.
release_build() {
  cmake -S . -B build-bench/main -G Ninja -DBRISKTONE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-bench/main --target "$@" >/dev/null
  exe=build-bench/main
}

# A temporary folder in TMPDIR, removed when the script ends; sets work to it: work_dir NAME.
work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# Five programs of the corpus in one TAP, about a minute of converter output: five_programs_tap
# CORPUS OUT.
five_programs_tap() {
  local name
  for name in EdgeF2 OricKong_en combat locifm flappy; do cat "$1/$name.tap"; done >"$2"
}
