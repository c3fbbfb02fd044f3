#include "check/session/session_run.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "check/playing/parallel_runs.h"
#include "check/playing/start_phases.h"
#include "check/session/person_at_keyboard.h"

namespace {

// Longer than any block's leader of sync bytes, at either speed: a ROM that starts listening
// later than this into a block surely finds no sync in it.
constexpr double LEADER_SECONDS = 1.0;

std::string ordinal(int n) {
    static const char* const words[] = {"first", "second", "third", "fourth", "fifth"};
    return n >= 1 && n <= 5 ? words[n - 1] : std::to_string(n) + "th";
}

// Whether program i of a run loaded as it should: matched, and started when it starts itself.
bool loaded_right(const oric::FullBenchResult& r, size_t i) {
    return i < r.loads.size() && r.loads[i].mismatch.empty() && (!r.loads[i].checked_start || r.loads[i].started);
}

}  // namespace

bool typed_again_after(const oric::FullBenchResult& r, size_t load, double& ready_seconds, double& typed_seconds) {
    bool ready = false;
    for (const oric::SessionEvent& e : r.events) {
        if (e.kind == oric::SessionEvent::ready && e.program == static_cast<int>(load)) {
            ready = true;
            ready_seconds = e.seconds;
        } else if (ready && e.kind == oric::SessionEvent::typed_cload) {
            typed_seconds = e.seconds;
            return true;
        } else if (ready && e.kind == oric::SessionEvent::loaded) {
            return false;
        }
    }
    return false;
}

std::string never_asked_reason(const oric::FullBenchResult& r, const std::vector<oric::TapProgram>& expected,
                               size_t missing, bool v10, double block_seconds, const person_figures& person) {
    if (missing == 0 || missing != r.loads.size() || !loaded_right(r, missing - 1)) return "";
    const oric::LoadReport& last = r.loads[missing - 1];
    if (last.next == oric::AfterLoad::asked) return "";
    const std::string rom = v10 ? "ROM 1.0" : "ROM 1.1";
    const std::string program = "program " + std::to_string(missing + 1);
    if (last.next == oric::AfterLoad::ran)
        return "On " + rom + ", program " + std::to_string(missing) + " runs on and never asks for " + program + "; " +
               program + " is never loaded";
    // Back at Ready: after a CLOAD of the program that ran, or after a program loaded by hand.
    std::string who;
    if (last.asked_by >= 0) {
        const size_t asker = static_cast<size_t>(last.asked_by);
        int cloads = 0;
        for (const oric::LoadReport& l : r.loads)
            if (l.asked_by == last.asked_by) ++cloads;
        const bool basic = asker < expected.size() ? expected[asker].type == 0 : r.loads[asker].type == 0;
        who = "program " + std::to_string(asker + 1) + (basic ? " (BASIC)" : " (machine code)") + " stops at Ready after its " +
              ordinal(cloads) + " CLOAD";
    } else {
        who = "program " + std::to_string(missing) + " returns to Ready";
    }
    double ready = 0, typed = 0;
    if (typed_again_after(r, missing - 1, ready, typed) && block_seconds >= 0)
        return typed_late_reason(rom, who, ready, typed, missing + 1, block_seconds, person);
    return "On " + rom + ", " + who + "; " + program + " is never loaded: " + retyping_fix(person);
}

