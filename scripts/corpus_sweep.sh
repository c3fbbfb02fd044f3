#!/usr/bin/env bash
# Every corpus tape as the Oric reads it: the checker's corpus tests over every corpus TAP, not
# only the few the suite runs (castool's WAV at 4800 Hz, held to 44.1 kHz, resampled to 48 kHz,
# written slow, each held to the real ROMs' bench at every phase; the converter's WAVs under every
# option through every playback chain). Long: on four cores the converter's WAVs took 9 min, the
# ROM's formats but slow 31 min, and the slow tapes 2 to 9 min each from 9 KB up. One line per case.
# Usage: scripts/corpus_sweep.sh BUILD_DIR [GTEST_FILTER]   (default filter: Corpus/*)
# Settings: ORIC_ROMS (default ../shared/oric-roms)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
filter=${2:-Corpus/*}
ORIC_ROMS=$(cd "${ORIC_ROMS:-../shared/oric-roms}" && pwd)
export ORIC_ROMS BRISKTONE_CORPUS_SWEEP=1
"$build/tests/test_check" --gtest_filter="$filter"
