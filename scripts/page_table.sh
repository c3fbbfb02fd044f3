#!/bin/sh
# Which loader pages fail on the Oric, and why: converts a small program far from each page $01 to
# $FF with the loader there, plays it on the full bench with ROM 1.0 and ROM 1.1 and prints a line
# for every page on which it fails on either. The same sweep checks that the converter refuses
# exactly those pages with -rXX.
# Usage: ORIC_ROMS=DIR scripts/page_table.sh [BUILD_DIR]   (default build; needs the tests built)
set -eu
build=${1:-build}
if [ -z "${ORIC_ROMS:-}" ]; then
  echo "page_table: set ORIC_ROMS to the folder holding basic10.rom and basic11b.rom" >&2
  exit 2
fi
status=0
"$build/tests/test_loader" --gtest_filter='Pages/LoaderPageOnTheOric.*' >"${TMPDIR:-/tmp}/page_table.$$" || status=$?
grep '^page \$' "${TMPDIR:-/tmp}/page_table.$$" || true
if [ "$status" -ne 0 ]; then
  grep -A3 'Failure' "${TMPDIR:-/tmp}/page_table.$$" >&2 || true
  echo "page_table: the refused pages and the measured ones differ" >&2
fi
rm -f "${TMPDIR:-/tmp}/page_table.$$"
exit "$status"
