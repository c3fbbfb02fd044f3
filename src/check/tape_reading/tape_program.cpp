/*
 * Counts the doubtful bytes of a program reading, turns the reading into a TAP program and words
 * each doubt.
 */
#include "check/tape_reading/tape_program.h"

#include <algorithm>

size_t program_reading::doubtful() const {
    return static_cast<size_t>(std::count_if(doubts.begin(), doubts.end(), [](byte_doubt d) { return d != byte_doubt::none; }));
}

// Bytes go over as the reading holds them, doubtful ones included; the doubts and displaced flags
// are not copied, so a caller who needs them must keep the reading.
oric::TapProgram program_reading::program() const {
    oric::TapProgram p;
    p.start = static_cast<uint16_t>(start());
    p.end = static_cast<uint16_t>(end());
    p.type = header[2];
    p.autorun = header[3];
    p.name.assign(name.begin(), name.end());
    p.data.assign(data.begin(), data.end());
    return p;
}

const char* doubt_words(byte_doubt d) {
    switch (d) {
    case byte_doubt::none: return "sure";
    case byte_doubt::parity: return "parity error";
    case byte_doubt::start_bit: return "start bit misread";
    case byte_doubt::phase: return "read either way by the processor's phase";
    case byte_doubt::odd_period: return "damaged signal";
    case byte_doubt::lost: return "after a dropout";
    case byte_doubt::missing: return "not on the tape";
    case byte_doubt::takes: return "the takes disagree";
    }
    // Reached only by a value outside the enumerators, each of which returns above.
    return "";
}
