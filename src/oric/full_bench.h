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
    /// Per expected program: true when it is in the ROM's slow format, so that the CLOAD typed for
    /// it is CLOAD"",S (a slow program is never found by CLOAD""). Missing entries: CLOAD"".
    std::vector<bool> slow;
    /// Keep, in each LoadReport, the bytes the program occupies once loaded.
    bool keep_bytes = false;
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
    bool rom_errors = false;       ///< the ROM's own error flag was set (ROM 1.1: "Errors found")
    std::vector<uint8_t> bytes;    ///< with keep_bytes: memory from start to end at handover
    std::string name;              ///< the name read off the tape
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

/// What a run plays: the tape's edges and the programs it should load, either complete or growing
/// as a recording is read. Only the owner changes them, between the run's advances.
struct BenchFeed {
    const TapeEdges* whole = nullptr;         ///< every edge at once
    const EdgeStream* stream = nullptr;       ///< or the edges as they are made
    const std::vector<TapProgram>* expected;  ///< the programs to find, in order, as far as known
    const std::vector<uint64_t>* load_by;     ///< per program known: the sample by which its block has played
    const bool* complete;                     ///< expected will grow no more
    const std::vector<bool>* slow = nullptr;  ///< per program known: in the ROM's slow format (CLOAD"",S)
    /// When set: more follows the programs expected that could not be read, so the run goes on
    /// after them to the tape's end and reports what else loads.
    const bool* unread_after = nullptr;
};

/// One full-bench run played a piece at a time: it runs on as far as the feed lets it run as the
/// whole feed would, and waits there for more.
class FullBenchRun {
public:
    /// Boots rom and types CLOAD""; the feed and the options must outlive the run.
    FullBenchRun(const std::vector<uint8_t>& rom, const BenchFeed& feed, const FullBenchOptions& options);
    FullBenchRun(const FullBenchRun&) = delete;
    FullBenchRun& operator=(const FullBenchRun&) = delete;
    /// Runs on as far as the feed allows; true once the run has ended. After edges are added to
    /// the stream, call edges_added() first.
    bool advance();
    /// Takes note of edges added to the stream.
    void edges_added();
    /// The number of the earliest edge the run may still read.
    size_t next_edge_index() const { return tape_.next_edge_index(); }
    /// True once the run has ended.
    bool ended() const { return ended_; }
    /// The outcome; once the run has ended.
    FullBenchResult take_result() { return std::move(result_); }
    /// The loads so far, whose kept bytes the owner may let go once it has looked at them.
    std::vector<LoadReport>& loads() { return result_.loads; }

private:
    enum class Await { nothing, machine_code, basic, run_command };
    // The checks made between two steps of the processor; false ends the run.
    bool between_steps();
    // True while what is known of the feed cannot tell how the run goes on.
    bool must_wait() const;
    // What one step of the processor did to the session; false ends the run.
    bool after_step();
    // Steps on while no check between steps can change its answer; false ends the run.
    bool step_quietly();
    // The cycle before which the quiet steps keep between_steps, must_wait and after_step idle.
    uint64_t quiet_until() const;
    void on_tape_setup();
    void on_handover();
    void on_awaited_start(uint16_t pc);
    void on_ready();
    void on_key_wait();
    void note(SessionEvent::Kind kind, int program);
    double now() const;
    void fail(const std::string& what);
    void end_run();
    // Types the first CLOAD, once the first program's format is known.
    void type_first_cload();
    // CLOAD"" for a program in the ROM's fast format, CLOAD"",S for one in its slow format.
    const char* cload_for(size_t program) const;
    size_t wanted() const { return feed_.expected->size(); }
    // A program may still come: one expected is still to load, or more follows them unread.
    bool more_to_come() const {
        return wanted() == 0 || result_.loads.size() < wanted() || (feed_.unread_after && *feed_.unread_after);
    }
    bool all_known() const { return *feed_.complete; }

    const BenchFeed& feed_;
    const FullBenchOptions& options_;
    const RomFacts& facts_;
    const double speed_;
    const uint32_t rate_;
    FullBenchResult result_;
    OricMachine m_;
    TapeTimeline tape_;
    Typist typist_;
    bool ended_ = false;
    bool first_typed_ = false;
    size_t cload_typed_for_ = 0;  // loads seen when CLOAD"" was last typed
    bool tape_started_ = false;
    uint64_t tape_start_ = 0;
    bool typed_pending_ = true;   // a CLOAD"" typed that has not reached the tape routine yet
    bool loading_ = false;        // between the tape routine's entry and the program's handover
    bool asked_by_typing_ = false;
    int running_ = -1;            // the load whose program runs now
    bool next_known_ = true;      // what followed the last load is known
    uint64_t watch_until_ = 0;
    Await await_ = Await::nothing;
    uint64_t await_deadline_ = 0;
    uint64_t run_limit_ = 0;
    size_t deadline_for_ = SIZE_MAX;        // loads seen when load_deadline_ was set
    size_t deadline_known_ = 0;             // load_by's length then
    uint64_t load_deadline_ = UINT64_MAX;   // tape position by which the next program must have loaded
    uint64_t hold_at_ = UINT64_MAX;         // tape position at which the run waits for more edges
    bool skip_end_checks_ = false;          // a loader stage was handed over in the last step
    uint64_t retyped_before_ = 0;  // the last RETURN before a CLOAD"" queued again; 0: none queued
    uint64_t retype_return_ = 0;   // the cycle at which that CLOAD""'s RETURN goes down
};

/// True when the ROM's line editor waits for a key in direct mode, "Ready" the last line on the screen.
bool at_ready(const OricMachine& machine, const RomFacts& facts);

/// One line describing where the machine stands: PC, registers, tape position, data pointer.
std::string machine_state(OricMachine& machine, uint32_t rate, double speed);

}  // namespace oric
