#include "check/recording/session_play.h"

#include <algorithm>
#include <string>
#include <utility>

#include "check/playing/emulated_load.h"
#include "check/playing/parallel_runs.h"
#include "check/recording/edge_stitching.h"
#include "check/recording/stretch_cutter.h"
#include "check/recording/stretch_programs.h"

namespace {

/// Samples of stretches read ahead to be made into edges at once on several threads, at most (or one stretch).
constexpr size_t IN_FLIGHT_SAMPLES = size_t(1) << 21;

// Stretches read ahead are made into edges on several threads, then handed in order to the
// session, which plays them as they come: the comparator's edges (they are all the session
// needs), and the blocks it should load read from each.
class session_feeder {
public:
    session_feeder(int rate, float peak, const check_options& options, session_player& player)
        : rate_(rate), peak_(peak), options_(options), model_{options.hysteresis, options.highpass_hz, options.speed},
          player_(player) {}

    void add(std::vector<float>&& part, size_t from) {
        parts_samples_ += part.size();
        parts_.emplace_back(std::move(part), from);
        if (parts_.size() >= threads_for(options_.jobs) || parts_samples_ >= IN_FLIGHT_SAMPLES) join();
    }

    void finish() {
        join();
        stitching_.finish(sink_);
        if (!carried_.empty()) note_blocks(programs_of(carried_), carried_from_);
        // Tape signal after the last program placed, which no reader could read: the Oric may
        // still load something from it, so the session runs on to the tape's end.
        if (reading_ && unplaced_signal_) player_.programs_complete(true);
    }

private:
    // Fewer periods than this make no program (one has thousands).
    static constexpr size_t SIGNAL_PERIODS = 200;

    struct stretch_edges {
        oric::TapeEdges edges;   // the stretch's own, read as the judging reads it
        oric::TapeEdges played;  // made with the samples before it too, for the session
        stretch_programs read;
        size_t periods = 0;
    };

