#include "check/session/session_run.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "check/playing/parallel_runs.h"
#include "check/playing/start_phases.h"
#include "check/session/person_at_keyboard.h"
#include "loader/stage_shapes.h"

namespace {

// Longer than any block's leader of sync bytes, at either speed: a ROM that starts listening
// later than this into a block surely finds no sync in it.
constexpr double LEADER_SECONDS = 1.0;

std::string ordinal(int n) {
    static const char* const words[] = {"first", "second", "third", "fourth", "fifth"};
    return n >= 1 && n <= 5 ? words[n - 1] : std::to_string(n) + "th";
}

// Whether x and y differ in one bit.
bool one_bit_apart(unsigned x, unsigned y) {
    const unsigned d = x ^ y;
    return d != 0 && (d & (d - 1)) == 0;
}

// A first loader stage whose header came in with a bit wrong (one of an address, or its type or
// auto-run byte): ROM 1.0, which keeps no error flag, hands it over as a program of its own.
bool misread_stage(const oric::LoadReport& l) {
    if (l.end < l.start) return false;
    const unsigned low = l.start & 0xFF;
    for (const auto& [stage_low, stage_size] : LOADER_STAGE_SHAPES) {
        // A stage's addresses with its type or its auto-run byte misread.
        if (low == stage_low && unsigned(l.end - l.start + 1) == stage_size) return true;
        if (l.type != 0x80 || !l.autorun) continue;
        // The end wrong, the start a stage's; or the start wrong, the end a stage's; or the same
        // bit wrong in both, the size a stage's.
        if (unsigned(l.end - l.start + 1) == stage_size && one_bit_apart(low, stage_low)) return true;
        if (low == stage_low && one_bit_apart(l.end & 0xFFFF, (l.start + stage_size - 1) & 0xFFFF)) return true;
        const unsigned true_start = (unsigned(l.end) - stage_size + 1) & 0xFFFF;
        if ((true_start & 0xFF) == stage_low && one_bit_apart(l.start & 0xFFFF, true_start)) return true;
    }
    return false;
}

// Whether program i of a run loaded as it should: matched, and started when it starts itself.
bool loaded_right(const oric::FullBenchResult& r, size_t i) {
    return i < r.loads.size() && r.loads[i].mismatch.empty() && (!r.loads[i].checked_start || r.loads[i].started);
}

// The same for a program no reader placed, which the bench had nothing to match with: the same
// addresses as the first phase's load.
bool loaded_right(const oric::FullBenchResult& r, size_t i, const std::vector<oric::TapProgram>& expected, size_t placed) {
    return loaded_right(r, i) && (i < placed || (r.loads[i].start == expected[i].start && r.loads[i].end == expected[i].end));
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
    size_t placed;  // programs a reader placed; those after them the emulated Oric alone loaded
};

// Whether the first phase's run leaves the other phases to be played: not when the machine never
// asks for a program (or asks too late, the ROM listening after the leader), which every phase shows.
bool other_phases_tell(const oric::FullBenchResult& first, bool v10, const session_terms& t) {
    for (size_t i = 0; i < t.expected.size(); ++i) {
        if (loaded_right(first, i, t.expected, t.placed)) continue;
        double ready = 0, typed = 0;
        const bool typed_again = i > 0 && typed_again_after(first, i - 1, ready, typed);
        return never_asked_reason(first, t.expected, i, v10, t.block_seconds(i), t.person).empty() ||
               (typed_again && typed + LISTENS_AFTER_RETURN_SECONDS + LEADER_SECONDS > t.block_seconds(i));
    }
    return true;
}

// The loads of programs no reader placed that the first phase did not load, each from the
// lowest phase that loaded it right, with the addresses other phases loaded otherwise.
void take_later_loads(rom_session& s, const std::vector<oric::FullBenchResult>& runs, size_t placed) {
    const size_t n = s.loaded.size();
    s.later_loads.assign(n, std::nullopt);
    s.differing.assign(n, {});
    for (size_t i = placed; i < n; ++i) {
        if (i < runs[0].loads.size() || !s.loaded[i]) continue;
        size_t k = 0;
        while (!(s.loaded[i] >> k & 1)) ++k;
        const oric::LoadReport& ref = runs[k].loads[i];
        std::vector<bool> differ(ref.bytes.size(), false);
        for (size_t j = k + 1; j < runs.size(); ++j)
            for (size_t a = 0; s.loaded[i] >> j & 1 && a < differ.size() && a < runs[j].loads[i].bytes.size(); ++a)
                differ[a] = differ[a] || runs[j].loads[i].bytes[a] != ref.bytes[a];
        for (size_t a = 0; a < differ.size(); ++a)
            if (differ[a]) s.differing[i].push_back((ref.start + static_cast<int>(a)) & 0xFFFF);
        s.later_loads[i] = ref;
    }
}

// One ROM's session from its runs, one per phase played: per program, the phases at which it
// loaded and its first failure (or why the machine never asked for it in time).
rom_session tally_runs(std::vector<oric::FullBenchResult>&& runs, const char* label, bool v10, const session_terms& t) {
    const size_t n = t.expected.size();
    rom_session s;
    s.rom = label;
    s.v10 = v10;
    s.phases = runs.size();
    s.placed = t.placed;
    s.loaded.assign(n, 0);
    s.outcome.assign(n, block_outcome{true, true, false, "", -1});
    s.failed_at.assign(n, "");
    s.never_asked.assign(n, "");
    s.typed_late.assign(n, false);
    for (size_t k = 0; k < runs.size(); ++k) {
        const oric::FullBenchResult& r = runs[k];
        bool all = true, failed = false;
        for (size_t i = 0; i < n; ++i) {
            if (!failed && loaded_right(r, i, t.expected, t.placed)) {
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
    take_later_loads(s, runs, t.placed);
    s.first = std::move(runs[0]);
    return s;
}

}  // namespace

session_player::session_player(const oric_roms& roms, const check_options& options, uint32_t rate, uint64_t samples)
    : options_(options), phases_(std::clamp<size_t>(options.phases, 1, START_PHASES)), expected_(options.programs),
      programs_complete_(!options.programs.empty()), rate_(rate), samples_(samples), person_(person_of(options)) {
    if (options.rom_10 && !roms.v10.empty()) asked_.push_back({true, &roms.v10, "ROM 1.0"});
    if (options.rom_11 && !roms.v11.empty()) asked_.push_back({false, &roms.v11, "ROM 1.1"});
}

session_player::~session_player() = default;

void session_player::start_tape(bool first_level) {
    if (!stream_) stream_ = std::make_unique<oric::EdgeStream>(rate_, first_level, samples_);
}

void session_player::add_program(const oric::TapProgram& program, uint64_t from, uint64_t load_by, bool slow) {
    expected_.push_back(program);
    add_place(from, load_by, slow);
}

void session_player::add_place(uint64_t from, uint64_t load_by, bool slow) {
    places_.from.push_back(from);
    places_.load_by.push_back(load_by);
    slow_.push_back(slow);
}

void session_player::start_runs() {
    if (!stream_) stream_ = std::make_unique<oric::EdgeStream>(rate_, false, samples_);
    feed_ = oric::BenchFeed{nullptr, stream_.get(), &expected_, &places_.load_by, &programs_complete_, &slow_, &unread_after_};
    bench_.assign(phases_, oric::FullBenchOptions());
    for (size_t k = 0; k < phases_; ++k) {
        bench_[k].analog.speed = options_.speed;
        bench_[k].retype = retyping_of(person_);
        bench_[k].tape_delay = phase_delay(k);
        bench_[k].keep_bytes = true;
    }
    for (size_t r = 0; r < asked_.size(); ++r)
        for (size_t k = 0; k < phases_; ++k) runs_.push_back(std::make_unique<oric::FullBenchRun>(*asked_[r].image, feed_, bench_[k]));
    compared_.assign(runs_.size(), 0);
    differ_.assign(asked_.size(), {});
}

void session_player::compare_bytes() {
    for (size_t r = 0; r < asked_.size(); ++r) {
        std::vector<oric::LoadReport>& first = runs_[r * phases_]->loads();
        for (size_t k = 1; k < phases_; ++k) {
            const size_t run = r * phases_ + k;
            std::vector<oric::LoadReport>& loads = runs_[run]->loads();
            for (size_t& i = compared_[run]; i < loads.size() && i < first.size(); ++i) {
                if (differ_[r].size() <= i) differ_[r].resize(i + 1);
                std::vector<bool>& differ = differ_[r][i];
                differ.resize(first[i].bytes.size());
                if (loads[i].start == first[i].start)
                    for (size_t a = 0; a < differ.size() && a < loads[i].bytes.size(); ++a)
                        differ[a] = differ[a] || loads[i].bytes[a] != first[i].bytes[a];
                loads[i].bytes = std::vector<uint8_t>();
            }
        }
    }
}

void session_player::advance() {
    if (runs_.empty()) {
        if (!stream_) return;  // the level before the first edge is not known yet
        start_runs();
    }
    most_held_ = std::max(most_held_, stream_->held());
    std::vector<oric::FullBenchRun*> live;
    for (auto& run : runs_)
        if (!run->ended()) live.push_back(run.get());
    run_parallel<int>(live.size(), options_.jobs, [&](size_t k) {
        live[k]->edges_added();
        live[k]->advance();
        return 0;
    });
    compare_bytes();
    size_t first = stream_->end();
    for (oric::FullBenchRun* run : live)
        if (!run->ended()) first = std::min(first, run->next_edge_index());
    stream_->drop_before(first);
}

void session_player::take_unplaced(std::vector<std::vector<oric::FullBenchResult>>& runs) {
    const size_t placed = expected_.size();
    // The bench had no program to hold these loads to: ROM 1.1's errors found fail them as they
    // fail a program expected.
    for (std::vector<oric::FullBenchResult>& rom : runs)
        for (oric::FullBenchResult& r : rom)
            for (size_t i = placed; i < r.loads.size(); ++i)
                if (r.loads[i].rom_errors && r.loads[i].mismatch.empty()) r.loads[i].mismatch = "the ROM found errors in it";
                else if (misread_stage(r.loads[i]) && r.loads[i].mismatch.empty()) r.loads[i].mismatch = "a loader stage misread";
    // ROM 1.1 is asked for last. A header with its addresses the wrong way round is a misread
    // one (a loader stage with a bit wrong): the Oric has gone astray there.
    for (size_t r = runs.size(); r-- > 0;)
        for (size_t i = expected_.size(); i < runs[r][0].loads.size() && runs[r][0].loads[i].end >= runs[r][0].loads[i].start; ++i) {
            const oric::LoadReport& l = runs[r][0].loads[i];
            expected_.push_back({l.start, l.end, l.type, l.autorun, l.name, l.bytes});
        }
    // Where the first phase loaded none, the lowest phase that loaded one right: through hiss,
    // where the Oric finds the leader turns on where its edges fall.
    for (bool found = true; found;) {
        found = false;
        const size_t i = expected_.size();
        for (size_t k = 0; k < phases_ && !found; ++k)
            for (size_t r = runs.size(); r-- > 0 && !found;) {
                if (i >= runs[r][k].loads.size()) continue;
                const oric::LoadReport& l = runs[r][k].loads[i];
                if (l.end < l.start || !l.mismatch.empty() || (l.checked_start && !l.started)) continue;
                expected_.push_back({l.start, l.end, l.type, l.autorun, l.name, l.bytes});
                found = true;
            }
    }
}

const oric::LoadReport* load_of(const rom_session& s, size_t i) {
    if (i < s.first.loads.size()) return &s.first.loads[i];
    return i < s.later_loads.size() && s.later_loads[i] ? &*s.later_loads[i] : nullptr;
}

std::vector<rom_session> session_player::finish() {
    if (runs_.empty()) start_runs();
    stream_->finish();
    programs_complete_ = true;
    advance();
    // Each ROM's runs, phase by phase. A machine that never asks for a program (in time) does so
    // at every phase: its first run shows it, and stands for them all.
    std::vector<std::vector<oric::FullBenchResult>> all(asked_.size());
    for (size_t r = 0; r < asked_.size(); ++r)
        for (size_t k = 0; k < phases_; ++k) all[r].push_back(runs_[r * phases_ + k]->take_result());
    const size_t placed = expected_.size();
    take_unplaced(all);
    const session_terms terms{expected_, person_, [&](size_t i) {
                                  return i < places_.from.size() && rate_
                                             ? static_cast<double>(places_.from[i]) / rate_ / options_.speed
                                             : -1.0;
                              }, placed};
    std::vector<rom_session> sessions;
    for (size_t r = 0; r < asked_.size(); ++r) {
        std::vector<oric::FullBenchResult>& runs = all[r];
        if (!other_phases_tell(runs[0], asked_[r].v10, terms)) runs.resize(1);
        rom_session s = tally_runs(std::move(runs), asked_[r].label, asked_[r].v10, terms);
        // Per program, the addresses whose bytes some phase loaded otherwise than the first did.
        s.differing.resize(expected_.size());
        for (size_t i = 0; s.phases > 1 && i < expected_.size() && i < differ_[r].size(); ++i)
            for (size_t a = 0; a < differ_[r][i].size(); ++a)
                if (differ_[r][i][a]) s.differing[i].push_back((s.first.loads[i].start + static_cast<int>(a)) & 0xFFFF);
        sessions.push_back(std::move(s));
    }
    runs_.clear();
    return sessions;
}
