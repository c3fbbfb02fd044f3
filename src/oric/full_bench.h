// The full bench: the real ROM boots, CLOAD"" is typed, the WAV plays, every load is checked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "oric/oric_machine.h"
#include "oric/rom_facts.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"
#include "oric/typist.h"

namespace oric {

/// A person at the keyboard who, when Ready shows and a program is still to come, types CLOAD""
/// and RETURN again: a while to see it, then the keys at their pace.
struct Retyping {
    bool enabled = false;    ///< there is such a person
    uint64_t reaction = 0;   ///< cycles from Ready showing to the first key going down
    TypingPace pace;         ///< how the keys go down and come up
};

/// How a full-bench run goes.
struct FullBenchOptions {
    AnalogModel analog;          ///< speed, hysteresis and high-pass of the path to the tape input
    bool cload_each = false;     ///< type CLOAD"" again each time the ROM is back at Ready
    /// Type CLOAD"" again as this person does, whatever the tape holds, while an expected program
    /// is still to come and nothing has failed.
    Retyping retype;
    double tape_delay = 0;       ///< cycles (fractions too) by which the signal comes later: its phase
    bool run_basic = true;       ///< type RUN after a BASIC program that does not start itself
    bool relay_gates_tape = false;  ///< the relay (PB6) starts and stops the tape
    double seconds_after_tape = 3;  ///< how long to go on once the tape has played out
    std::vector<TapProgram> expected;  ///< programs to find, in order; empty: report what loads
    /// When given, one per expected program: the sample by which its block has played; a program
    /// not loaded 0.2 s after it ends the run at once (a run bound to fail stops early).
    std::vector<uint64_t> load_by_sample;
};

/// What the machine did once a program had loaded (and started, when it does).
enum class AfterLoad {
    ran,    ///< went on running to the end of the session without asking for anything
    asked,  ///< entered the tape routine again: asked for the next part
    ready,  ///< came back to Ready
};

/// One moment of a session, in emulated seconds since the tape started.
struct SessionEvent {
    /// What happened: typed_cload when RETURN went down after CLOAD"", asked when the ROM's tape
    /// routine began to listen.
    enum Kind { typed_cload, asked, loaded, started, ready } kind;
    double seconds = 0;  ///< when
    int program = -1;    ///< the load it concerns (index in FullBenchResult::loads), -1 for none
};

/// One file that the ROM finished loading.
struct LoadReport {
    uint16_t start = 0, end = 0;   ///< addresses from the ROM's header copy
    uint8_t type = 0, autorun = 0; ///< from the same
    double seconds = 0;            ///< emulated time since the tape started
    std::string mismatch;          ///< empty when it matched the expected program (or none was given)
    bool checked_start = false;    ///< an auto-run or RUN was awaited
    bool started = false;          ///< and it happened
    bool typed = false;            ///< loaded by a CLOAD"" the user typed (at the start or at Ready)
    int asked_by = -1;             ///< when not typed: the load (index) of the running program whose CLOAD it was
    AfterLoad next = AfterLoad::ran;  ///< what the machine did next
};

/// The outcome of a run.
struct FullBenchResult {
    bool booted = false;              ///< the ROM reached Ready
    std::vector<LoadReport> loads;    ///< every load of a program, in order
    std::vector<SessionEvent> events; ///< the session as it went, in order
    int loader_stages = 0;            ///< first loader stages that the ROM loaded
    std::string failure;              ///< empty when every expected program loaded, matched and started
    double failure_seconds = 0;       ///< where in the recording (at its nominal rate) the first failure showed, at most its end
    double tape_seconds = 0;          ///< emulated time from the tape's start to the end of the run
    double wav_seconds = 0;           ///< length of the WAV at nominal speed
    uint64_t cycles = 0;              ///< cycles emulated in all
};

/// True for a file that is a first loader stage of a program block (the ROM loads it too).
bool is_loader_stage(const LoadReport& load);

/// Boots rom, types CLOAD"" and plays audio into it through the options' analog model.
FullBenchResult run_full_bench(const std::vector<uint8_t>& rom, const TapeAudio& audio,
                               const FullBenchOptions& options);
/// The same with the comparator's edges found already; of the analog model only the speed counts.
FullBenchResult run_full_bench(const std::vector<uint8_t>& rom, const TapeEdges& edges,
                               const FullBenchOptions& options);

/// True when the ROM's line editor waits for a key in direct mode, "Ready" the last line on the screen.
bool at_ready(const OricMachine& machine, const RomFacts& facts);

/// One line describing where the machine stands: PC, registers, tape position, data pointer.
std::string machine_state(OricMachine& machine, uint32_t rate, double speed);

}  // namespace oric
