// The whole session on the real ROMs, as the user lives it: one Oric from power-on through the
// whole recording, CLOAD"" typed once, every later program loaded only when the machine asks for
// it (or Ready shows with the time to type CLOAD"" again), at every start phase.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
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
    size_t placed = 0;                   ///< programs a reader placed; those after them the emulated Oric alone loaded
    std::vector<uint64_t> loaded;        ///< per program: bit k set when it loaded (and started, if it should) at phase k
    uint64_t whole = 0;                  ///< bit k set when every program did
    std::vector<block_outcome> outcome;  ///< per program: its first failure, at the lowest phase that has one
    std::vector<std::string> failed_at;  ///< per program: that phase, as said ("start phase 3 of 40"); empty for the first
    std::vector<std::string> never_asked;  ///< per program: why the machine never asked for it (with the fix); empty when it did
    std::vector<bool> typed_late;        ///< per program: the reason is CLOAD"" typed again too late
    oric::FullBenchResult first;         ///< the session at phase 0, as it went (each load's bytes kept)
    std::vector<std::vector<int>> differing;  ///< per program: the addresses loaded otherwise at some later phase
    /// Per program no reader placed that the first phase did not load: its load at the lowest
    /// phase that did, with its bytes (none where no phase did, or the first phase loaded it).
    std::vector<std::optional<oric::LoadReport>> later_loads;
};

/// Program i's load in s: the first phase's, else the one at the lowest phase that loaded it
/// where no reader placed it; null where neither is.
const oric::LoadReport* load_of(const rom_session& s, size_t i);

/// Where the programs lie on a session's tape, in samples, one per program expected (or fewer).
struct program_places {
    std::vector<uint64_t> from;     ///< the first sample of its block
    std::vector<uint64_t> load_by;  ///< the sample by which its block has played
};

/// The session of a recording on every real ROM asked for at every start phase, played in step
/// with the reading: each emulated Oric takes the comparator's edges as the stretches are made,
/// and the edges every Oric has passed are let go.
class session_player {
public:
    /// Plays a recording of samples samples at rate Hz on roms as options ask.
    session_player(const oric_roms& roms, const check_options& options, uint32_t rate, uint64_t samples);
    session_player(const session_player&) = delete;
    session_player& operator=(const session_player&) = delete;
    ~session_player();
    /// Starts the tape, whose level before its first edge is first_level.
    void start_tape(bool first_level);
    /// Takes the next edge, in samples from the recording's start, once the tape has started.
    void add_edge(double t) { stream_->add(t); }
    /// Takes the next program the session should load, the samples at which its block begins and
    /// by which it has played, and whether it is in the ROM's slow format (loaded with CLOAD"",S).
    void add_program(const oric::TapProgram& program, uint64_t from, uint64_t load_by, bool slow);
    /// Takes only where the next program's block lies and its format (the program is known already).
    void add_place(uint64_t from, uint64_t load_by, bool slow);
    /// No more programs will come; unread_after: the recording holds more that could not be read.
    void programs_complete(bool unread_after = false) {
        programs_complete_ = true;
        unread_after_ = unread_after;
    }
    /// Runs every Oric on as far as what it has been given allows, on the threads of options.jobs.
    void advance();
    /// After the last edge: runs every Oric to its end and gives each ROM's session.
    std::vector<rom_session> finish();
    /// The programs the session expected, then (after finish) those the emulated Oric loaded where
    /// no reader placed one, with the bytes it loaded.
    const std::vector<oric::TapProgram>& expected() const { return expected_; }
    /// Where they lie.
    const program_places& places() const { return places_; }
    /// Per program expected: in the ROM's slow format, loaded with CLOAD"",S.
    const std::vector<bool>& slow() const { return slow_; }
    /// Edges held at the most at once.
    size_t most_held() const { return most_held_; }

private:
    struct rom_asked {
        bool v10;
        const std::vector<uint8_t>* image;
        const char* label;
    };
    // Starts every run, once the level before the first edge is known.
    void start_runs();
    // Compares the bytes each later phase loaded with the first phase's, then lets them go.
    void compare_bytes();
    // Takes the loads beyond the programs expected, at the first phase (ROM 1.1's first), else at
    // the lowest phase that loaded one right, as programs expected: the Oric read them where no
    // reader placed one.
    void take_unplaced(std::vector<std::vector<oric::FullBenchResult>>& runs);

    const check_options& options_;
    std::vector<rom_asked> asked_;
    size_t phases_;                              // start phases per ROM
    std::vector<oric::TapProgram> expected_;
    program_places places_;
    std::vector<bool> slow_;
    bool programs_complete_;
    bool unread_after_ = false;
    std::unique_ptr<oric::EdgeStream> stream_;
    uint32_t rate_;
    uint64_t samples_;
    person_figures person_;
    oric::BenchFeed feed_{};
    std::vector<oric::FullBenchOptions> bench_;  // per phase
    std::vector<std::unique_ptr<oric::FullBenchRun>> runs_;  // run r * phases_ + k: phase k on ROM r
    size_t most_held_ = 0;
    std::vector<size_t> compared_;  // per run: its loads compared with the first phase's
    std::vector<std::vector<std::vector<bool>>> differ_;  // per ROM, per program: per byte, loaded otherwise
};

/// Why program `missing` (from 0) never loaded in result because nothing asked for it in time,
/// with the fix; empty when the machine did ask in time (it then failed to load it). Its block
/// began block_seconds into the tape; person typed CLOAD"" again at Ready.
std::string never_asked_reason(const oric::FullBenchResult& result, const std::vector<oric::TapProgram>& expected,
                               size_t missing, bool v10, double block_seconds, const person_figures& person);

/// When Ready showed after load `load` (from 0) of result and when RETURN then went down after
/// CLOAD"" typed again; false when CLOAD"" was not typed again after it.
bool typed_again_after(const oric::FullBenchResult& result, size_t load, double& ready_seconds, double& typed_seconds);
