#include "check/recording/session_play.h"

#include <string>
#include <utility>

#include "check/playing/emulated_load.h"
#include "check/playing/parallel_runs.h"
#include "check/recording/stretch_cutter.h"

namespace {

/// Samples of stretches read ahead to be made into edges at once on several threads, at most (or one stretch).
constexpr size_t IN_FLIGHT_SAMPLES = size_t(1) << 21;

// The session's tape, made stretch by stretch, and the programs it should load.
struct session_tape {
    oric::TapeEdges tape;
    std::vector<oric::TapProgram> expected;
    program_places places;  // per program read: where its block begins, and by when it has played
};

// Stretches read ahead are made into edges on several threads, then joined in order: the
// comparator's edges (they are all the session needs), the blocks it should load read from each.
class session_tape_maker {
public:
    session_tape_maker(int rate, float peak, const check_options& options, size_t samples)
        : rate_(rate), peak_(peak), options_(options), model_{options.hysteresis, options.highpass_hz, options.speed} {
        made_.tape.rate = static_cast<uint32_t>(rate);
        made_.tape.samples = samples;
        made_.expected = options.programs;
    }

    void add(std::vector<float>&& part, size_t from) {
        parts_samples_ += part.size();
        parts_.emplace_back(std::move(part), from);
        if (parts_.size() >= threads_for(options_.jobs) || parts_samples_ >= IN_FLIGHT_SAMPLES) join();
    }

    session_tape finish() {
        join();
        program_places& p = made_.places;
        if (p.load_by.size() > made_.expected.size()) p.load_by.resize(made_.expected.size()), p.from.resize(made_.expected.size());
        return std::move(made_);
    }

private:
    struct stretch_edges {
        oric::TapeEdges edges;
        std::vector<found_block> found;
    };

    void join() {
        std::vector<stretch_edges> made = run_parallel<stretch_edges>(parts_.size(), options_.jobs, [&](size_t k) {
            stretch_edges e;
            e.edges = edges_of(parts_[k].first, rate_, peak_, model_);
            if (reading_) e.found = find_blocks(input_events(e.edges), parts_[k].first.size(), rate_, 1);
            return e;
        });
        for (size_t k = 0; k < made.size(); ++k) {
            note_blocks(made[k].found, parts_[k].second);
            append(made[k].edges, parts_[k].second);
        }
        parts_.clear();
        parts_samples_ = 0;
    }

    // The programs a stretch's blocks carry, until a block cannot be read.
    void note_blocks(const std::vector<found_block>& found, size_t from) {
        for (const found_block& b : found) {
            if (!reading_) break;
            if (!b.program_read) {
                reading_ = false;
                break;
            }
            if (options_.programs.empty()) made_.expected.push_back(carried_program(b.block));
            made_.places.from.push_back(b.block.first_sample + from);
            made_.places.load_by.push_back(b.block.end_sample + from);
        }
    }

    // The level runs on across a cut: a stretch that starts at another level starts with that change.
    void append(const oric::TapeEdges& edges, size_t from) {
        oric::TapeEdges& tape = made_.tape;
        if (!started_) tape.first_level = level_ = edges.first_level, started_ = true;
        else if (edges.first_level != level_) tape.times.push_back(static_cast<double>(from)), level_ = !level_;
        for (double t : edges.times) tape.times.push_back(t + static_cast<double>(from));
        if (edges.times.size() % 2) level_ = !level_;
    }

    const int rate_;
    const float peak_;
    const check_options& options_;
    const input_model model_;
    session_tape made_;
    std::vector<std::pair<std::vector<float>, size_t>> parts_;
    size_t parts_samples_ = 0;
    bool level_ = false, started_ = false, reading_ = true;
};

// What one ROM's session did with each program expected, as the report tells it; places in
// samples at rate, played at speed.
session_finding session_of(const rom_session& s, size_t expected, const program_places& places, int rate, double speed) {
    session_finding sf;
    sf.rom = s.rom;
    sf.phases = s.phases;
    sf.whole = phase_tally{s.rom, s.phases, s.whole}.count();
    for (const oric::SessionEvent& e : s.first.events)
        if (e.kind == oric::SessionEvent::typed_cload) sf.typed_seconds.push_back(e.seconds);
    for (size_t i = 0; i < expected; ++i) {
        session_program p;
        if (i < s.first.loads.size()) {
            const oric::LoadReport& l = s.first.loads[i];
            p.loaded = l.mismatch.empty();
            p.started = l.started;
            p.typed = l.typed;
            p.asked_by = l.asked_by + 1;
            p.seconds = l.seconds;
            p.next = l.next == oric::AfterLoad::asked   ? "asked for the next part"
                     : l.next == oric::AfterLoad::ready ? "returned to Ready"
                                                        : "ran";
        }
        // Typed for again at Ready, in time or not.
        double ready = 0, typed = 0;
        if (i > 0 && (p.typed || !p.loaded) && typed_again_after(s.first, i - 1, ready, typed)) {
            p.ready_seconds = ready;
            p.typed_seconds = typed;
            p.block_seconds = i < places.from.size() ? static_cast<double>(places.from[i]) / rate / speed : -1;
        }
        sf.programs.push_back(p);
    }
    return sf;
}

}  // namespace

std::vector<rom_session> play_sessions(findings& f, sample_source& source, int channel, float peak, const oric_roms& roms,
                                       const check_options& options) {
    session_tape_maker maker(source.rate(), peak, options, f.samples);
    for_each_stretch(source, channel, peak, [&](std::vector<float>&& part, size_t from) { maker.add(std::move(part), from); });
    const session_tape made = maker.finish();
    std::vector<rom_session> sessions = run_sessions(made.tape, roms, options, made.expected, made.places);
    for (const rom_session& s : sessions) {
        f.sessions.push_back(session_of(s, made.expected.size(), made.places, source.rate(), options.speed));
        f.phases.push_back({s.rom, s.phases, s.whole});
    }
    return sessions;
}
