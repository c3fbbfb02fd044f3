// Playing one stretch's blocks at one speed into every ROM asked for, and at more tape start
// phases where periods come near a class limit: the first failure of each block, and where.
#pragma once
#include <string>
#include <vector>

#include "check/findings/findings.h"
#include "check/judging/class_limits.h"
#include "check/playing/check_options.h"
#include "check/playing/emulated_load.h"

/// How a stand-in's failure begins where a bit of the block's stage lies at its ROM's limit; the
/// bit in words follows.
constexpr const char* STAGE_AT_LIMIT = "the ROM may misread its first loader stage: ";

/// How many more phases such a recording is played at.
constexpr int PHASES = 7;

/// One ROM's outcomes for a stretch's blocks, decided by the whole session on it.
struct decided_rom {
    std::string rom;                     ///< "ROM 1.0" or "ROM 1.1"
    size_t phases = 0;                   ///< start phases tried
    std::vector<block_outcome> outcome;  ///< per block, its first failure
    std::vector<std::string> which;      ///< per block, the phase of that failure
    std::vector<uint64_t> loaded;        ///< per block, the phases at which it loaded
    std::vector<std::string> never_asked;  ///< per block, why the machine never asked for it; empty when it did
    std::vector<bool> typed_late;          ///< per block, that reason is CLOAD"" typed again too late
};

/// What the emulated Oric makes of a stretch's blocks played at a speed, and what explains it.
struct judgement {
    std::vector<found_block> played;     ///< the blocks as the ROM's thresholds read them at that speed
    std::vector<block_outcome> outcome;  ///< per block, its first failure on any ROM or phase
    std::vector<std::string> which;      ///< on which ROM (and phase) that failure came
    std::vector<nearest_limit> nearest;  ///< per block, its period nearest a class limit
    std::vector<std::vector<phase_tally>> phases;  ///< per block, per ROM: the start phases at which it loaded
    /// True when every block loads.
    bool all_load() const;
};

/// Plays the tape at speed on every ROM asked for; a block whose periods come near a class limit
/// is played again with the tape started a little later, at other phases against the processor,
/// since what the processor is doing when an edge comes then decides its reading. With stop_early
/// the first failure ends it; with sure, a period near a limit on the stand-in ROM is a failure.
/// Without stop_early the stand-in ROMs play every start phase; with decided, the real ROMs' outcomes
/// are those of the whole session, not played here.
judgement judge(const oric::TapeEdges& tape, const std::vector<signal_event>& input, double speed,
                const std::vector<oric::TapProgram>& programs, const std::vector<oric::TapProgram>& expected,
                const check_options& options, const oric_roms& roms, size_t blocks, bool stop_early, bool sure = false,
                const std::vector<decided_rom>* decided = nullptr);