    void join() {
        std::vector<size_t> leads(parts_.size());
        std::vector<std::vector<float>> led(parts_.size());
        for (size_t k = 0; k < parts_.size(); ++k) led[k] = stitching_.with_lead(parts_[k].first, leads[k]);
        std::vector<stretch_edges> made = run_parallel<stretch_edges>(parts_.size(), options_.jobs, [&](size_t k) {
            stretch_edges e;
            e.edges = edges_of(parts_[k].first, rate_, peak_, model_);
            e.played = edges_of(led[k], rate_, peak_, model_);
            if (reading_) {
                const std::vector<signal_event> events = input_events(e.edges);
                e.read = programs_of_stretch(e.edges, events, options_);
                e.periods = static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const signal_event& s) {
                    return s.kind == event_kind::period;
                }));
            }
            return e;
        });
        for (size_t k = 0; k < made.size(); ++k) {
            const stretch_programs& read = made[k].read;
            if (read.found.empty() && read.rom.empty() && made[k].periods >= SIGNAL_PERIODS) unplaced_signal_ = true;
            read_on(made[k].read, parts_[k]);
            stitching_.take(made[k].played, parts_[k].second, leads[k], parts_[k].first.size(), sink_);
        }
        parts_.clear();
        parts_samples_ = 0;
        player_.advance();
    }

    stretch_programs programs_of(const std::vector<float>& samples) const {
        const oric::TapeEdges edges = edges_of(samples, rate_, peak_, model_);
        return programs_of_stretch(edges, input_events(edges), options_);
    }

    // A program of the ROM's formats that runs on past a cut is read with the stretches after it.
    void read_on(const stretch_programs& read, const std::pair<std::vector<float>, size_t>& part) {
        if (!reading_) return;
        if (carried_.empty() && !open_at_end(read.rom)) return note_blocks(read, part.second);
        if (carried_.empty()) carried_from_ = part.second;
        carried_.insert(carried_.end(), part.first.begin(), part.first.end());
        const stretch_programs joined = programs_of(carried_);
        if (open_at_end(joined.rom) && carried_.size() < ROM_PROGRAM_LIMIT) return;
        note_blocks(joined, carried_from_);
        carried_ = std::vector<float>();
    }

    // The programs a stretch's blocks carry, until a block cannot be read; then those in the
    // ROM's formats, whose bytes the ROM's load is not held to: what it loads is compared after.
    void note_blocks(const stretch_programs& read, size_t from) {
        for (const found_block& b : read.found) {
            if (!reading_) break;
            if (!b.program_read) {
                stop_reading();
                break;
            }
            unplaced_signal_ = false;
            const size_t first = b.block.first_sample + from, end = b.block.end_sample + from;
            if (options_.programs.empty()) player_.add_program(carried_program(b.block), first, end, false);
            else player_.add_place(first, end, false);
        }
        for (const program_reading& p : read.rom) {
            if (!reading_ || !p.header_read) break;
            const bool slow = p.format == tape_format::rom_slow;
            unplaced_signal_ = false;
            if (options_.programs.empty()) {
                oric::TapProgram t = p.program();
                t.data.clear();
                player_.add_program(t, p.first_sample + from, p.end_sample + from, slow);
            } else {
                player_.add_place(p.first_sample + from, p.end_sample + from, slow);
            }
        }
    }

    // A block that cannot be read: the Oric may still load it, and what follows.
    void stop_reading() {
        reading_ = false;
        player_.programs_complete(true);
    }

    // The level runs on across a cut: the comparator holds it through a silence there, where the
    // edges after it take it afresh. Edges taken to start at the other level change first to the
    // level held: no change at all.
    void append(bool first_level, const std::vector<double>& times) {
        size_t first = 0;
        if (!started_) player_.start_tape(level_ = first_level), started_ = true;
        else if (first_level != level_ && !times.empty()) first = 1;
        for (size_t k = first; k < times.size(); ++k) player_.add_edge(times[k]);
        if ((times.size() - first) % 2) level_ = !level_;
    }

    const int rate_;
    const float peak_;
    const check_options& options_;
    const input_model model_;
    session_player& player_;
    std::vector<std::pair<std::vector<float>, size_t>> parts_;
    size_t parts_samples_ = 0;
    bool level_ = false, started_ = false, reading_ = true;
    bool unplaced_signal_ = false;  // tape signal read since the last program placed, with no program in it
    std::vector<float> carried_;  // stretches whose last program runs on, read again with the next
    size_t carried_from_ = 0;
    edge_stitching stitching_;
    const edge_sink sink_ = [this](bool level, const std::vector<double>& times) { append(level, times); };
};

// What one ROM's session did with each program expected, as the report tells it; places in
// samples at rate, played at speed.
session_finding session_of(const rom_session& s, const std::vector<oric::TapProgram>& expected, const std::vector<bool>& slow,
                           const program_places& places, int rate, double speed) {
    session_finding sf;
    sf.rom = s.rom;
    sf.phases = s.phases;
    sf.whole = phase_tally{s.rom, s.phases, s.whole}.count();
    // Each CLOAD is typed for the program after those loaded so far.
    size_t loads = 0;
    for (const oric::SessionEvent& e : s.first.events) {
        if (e.kind == oric::SessionEvent::loaded) ++loads;
        if (e.kind != oric::SessionEvent::typed_cload) continue;
        sf.typed_seconds.push_back(e.seconds);
        sf.typed_slow.push_back(loads < slow.size() && slow[loads]);
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        session_program p;
        if (i < s.first.loads.size()) {
            const oric::LoadReport& l = s.first.loads[i];
            // A program no reader placed is the one the other ROM loaded there, or none.
            p.loaded = l.mismatch.empty() && (i < s.placed || l.start == expected[i].start);
            p.started = l.started;
            p.typed = l.typed;
            p.slow = i < slow.size() && slow[i];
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
    session_player player(roms, options, static_cast<uint32_t>(source.rate()), f.samples);
    session_feeder feeder(source.rate(), peak, options, player);
    for_each_stretch(source, channel, peak, [&](std::vector<float>&& part, size_t from) { feeder.add(std::move(part), from); });
    feeder.finish();
    std::vector<rom_session> sessions = player.finish();
    for (const rom_session& s : sessions) {
        f.sessions.push_back(session_of(s, player.expected(), player.slow(), player.places(), source.rate(), options.speed));
        f.phases.push_back({s.rom, s.phases, s.whole});
    }
    return sessions;
}
