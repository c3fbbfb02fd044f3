// How far the speed and the hysteresis may move before a stretch's blocks stop loading.
#pragma once
#include <cstddef>
#include <vector>

#include "check/playing/check_options.h"
#include "check/playing/emulated_load.h"

/// How far either way the speed margins are searched, as a fraction.
constexpr double MARGIN_SPEED_BOUND = 0.15;
/// Their resolution.
constexpr double MARGIN_SPEED_STEP = 0.001;
/// The highest hysteresis searched, a fraction of the peak.
constexpr double MARGIN_HYSTERESIS_BOUND = 0.95;
/// Its resolution.
constexpr double MARGIN_HYSTERESIS_STEP = 0.01;

/// Speed margins (fractions either way) and the hysteresis range (fractions of the peak).
struct margin_range {
    double fast = MARGIN_SPEED_BOUND, slow = MARGIN_SPEED_BOUND, top = MARGIN_HYSTERESIS_BOUND, bottom = 0;
    /// Narrows them to other, where other is narrower.
    void narrow(const margin_range& other);
};

/// One stretch as it is played for its margins.
struct stretch_play {
    const std::vector<float>& samples;                  ///< its samples
    int rate;                                           ///< Hz
    float peak;                                         ///< the whole recording's peak
    const oric::TapeEdges& tape;                        ///< its edges under the model asked
    const oric::RebuiltWave* wave;                      ///< its wave rebuilt once; null with a high-pass
    const std::vector<signal_event>& input;             ///< their periods and silences
    const std::vector<found_block>& played;             ///< its blocks as read at the speed asked
    const std::vector<oric::TapProgram>& programs;      ///< the TAP's programs for them
    const std::vector<oric::TapProgram>& expected;      ///< what should load
    size_t blocks;                                      ///< blocks judged
};

/// The margins of a stretch whose blocks load, searched no further than so_far (those found before it).
margin_range find_margins(const stretch_play& s, const check_options& options, const oric_roms& roms, const margin_range& so_far);
