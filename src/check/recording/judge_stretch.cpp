#include "check/recording/judge_stretch.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

#include "check/findings/report_words.h"
#include "check/judging/block_judgement.h"
#include "check/judging/loader_identity.h"
#include "check/tape_reading/signal_level.h"
#include "loader/refused_pages.h"

namespace {

// Fewer periods than this make no block (a block has thousands).
constexpr size_t MIN_BLOCK_PERIODS = 200;
// A peak under this (-20 dBFS) with few sample values is a quantised signal.
constexpr float QUANTISED_PEAK = 0.1f;
// A failure this near the end of the recording is the file ending.
constexpr double ENDS_WITHIN_SECONDS = 0.005;
// How long after a difference the emulated Oric may take to go wrong for that difference to be its cause.
constexpr double DAMAGE_LEAD_SECONDS = 0.01;

std::string program_label(size_t number, const decoded_block& b, const std::vector<oric::TapProgram>& programs) {
    std::string name;
    if (number - 1 < programs.size()) name = programs[number - 1].name;
    else name = printable(b.descriptor_name());
    if (name.empty()) name = printable(b.rom_name);  // the block's name, read before its descriptor
    return "program " + std::to_string(number) + (name.empty() ? "" : " " + name);
}

// Samples all 0 make no edge at any hysteresis: nothing to play, however long they are.
bool digital_silence(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0.0f; });
}

}  // namespace

stretch_outline outline_stretch(const std::vector<float>& samples, const recording_context& file) {
    // The first steps of judge_stretch, to the blocks found.
    stretch_outline outline;
    if (digital_silence(samples)) return outline;
    const check_options& options = file.options;
    input_model model{options.hysteresis, options.highpass_hz, options.speed};
    const std::vector<signal_event> events = input_events(edges_of(samples, file.rate, file.peak, model));
    size_t periods_seen = static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                            [](const signal_event& e) { return e.kind == event_kind::period; }));
    if (periods_seen < MIN_BLOCK_PERIODS) return outline;
    if (file.rate >= 44100 && !has_steady_run(events)) {
        outline.sound = true;
        return outline;
    }
    std::vector<found_block> found = find_blocks(events, samples.size(), file.rate, 1);
    outline.starts_with_booster = !found.empty() && found[0].block.page > 0 && found[0].block.variant == block_variant::booster;
    outline.blocks = found.size();
    return outline;
}