namespace {

// What every run of a session is weighed against.
struct session_terms {
    const std::vector<oric::TapProgram>& expected;
    person_figures person;
    std::function<double(size_t)> block_seconds;  // where program i's block begins, in seconds of tape motion; -1: not known
};

// Whether the first phase's run leaves the other phases to be played: not when the machine never
// asks for a program (or asks too late, the ROM listening after the leader), which every phase shows.
bool other_phases_tell(const oric::FullBenchResult& first, bool v10, const session_terms& t) {
    for (size_t i = 0; i < t.expected.size(); ++i) {
        if (loaded_right(first, i)) continue;
        double ready = 0, typed = 0;
        const bool typed_again = i > 0 && typed_again_after(first, i - 1, ready, typed);
        return never_asked_reason(first, t.expected, i, v10, t.block_seconds(i), t.person).empty() ||
               (typed_again && typed + LISTENS_AFTER_RETURN_SECONDS + LEADER_SECONDS > t.block_seconds(i));
    }
    return true;
}

// One ROM's session from its runs, one per phase played: per program, the phases at which it
// loaded and its first failure (or why the machine never asked for it in time).
rom_session tally_runs(std::vector<oric::FullBenchResult>&& runs, const char* label, bool v10, const session_terms& t) {
    const size_t n = t.expected.size();
    rom_session s;
    s.rom = label;
    s.v10 = v10;
    s.phases = runs.size();
    s.loaded.assign(n, 0);
    s.outcome.assign(n, block_outcome{true, true, false, "", -1});
    s.failed_at.assign(n, "");
    s.never_asked.assign(n, "");
    s.typed_late.assign(n, false);
    for (size_t k = 0; k < runs.size(); ++k) {
        const oric::FullBenchResult& r = runs[k];
        bool all = true, failed = false;
        for (size_t i = 0; i < n; ++i) {
            if (!failed && loaded_right(r, i)) {
                s.loaded[i] |= uint64_t(1) << k;
                continue;
            }
            all = false;
            block_outcome& o = s.outcome[i];
            // The first failure of its own, else the first run that never reached it.
            if (o.loads || (!o.reached && !failed)) {
                o = {false, !failed, !failed, failed ? "" : r.failure.empty() ? "it did not load" : r.failure, r.failure_seconds};
                s.failed_at[i] = k ? "start phase " + std::to_string(k + 1) + " of " + std::to_string(runs.size()) : "";
                if (!failed) s.never_asked[i] = never_asked_reason(r, t.expected, i, v10, t.block_seconds(i), t.person);
                double ready = 0, typed = 0;
                s.typed_late[i] = !failed && i > 0 && !s.never_asked[i].empty() && typed_again_after(r, i - 1, ready, typed);
            }
            failed = true;
        }
        if (all) s.whole |= uint64_t(1) << k;
    }
    s.first = std::move(runs[0]);
    return s;
}

}  // namespace

std::vector<rom_session> run_sessions(const oric::TapeEdges& tape, const oric_roms& roms, const check_options& options,
                                      const std::vector<oric::TapProgram>& expected, const program_places& places) {
    std::vector<rom_session> sessions;
    struct rom_asked {
        bool v10;
        const std::vector<uint8_t>* image;
        const char* label;
    };
    std::vector<rom_asked> asked;
    if (options.rom_10 && !roms.v10.empty()) asked.push_back({true, &roms.v10, "ROM 1.0"});
    if (options.rom_11 && !roms.v11.empty()) asked.push_back({false, &roms.v11, "ROM 1.1"});
    const session_terms terms{expected, person_of(options), [&](size_t i) {
                                  return i < places.from.size() && tape.rate
                                             ? static_cast<double>(places.from[i]) / tape.rate / options.speed
                                             : -1.0;
                              }};
    oric::FullBenchOptions bench;
    bench.analog.speed = options.speed;
    bench.expected = expected;
    bench.load_by_sample = places.load_by;
    bench.retype = retyping_of(terms.person);
    auto run = [&](size_t r, size_t k) {
        oric::FullBenchOptions at = bench;
        at.tape_delay = phase_delay(k);
        return oric::run_full_bench(*asked[r].image, tape, at);
    };
    // Each ROM's first phase, side by side. A machine that never asks for a program does so at
    // every phase: that one run shows it; else the other phases of every ROM run together.
    std::vector<oric::FullBenchResult> first =
        run_parallel<oric::FullBenchResult>(asked.size(), options.jobs, [&](size_t r) { return run(r, 0); });
    const size_t others = std::clamp<size_t>(options.phases, 1, START_PHASES) - 1;
    std::vector<std::pair<size_t, size_t>> later;  // (ROM, phase)
    for (size_t r = 0; r < asked.size(); ++r)
        if (other_phases_tell(first[r], asked[r].v10, terms))
            for (size_t k = 1; k <= others; ++k) later.push_back({r, k});
    std::vector<oric::FullBenchResult> more = run_parallel<oric::FullBenchResult>(
        later.size(), options.jobs, [&](size_t m) { return run(later[m].first, later[m].second); });
    for (size_t r = 0; r < asked.size(); ++r) {
        std::vector<oric::FullBenchResult> runs;
        runs.push_back(std::move(first[r]));
        for (size_t m = 0; m < later.size(); ++m)
            if (later[m].first == r) runs.push_back(std::move(more[m]));
        sessions.push_back(tally_runs(std::move(runs), asked[r].label, asked[r].v10, terms));
    }
    return sessions;
}
