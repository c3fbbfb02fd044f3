// The whole session on the real ROMs, as the user lives it: one Oric from power-on through the
// whole recording, CLOAD"" typed once, every later program loaded only when the machine asks for
// it (or Ready shows with the time to type CLOAD"" again), at every start phase.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "check/playing/check_options.h"
#include "check/playing/emulated_load.h"
#include "check/session/person_at_keyboard.h"
#include "oric/full_bench.h"

/// One ROM's session at every start phase.
struct rom_session {
    std::string rom;                     ///< "ROM 1.0" or "ROM 1.1"
    bool v10 = false;                    ///< ROM 1.0
    size_t phases = 0;                   ///< start phases tried (one, when it shows the machine never asking for a program)
    std::vector<uint64_t> loaded;        ///< per program: bit k set when it loaded (and started, if it should) at phase k
    uint64_t whole = 0;                  ///< bit k set when every program did
    std::vector<block_outcome> outcome;  ///< per program: its first failure, at the lowest phase that has one
    std::vector<std::string> failed_at;  ///< per program: that phase, as said ("start phase 3 of 40"); empty for the first
    std::vector<std::string> never_asked;  ///< per program: why the machine never asked for it (with the fix); empty when it did
    std::vector<bool> typed_late;        ///< per program: the reason is CLOAD"" typed again too late
    oric::FullBenchResult first;         ///< the session at phase 0, as it went
};

/// Where the programs lie on a session's tape, in samples, one per program expected (or fewer).
struct program_places {
    std::vector<uint64_t> from;     ///< the first sample of its block
    std::vector<uint64_t> load_by;  ///< the sample by which its block has played
};

/// Runs the session of tape on every ROM asked for at every start phase, expecting the programs
/// of expected in order, each loaded by places.load_by[i] when given.
std::vector<rom_session> run_sessions(const oric::TapeEdges& tape, const oric_roms& roms, const check_options& options,
                                      const std::vector<oric::TapProgram>& expected, const program_places& places);

/// Why program `missing` (from 0) never loaded in result because nothing asked for it in time,
/// with the fix; empty when the machine did ask in time (it then failed to load it). Its block
/// began block_seconds into the tape; person typed CLOAD"" again at Ready.
std::string never_asked_reason(const oric::FullBenchResult& result, const std::vector<oric::TapProgram>& expected,
                               size_t missing, bool v10, double block_seconds, const person_figures& person);

/// When Ready showed after load `load` (from 0) of result and when RETURN then went down after
/// CLOAD"" typed again; false when CLOAD"" was not typed again after it.
bool typed_again_after(const oric::FullBenchResult& result, size_t load, double& ready_seconds, double& typed_seconds);
