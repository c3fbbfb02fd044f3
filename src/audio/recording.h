// A recording as the checker analyses it: one channel of samples and what the file said about it.
#pragma once
#include <string>
#include <vector>

/// Lowest sample rate taken as audio (the classic tape tools write 4800 Hz); anything outside
/// the two is a broken header.
constexpr int LOWEST_RATE = 4800;
/// Below this rate a file is judged as a player that holds each sample plays it: the rate of a
/// square wave written by a tape tool, which loads only so (from here up to 44.1 kHz the wave is
/// rebuilt as a filtering player rebuilds it, as before).
constexpr int HELD_BELOW_RATE = 8000;
/// Highest sample rate taken as audio.
constexpr int HIGHEST_RATE = 768000;

/// Why a file that declares rate Hz cannot be read, as the reader says it.
inline std::string refused_rate(int rate) {
    return "the file declares a sample rate of " + std::to_string(rate) + " Hz; audio runs from " +
           std::to_string(LOWEST_RATE) + " to " + std::to_string(HIGHEST_RATE) + " Hz";
}

/// One channel of an audio file, held once, and the facts about the file the report names.
struct recording {
    int rate = 0;                ///< samples per second
    int channels = 0;            ///< channels in the file
    int channel = 0;             ///< the channel held (0 the first), the one that reads best
    bool identical_channels = false;  ///< every channel holds the same samples
    std::string format;          ///< the container and its encoding, as the reader names them
    bool cut_short = false;      ///< the file declares more audio than it holds
    std::vector<float> samples;  ///< the held channel, full scale at -1 and 1
};
