// Judging one stretch of a recording between long silences: its blocks, each with its verdict and cause.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "check/findings/findings.h"
#include "check/judging/period_timing.h"
#include "check/margins/stretch_margins.h"
#include "check/playing/check_options.h"
#include "check/playing/emulated_load.h"
#include "check/session/session_run.h"

/// The recording-wide facts every stretch is judged with.
struct recording_context {
    int rate;                      ///< Hz
    const check_options& options;  ///< as asked
    const oric_roms& roms;         ///< the real ROMs' images, or none
    std::string damage;            ///< what the sample-exact reading found broken, if anything
    size_t damage_sample;          ///< where, in the whole recording
    float peak;                    ///< the whole recording's largest absolute sample value
    size_t samples;                ///< the whole recording's length
    const std::vector<rom_session>* sessions = nullptr;  ///< with the real ROMs: the whole session on each
};

/// What one stretch gives.
struct stretch_result {
    std::vector<block_finding> blocks;    ///< its blocks, judged
    bool all_load = true;                 ///< every one of them loads
    bool starts_with_booster = false;     ///< its first block needs the loader a block before it left
    bool sound = false;                   ///< it holds sound that is no Oric tape signal
    bool highs_cut = false;               ///< that sound is a tape signal with its short pulses cut away
    std::vector<period_sample> periods;   ///< its fast-format periods
    grid_count grid;                      ///< how many of them lie on the file's sample grid
    bool margins = false;                 ///< found_margins were found
    bool unsure = false;                  ///< it loads only by the luck of the processor's phase: no margins
    margin_range found_margins;           ///< its margins
};

/// What judge_stretch will find in a stretch, found quickly: how many blocks, the first a booster,
/// sound that is no tape signal. Independent of where the stretch lies or what came before it.
struct stretch_outline {
    size_t blocks = 0;                ///< blocks judge_stretch will judge
    bool starts_with_booster = false; ///< as in stretch_result
    bool sound = false;               ///< as in stretch_result
    bool highs_cut = false;           ///< as in stretch_result
    bool open_rom = false;            ///< it ends inside a program of the ROM's formats, which goes on in the next
};

/// Outlines the stretch samples of the recording file.
stretch_outline outline_stretch(const std::vector<float>& samples, const recording_context& file);

/// Judges the stretch samples, which start at sample offset of the recording and whose first block
/// is number first_number + 1; its margins are searched no further than so_far.
stretch_result judge_stretch(const std::vector<float>& samples, size_t offset, size_t first_number,
                             const recording_context& file, const margin_range& so_far);
