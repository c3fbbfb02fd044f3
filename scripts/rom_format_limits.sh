#!/bin/sh
# The periods each real ROM reads the same way at every one of 40 tape start phases, in its own fast
# (CSAVE) and slow (CSAVE ,S) formats: every period of one role of a tape written as the ROM writes
# it set to one length, swept in steps of 0.5 us. Prints the Markdown table of docs/tapes.md.
# Usage: ORIC_ROMS=DIR scripts/rom_format_limits.sh [BUILD_DIR]   (default build; needs the tests
# built; the tape is ../shared/corpus/cpzerop.tap)   JOBS=N threads (default every core)
set -eu
build=${1:-build}
if [ -z "${ORIC_ROMS:-}" ]; then
  echo "rom_format_limits: set ORIC_ROMS to the folder holding basic10.rom and basic11b.rom" >&2
  exit 2
fi
tap=$(dirname "$0")/../../shared/corpus/cpzerop.tap
jobs=${JOBS:-$(nproc)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The limit out of a sweep's lines ("  517.00 us:  ROM 1.0 40  ROM 1.1  0"): for a 1 the longest
# length from the start of the sweep that loads at every phase, for a 0 the shortest from which
# every longer one does.
limit() {  # limit ROLE ROM
  awk -v role="$1" -v rom="$2" '
    / us: / { us = $1 + 0; n = (rom == "1.0") ? $5 : $8; ok = (n == 40)
      if (role == "one") { if (ok && !broken) last = us; else broken = 1 }
      else { if (ok) { if (from == "") from = us } else from = "" } }
    END { if (role == "one") print (last == "" ? "none" : sprintf("up to %g us", last))
          else print (from == "" ? "none" : sprintf("from %g us", from)) }' "$tmp/$3"
}

echo "| format | period | ROM 1.0 | ROM 1.1 |"
echo "|---|---|---|---|"
for format in fast slow; do
  for role in one zero start; do
    case $role in
      one) range="--from 500 --to 506" what="a 1" ;;
      zero) range="--from 513 --to 521" what="a 0 (data or parity)" ;;
      start) range="--from 508 --to 521" what="a start bit" ;;
    esac
    # shellcheck disable=SC2086
    "$build/tests/oric/oric_limits" format --roms "$ORIC_ROMS" --tap "$tap" --format "$format" --role "$role" \
      $range --step 0.5 --jobs "$jobs" >"$tmp/$format.$role"
    name="fast (\`CSAVE\`)"; [ "$format" = slow ] && name="slow (\`CSAVE ,S\`)"
    echo "| $name | $what | $(limit "$role" 1.0 "$format.$role") | $(limit "$role" 1.1 "$format.$role") |"
  done
done
