#include "check/session/session_run.h"

#include <algorithm>
#include <utility>

#include "check/playing/parallel_runs.h"
#include "check/playing/start_phases.h"

namespace {

std::string ordinal(int n) {
    static const char* const words[] = {"first", "second", "third", "fourth", "fifth"};
    return n >= 1 && n <= 5 ? words[n - 1] : std::to_string(n) + "th";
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

// One ROM's session from its runs, phase by phase: the phases each program loaded at, and each
// program's first failure at its lowest phase.
rom_session session_of(const char* label, bool v10, std::vector<oric::FullBenchResult> runs,
                       const std::vector<oric::TapProgram>& expected, size_t placed) {
    rom_session s;
    s.rom = label;
    s.v10 = v10;
    s.phases = runs.size();
    s.placed = placed;
    s.loaded.assign(expected.size(), 0);
    s.outcome.assign(expected.size(), block_outcome{true, true, false, "", -1});
    s.failed_at.assign(expected.size(), "");
    s.never_asked.assign(expected.size(), "");
    for (size_t k = 0; k < runs.size(); ++k) {
        const oric::FullBenchResult& r = runs[k];
        bool all = true;
        bool failed = false;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (!failed && loaded_right(r, i, expected, placed)) {
                s.loaded[i] |= uint64_t(1) << k;
                continue;
            }
            all = false;
            block_outcome& o = s.outcome[i];
            // The first failure of its own, else the first run that never reached it.
            if (o.loads || (!o.reached && !failed)) {
                o.loads = false;
                o.reached = !failed;
                o.emulated = !failed;
                o.failure = failed ? "" : r.failure.empty() ? "it did not load" : r.failure;
                o.seconds = r.failure_seconds;
                s.failed_at[i] = k ? "start phase " + std::to_string(k + 1) + " of " + std::to_string(runs.size()) : "";
                if (!failed) s.never_asked[i] = never_asked_reason(r, expected, i, v10);
            }
            failed = true;
        }
        if (all) s.whole |= uint64_t(1) << k;
    }
    s.first = std::move(runs[0]);
    return s;
}

}  // namespace

std::string never_asked_reason(const oric::FullBenchResult& r, const std::vector<oric::TapProgram>& expected,
                               size_t missing, bool v10) {
    if (missing == 0 || missing != r.loads.size() || !loaded_right(r, missing - 1)) return "";
    const oric::LoadReport& last = r.loads[missing - 1];
    if (last.next == oric::AfterLoad::asked) return "";
    const std::string rom = v10 ? "ROM 1.0" : "ROM 1.1";
    const std::string program = "program " + std::to_string(missing + 1);
    const std::string fix = std::string(v10 ? "on ROM 1.0 " : "") + "convert with -p and type CLOAD\"\" for each part";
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
    return "On " + rom + ", " + who + "; " + program + " is never loaded: " + fix;
}

session_player::session_player(const oric_roms& roms, const check_options& options, uint32_t rate, uint64_t samples)
    : options_(options), phases_(std::clamp<size_t>(options.phases, 1, START_PHASES)), expected_(options.programs),
      programs_complete_(!options.programs.empty()), rate_(rate), samples_(samples) {
    if (options.rom_10 && !roms.v10.empty()) asked_.push_back({true, &roms.v10, "ROM 1.0"});
    if (options.rom_11 && !roms.v11.empty()) asked_.push_back({false, &roms.v11, "ROM 1.1"});
}

session_player::~session_player() = default;

void session_player::start_tape(bool first_level) {
    if (!stream_) stream_ = std::make_unique<oric::EdgeStream>(rate_, first_level, samples_);
}

void session_player::add_program(const oric::TapProgram& program, uint64_t load_by, bool slow) {
    expected_.push_back(program);
    add_load_by(load_by, slow);
}

void session_player::add_load_by(uint64_t load_by, bool slow) {
    load_by_.push_back(load_by);
    slow_.push_back(slow);
}

void session_player::start_runs() {
    if (!stream_) stream_ = std::make_unique<oric::EdgeStream>(rate_, false, samples_);
    feed_ = oric::BenchFeed{nullptr, stream_.get(), &expected_, &load_by_, &programs_complete_, &slow_, &unread_after_};
    bench_.assign(phases_, oric::FullBenchOptions());
    for (size_t k = 0; k < phases_; ++k) {
        bench_[k].analog.speed = options_.speed;
        bench_[k].cload_when_time = true;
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
    // ROM 1.1 is asked for last. A header with its addresses the wrong way round is a misread
    // one (a loader stage with a bit wrong): the Oric has gone astray there.
    for (size_t r = runs.size(); r-- > 0;)
        for (size_t i = expected_.size(); i < runs[r][0].loads.size() && runs[r][0].loads[i].end >= runs[r][0].loads[i].start; ++i) {
            const oric::LoadReport& l = runs[r][0].loads[i];
            expected_.push_back({l.start, l.end, l.type, l.autorun, l.name, l.bytes});
        }
}

std::vector<rom_session> session_player::finish() {
    if (runs_.empty()) start_runs();
    stream_->finish();
    programs_complete_ = true;
    advance();
    // Each ROM's runs, phase by phase. A machine that never asks for a program does so at every
    // phase: its first run shows it, and stands for them all.
    std::vector<std::vector<oric::FullBenchResult>> all(asked_.size());
    for (size_t r = 0; r < asked_.size(); ++r)
        for (size_t k = 0; k < phases_; ++k) all[r].push_back(runs_[r * phases_ + k]->take_result());
    const size_t placed = expected_.size();
    take_unplaced(all);
    std::vector<rom_session> sessions;
    for (size_t r = 0; r < asked_.size(); ++r) {
        std::vector<oric::FullBenchResult>& runs = all[r];
        bool asks = true;
        for (size_t i = 0; i < expected_.size() && asks; ++i)
            if (!loaded_right(runs[0], i, expected_, placed)) asks = never_asked_reason(runs[0], expected_, i, asked_[r].v10).empty();
        if (!asks) runs.resize(1);
        rom_session s = session_of(asked_[r].label, asked_[r].v10, std::move(runs), expected_, placed);
        // Per program, the addresses whose bytes some phase loaded otherwise than the first did.
        s.differing.assign(expected_.size(), {});
        for (size_t i = 0; s.phases > 1 && i < expected_.size() && i < differ_[r].size(); ++i)
            for (size_t a = 0; a < differ_[r][i].size(); ++a)
                if (differ_[r][i][a]) s.differing[i].push_back((s.first.loads[i].start + static_cast<int>(a)) & 0xFFFF);
        sessions.push_back(std::move(s));
    }
    runs_.clear();
    return sessions;
}
