// What the reading of the converter's format shares between its event and its block readers:
// the layout's lengths and the way a break in it is told.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "check/tape_reading/wav_decoder.h"

/// Periods of 3 in a gap between loader pieces.
constexpr int GAP_PERIODS = 100;
/// Samples of silence ahead of the first block.
constexpr size_t LEAD_SILENCE = 3000;
/// Samples of silence after the ROM-format stage.
constexpr size_t LOADER_SILENCE = 500;
/// Samples of silence closing a block.
constexpr size_t BLOCK_SILENCE = 15000;
/// Samples of silence -p adds after a block.
constexpr size_t LONG_PAUSE = 205000;
/// Pulses ahead of the first sync byte the ROM may pass over while it hunts for it.
constexpr int SYNC_HUNT = 24;

/// Closed periods in a row that only a signal makes: hiss in a silence crosses the comparator
/// now and then, each stray pulse a period that the silence after it leaves open.
constexpr size_t SIGNAL_RUN = 16;

/// Passes over stray pulses and silences ahead of the next SIGNAL_RUN closed periods, as the ROM's
/// hunt for its sync and the loader's wait for its gap pass over the bits hiss makes there; with
/// to_end, where no such run follows, over everything left, else over nothing. Returns the samples
/// passed over.
size_t pass_strays(event_reader& r, bool to_end = false);

/// A byte as "$1F".
inline std::string hex_byte(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFF);
    return text;
}

/// The error for a break at sample, what says what was expected and found.
inline decode_error fail(size_t sample, const std::string& what) {
    decode_error e(sample, "sample " + std::to_string(sample) + ": " + what);
    e.detail = what;
    return e;
}