stretch_result judge_stretch(const std::vector<float>& samples, size_t offset, size_t first_number,
                             const recording_context& file, const margin_range& so_far) {
    const int rate = file.rate;
    const check_options& options = file.options;
    const oric_roms& roms = file.roms;
    stretch_result result;
    if (digital_silence(samples)) return result;
    const size_t n = samples.size();
    input_model model{options.hysteresis, options.highpass_hz, options.speed};
    // The blocks as the Oric's input comparator hands them on: what the file carries, read at its
    // own speed; and what the ROM reads of it played at the speed asked.
    // With margins to search the wave is rebuilt once for every hysteresis they try.
    std::optional<oric::RebuiltWave> wave;
    if (options.margins && !(options.highpass_hz > 0))
        wave.emplace(samples.data(), n, static_cast<uint32_t>(rate), file.peak);
    oric::TapeEdges tape = wave ? wave->edges(options.hysteresis) : edges_of(samples, rate, file.peak, model);
    const std::vector<signal_event> input = input_events(tape);
    // The periods as the Oric's input hands them on serve the timing report as well.
    const std::vector<signal_event>& events = input;
    std::vector<found_block> found = find_blocks(input, n, rate, 1);
    size_t periods_seen = static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                            [](const signal_event& e) { return e.kind == event_kind::period; }));
    // A click or a stretch of hiss is no block.
    if (periods_seen < MIN_BLOCK_PERIODS) return result;
    // Noise, music or speech: no block however the reading goes. Below 44.1 kHz even a tape's
    // periods do not keep their length, and the rate is the cause told.
    if (rate >= 44100 && !has_steady_run(events)) {
        result.sound = true;
        return result;
    }
    result.starts_with_booster = !found.empty() && found[0].block.page > 0 && found[0].block.variant == block_variant::booster;

    // What should load: the TAP's programs, or those the file carries as far as they are read.
    std::vector<oric::TapProgram> programs;
    for (size_t i = first_number; i < options.programs.size() && i - first_number < found.size(); ++i)
        programs.push_back(options.programs[i]);
    std::vector<oric::TapProgram> expected = programs;
    if (options.programs.empty())
        for (const found_block& f : found) {
            if (!f.program_read) break;
            expected.push_back(carried_program(f.block));
        }

    result.periods = fast_periods(events);
    double stretch = median_stretch(result.periods);
    result.grid = grid_of(events, rate);
    timing_view view = view_of(result.periods, stretch, result.grid.snapped(rate));
    // As the Oric hears it, the speed asked for included.
    timing_view heard = view;
    heard.stretch = (1 + view.stretch) / options.speed - 1;
    // Few sample values at a low level: quantised. The converter's own three levels at full scale are not.
    const size_t values = distinct_values(samples);
    const bool quantised = values > 1 && values <= QUANTISED_VALUES && file.peak < QUANTISED_PEAK;
    std::string cause = cause_of(heard, rate, options.speed, quantised ? values : 0);

    // Every block, on every ROM asked for; the first failure of each block is the one told. With
    // the real ROMs the whole session has decided already.
    const size_t judged = std::max(found.size(), programs.size());
    std::vector<decided_rom> decided;
    if (file.sessions) {
        auto slice = [&](const auto& all) {
            using item = typename std::decay_t<decltype(all)>::value_type;
            std::vector<item> part;
            for (size_t i = first_number; i < first_number + judged; ++i) part.push_back(i < all.size() ? all[i] : item());
            return part;
        };
        for (const rom_session& s : *file.sessions)
            decided.push_back({s.rom, s.phases, slice(s.outcome), slice(s.failed_at), slice(s.loaded), slice(s.never_asked)});
        // A block the session does not know of did not load.
        for (decided_rom& d : decided)
            for (size_t i = 0; i < judged; ++i)
                if (first_number + i >= (*file.sessions)[0].outcome.size()) d.outcome[i] = block_outcome{false, true, true, "not loaded", -1};
    }
    judgement j = judge(tape, input, options.speed, programs, expected, options, roms, judged, false, false,
                        file.sessions ? &decided : nullptr);
    const std::vector<found_block>& played = j.played;
    const std::vector<block_outcome>& outcome = j.outcome;
    const std::vector<std::string>& which = j.which;
    const std::vector<nearest_limit>& nearest = j.nearest;
    const size_t blocks = outcome.size();

    bool failed = false;
    auto time_of = [&](size_t sample) { return static_cast<double>(sample + offset) / rate; };
    for (size_t i = 0; i < blocks; ++i) {
        const decoded_block& b = i < found.size() ? found[i].block : decoded_block();
        block_finding bf;
        bool whole = i < found.size() && found[i].program_read;
        size_t number = first_number + i + 1;
        bf.number = number;
        bf.whole = whole;
        bf.named = whole || b.variant == block_variant::booster || b.page > 0;
        if (bf.named) bf.name = printable(b.rom_name);
        if (whole || b.data_sample > 0) {
            auto h = b.program_header();
            bf.header = true;
            bf.end = h[4] << 8 | h[5], bf.start = h[6] << 8 | h[7];
            bf.declared = bf.end - bf.start + 1;
            bf.machine_code = h[2] & 0x80;
            bf.autostart = h[3];
            bf.decoded = b.data.size();
        }
        bf.page = b.page;
        bf.booster = b.variant == block_variant::booster;
        bf.f16 = b.speed == rom_speed::f16;
        if (b.page > 0 && whole) bf.loader_difference = loader_difference(b);
        if (whole) {
            bf.load_seconds = static_cast<double>(b.end_sample - b.first_sample - b.trailing_silence) / rate;
            bf.from_seconds = time_of(b.first_sample);
        }

        const block_outcome& o = outcome[i];
        size_t block_end = i + 1 < found.size() ? found[i + 1].block.first_sample : n;
        // A difference from the converter's own output explains a failure at or after it; it fails nothing itself.
        const double damage_at = static_cast<double>(file.damage_sample) / rate;
        bool damaged = !file.damage.empty() && file.damage_sample >= offset + b.first_sample &&
                       file.damage_sample < offset + block_end &&
                       (o.seconds < 0 || static_cast<double>(file.damage_sample - offset) / rate <= o.seconds + DAMAGE_LEAD_SECONDS);
        bf.phases = j.phases[i];
        bool every = true, some = true;
        for (const phase_tally& t : bf.phases) {
            if (t.count() < t.tried) every = false;
            if (t.count() == 0) some = false;
        }
        const char* refused_page = b.page > 0 ? refused_page_reason(b.page) : nullptr;
        if (!failed && !bf.phases.empty() && !every && some && !damaged && !refused_page) {
            // It loads at some start phases: the tape's start against the processor decides.
            bf.verdict = verdict_kind::may_fail;
            bf.program = program_label(number, b, options.programs);
            bf.emulated_on = which[i];
            bf.emulated_failure = o.failure;
            result.all_load = false;
            result.blocks.push_back(std::move(bf));
            continue;
        }
        if (failed || !o.reached) {
            bf.verdict = verdict_kind::not_reached;
            result.all_load = false;
            result.blocks.push_back(std::move(bf));
            continue;
        }
        // The stand-in ROM does not write where the real ones do: a page no Oric can run the loader
        // in fails whatever the emulation says.
        if (o.loads && !refused_page) {
            if (i < nearest.size() && nearest[i].marginal() && roms.v10.empty()) {
                bf.verdict = verdict_kind::only_just;
                bf.nearest_us = nearest[i].distance;
            }
            result.blocks.push_back(std::move(bf));
            continue;
        }
        result.all_load = false;
        failed = true;
        bf.verdict = verdict_kind::fails;
        // Where and what, in plain words: the damage itself, the ROM's misreading, the loader's.
        bf.program = program_label(number, b, options.programs);
        double at = time_of(static_cast<size_t>(std::max(0.0, o.seconds) * rate));
        std::string what;
        misread m;
        cause_kind kind = cause_kind::emulated;
        std::string never_asked;
        for (const decided_rom& d : decided)
            if (never_asked.empty() && i < d.never_asked.size()) never_asked = d.never_asked[i];
        if (!never_asked.empty() && !refused_page && !damaged) {
            kind = cause_kind::never_asked;
            at = time_of(b.first_sample);
            what = never_asked;
        } else if (refused_page) {
            kind = cause_kind::refused_page;
            at = time_of(b.first_sample);
            what = "the loader runs in page " + hex2(b.page) + ", where no Oric can run it: " + refused_page +
                   " (convert again with another page)";
        } else if (bf.header && bf.page > 0 && bf.start <= (bf.page << 8 | 0xFF) && bf.end >= bf.page << 8) {
            kind = cause_kind::loader_overwritten;
            what = "the program (" + hex4(bf.start) + " to " + hex4(bf.end) + ") loads over page " + hex2(bf.page) +
                   ", where the loader runs, and overwrites it: convert again with no -r option (the converter "
                   "then picks a page the program leaves free) or with -r and a page outside " + hex4(bf.start) + " to " +
                   hex4(bf.end);
        } else if (damaged) {
            at = damage_at;
            bool ends = file.damage.rfind("the file ends", 0) == 0;
            kind = ends ? cause_kind::file_ends : cause_kind::damaged;
            what = ends ? "the file ends before the block does" : "the file is damaged here (" + file.damage + ")";
        } else if (i < played.size() && !played[i].stage_read) {
            kind = cause_kind::rom_misread;
            at = time_of(played[i].error_sample);
            what = "the ROM misreads its first loader stage: " + played[i].error;
            if (!cause.empty()) what += ": " + cause;
        } else if (i < played.size() && first_misread(events, played[i].fast_start, block_end, stretch, options.speed, m)) {
            kind = cause_kind::loader_misread;
            at = time_of(m.sample);
            what = "the loader read " + a_class(m.read) + " where " + a_class(m.sent) + " was sent";
            if (!cause.empty()) what += ": " + cause;
        } else if (i < nearest.size() && nearest[i].marginal()) {
            kind = cause_kind::phase;
            what = "the loader goes wrong when the tape starts a little later: periods lie as near as " +
                   format("%.1f us", nearest[i].distance) + " to its limits (" + format("%.1f us", nearest[i].us) + " at " +
                   seconds_text(time_of(nearest[i].sample)) + ", between " +
                   a_class(std::min(nearest[i].read, nearest[i].other)) + " and " +
                   a_class(std::max(nearest[i].read, nearest[i].other)) +
                   ") and read either way depending on where the processor is when their edges come";
            if (!cause.empty()) what += ": " + cause;
        } else if (i < played.size() && played[i].error.find("the file ends") == 0) {
            kind = cause_kind::file_ends;
            at = time_of(played[i].error_sample);
            what = "the file ends before the block does";
        } else if (size_t p = o.failure.find("handover: program "); p != std::string::npos && !options.programs.empty()) {
            kind = cause_kind::wrong_program;
            size_t end = o.failure.find(" at PC=", p);
            what = "what loaded is not the TAP's program (" +
                   o.failure.substr(p + 18, end == std::string::npos ? std::string::npos : end - p - 18) + ")";
        } else {
            what = o.failure;
        }
        // A reading or a load that breaks off where the recording does: the file ends.
        const double end_seconds = static_cast<double>(file.samples) / rate;
        if (kind != cause_kind::refused_page && offset + n >= file.samples && at >= end_seconds - ENDS_WITHIN_SECONDS) {
            kind = cause_kind::file_ends;
            at = end_seconds;
            what = "the file ends before the block does";
        }
        bf.cause = kind;
        bf.at_seconds = at;
        bf.what = what;
        if (o.emulated && !o.failure.empty()) {
            bf.emulated_on = which[i];
            bf.emulated_failure = o.failure;
        }
        result.blocks.push_back(std::move(bf));
    }

    const bool sure_here = roms.v10.empty() && std::none_of(nearest.begin(), nearest.end(), [](const nearest_limit& l) {
        return l.marginal();
    });
    result.unsure = result.all_load && blocks > 0 && options.margins && !roms.v10.empty() ? false : !sure_here;
    if (result.all_load && blocks > 0 && options.margins && (sure_here || !roms.v10.empty())) {
        stretch_play play{samples, rate, file.peak, tape, wave ? &*wave : nullptr, input, played, programs, expected, blocks};
        result.found_margins = find_margins(play, options, roms, so_far);
        result.margins = true;
    }
    return result;
}
