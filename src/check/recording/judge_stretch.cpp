#include "check/recording/judge_stretch.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

#include "audio/recording.h"
#include "check/findings/report_words.h"
#include "check/judging/block_judgement.h"
#include "check/judging/class_limits.h"
#include "check/judging/loader_identity.h"
#include "check/judging/rom_program_judgement.h"
#include "check/margins/rom_format_margins.h"
#include "check/recording/failure_cause.h"
#include "check/recording/highs_cut.h"
#include "check/recording/stretch_cutter.h"
#include "check/recording/stretch_programs.h"
#include "check/session/reach_without_roms.h"
#include "check/tape_reading/signal_level.h"
#include "loader/refused_pages.h"

namespace {

// A peak under this (-20 dBFS) with few sample values is a quantised signal.
constexpr float QUANTISED_PEAK = 0.1f;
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

// A stretch as the Oric's input comparator hands it on: what the file carries, read at its own
// speed. With margins to search the wave is rebuilt once for every hysteresis they try.
struct stretch_reading {
    std::optional<oric::RebuiltWave> wave;
    oric::TapeEdges tape;
    std::vector<signal_event> input;  // the periods as the input hands them on; the timing's too
    std::vector<found_block> found;
    std::vector<program_reading> rom;  // the programs in the ROM's own formats, after the blocks
};

// Reads the stretch; false when it holds no block: silence, a click, hiss, or sound that is no
// tape signal (result.sound).
bool read_stretch(const std::vector<float>& samples, const recording_context& file, stretch_reading& r, stretch_result& result) {
    if (digital_silence(samples)) return false;
    const check_options& options = file.options;
    const int rate = file.rate;
    input_model model{options.hysteresis, options.highpass_hz, options.speed};
    if (options.margins && !(options.highpass_hz > 0) && rate >= HELD_BELOW_RATE)
        r.wave.emplace(samples.data(), samples.size(), static_cast<uint32_t>(rate), file.peak);
    r.tape = r.wave ? r.wave->edges(options.hysteresis) : edges_of(samples, rate, file.peak, model);
    r.input = input_events(r.tape);
    stretch_programs read = programs_of_stretch(r.tape, r.input, options);
    if (!read.tape) {
        result.sound = read.sound;
        result.highs_cut = read.sound && highs_cut_away(samples, rate, r.input, file.peak, options);
        return false;
    }
    r.found = std::move(read.found);
    r.rom = std::move(read.rom);
    result.starts_with_booster = !r.found.empty() && r.found[0].block.page > 0 && r.found[0].block.variant == block_variant::booster;
    return true;
}

// What should load: the TAP's programs (programs), or those the file carries as far as they are read.
void programs_of(const std::vector<found_block>& found, size_t first_number, const check_options& options,
                 std::vector<oric::TapProgram>& programs, std::vector<oric::TapProgram>& expected) {
    for (size_t i = first_number; i < options.programs.size() && i - first_number < found.size(); ++i)
        programs.push_back(options.programs[i]);
    expected = programs;
    if (options.programs.empty())
        for (const found_block& f : found) {
            if (!f.program_read) break;
            expected.push_back(carried_program(f.block));
        }
}

// The periods' timing, and what it says of the way to the Oric as the Oric hears it, the speed
// asked for included.
std::string timing_cause(const std::vector<float>& samples, const recording_context& file, const std::vector<signal_event>& events,
                         stretch_result& result, double& stretch) {
    const int rate = file.rate;
    result.periods = fast_periods(events);
    stretch = median_stretch(result.periods);
    result.grid = grid_of(events, rate);
    timing_view view = view_of(result.periods, stretch, result.grid.snapped(rate));
    timing_view heard = view;
    heard.stretch = (1 + view.stretch) / file.options.speed - 1;
    // Few sample values at a low level: quantised. The converter's own three levels at full scale are not.
    const size_t values = distinct_values(samples);
    const bool quantised = values > 1 && values <= QUANTISED_VALUES && file.peak < QUANTISED_PEAK;
    return cause_of(heard, rate, file.options.speed, quantised ? values : 0, file.options.highpass_hz);
}

// With the real ROMs, each ROM's outcomes for the stretch's blocks, as the whole session decided
// them. The programs the emulated Oric alone loaded are matched with the blocks once every
// stretch is judged.
std::vector<decided_rom> decided_by_sessions(const recording_context& file, size_t first_number, size_t judged) {
    std::vector<decided_rom> decided;
    if (!file.sessions) return decided;
    const size_t placed = (*file.sessions)[0].placed;
    auto slice = [&](const auto& all) {
        using item = typename std::decay_t<decltype(all)>::value_type;
        std::vector<item> part;
        for (size_t i = first_number; i < first_number + judged; ++i) part.push_back(i < all.size() && i < placed ? all[i] : item());
        return part;
    };
    for (const rom_session& s : *file.sessions)
        decided.push_back({s.rom, s.phases, slice(s.outcome), slice(s.failed_at), slice(s.loaded), slice(s.never_asked), slice(s.typed_late)});
    // A block the session does not know of did not load.
    for (decided_rom& d : decided)
        for (size_t i = 0; i < judged; ++i)
            if (first_number + i >= placed) d.outcome[i] = block_outcome{false, true, true, "not loaded", -1};
    return decided;
}

// What block b (number, whole: its program read, its fast part from sample fast) says of itself.
block_finding describe_block(const decoded_block& b, bool whole, size_t fast, size_t number, const stretch_view& s) {
    block_finding bf;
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
        if (!bf.machine_code && whole) bf.cloads = basic_cloads(b.data, bf.start);
        if (!bf.machine_code && whole) bf.slow_cloads = basic_slow_cloads(b.data, bf.start);
        if (bf.machine_code && whole) bf.calls_rom_load = calls_rom_load(b.data);
    }
    bf.page = b.page;
    bf.booster = b.variant == block_variant::booster;
    bf.f16 = b.speed == rom_speed::f16;
    if (b.page > 0 && whole) bf.loader_difference = loader_difference(b);
    if (whole) {
        const oric::TapProgram p = carried_program(b);
        bf.read = {true, p.start, p.end, p.type, p.autorun, p.name, p.data, "the recording"};
    }
    // Where it lies, for the way each program is reached, whether or not its program was read.
    bf.from_seconds = s.time_of(b.first_sample);
    bf.fast_seconds = s.time_of(fast);
    if (whole) bf.load_seconds = static_cast<double>(b.end_sample - b.first_sample - b.trailing_silence) / s.file.rate;
    return bf;
}

// A difference from the converter's own output explains a failure at or after it; it fails nothing itself.
bool damaged_block(const stretch_view& s, const decoded_block& b, const block_outcome& o, size_t block_end) {
    const recording_context& file = s.file;
    return !file.damage.empty() && file.damage_sample >= s.offset + b.first_sample && file.damage_sample < s.offset + block_end &&
           (o.seconds < 0 || static_cast<double>(file.damage_sample - s.offset) / file.rate <= o.seconds + DAMAGE_LEAD_SECONDS);
}

// Without the ROMs, the bytes of whole block b (its fast part from fast, up to block_end) that
// the loader may read otherwise at some phase: from the first period within a class limit's
// band on, every byte, since a token misread puts the loader's reading out of step; all of them
// where that period comes before the data.
void doubt_marginal_bytes(const stretch_view& s, const decoded_block& b, size_t fast, size_t block_end, block_finding& bf) {
    const size_t first = first_marginal_period(s.events, fast, block_end, s.file.options.speed);
    if (first == NO_SAMPLE || bf.verdict == verdict_kind::loads || !bf.read.known) return;
    size_t k = 0;
    while (first >= b.data_sample && k + 1 < b.data_starts.size() && b.data_starts[k + 1] <= first) ++k;
    while (k > 0 && b.data_starts[k - 1] == b.data_starts[k]) --k;  // a run's bytes come from one token
    for (; k < b.data.size(); ++k)
        bf.doubtful.push_back({(bf.start + static_cast<int>(k)) & 0xFFFF,
                               "read after a period within a class limit's band, which the loader may read either way"});
}

// Judges block i of the stretch into result; failed: a block before it failed already.
void judge_block(const stretch_view& s, size_t i, size_t number, bool& failed, stretch_result& result) {
    const std::vector<found_block>& found = s.found;
    const check_options& options = s.file.options;
    const decoded_block& b = i < found.size() ? found[i].block : decoded_block();
    block_finding bf = describe_block(b, i < found.size() && found[i].program_read, i < found.size() ? found[i].fast_start : 0,
                                      number, s);
    const block_outcome& o = s.j.outcome[i];
    const size_t block_end = i + 1 < found.size() ? found[i + 1].block.first_sample : s.samples;
    const bool damaged = damaged_block(s, b, o, block_end);
    bf.phases = s.j.phases[i];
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
        bf.cause = cause_kind::phase;
        bf.at_seconds = o.seconds >= 0 ? s.time_of(static_cast<size_t>(o.seconds * s.file.rate)) : bf.from_seconds;
        bf.what = "it " + phases_text(bf.phases);
        bf.emulated_on = s.j.which[i];
        bf.emulated_failure = o.failure;
        if (o.failure.rfind(STAGE_AT_LIMIT, 0) == 0) {
            bf.cause = cause_kind::rom_misread;
            bf.what = stage_at_limit_words(o.failure.substr(std::string(STAGE_AT_LIMIT).size()), bf.at_seconds, s.cause) + "; it " +
                      phases_text(bf.phases);
            // The stand-in's reading, not its emulation, says so.
            bf.emulated_on.clear();
            bf.emulated_failure.clear();
        }
        result.all_load = false;
    } else if (failed || !o.reached) {
        bf.verdict = verdict_kind::not_reached;
        result.all_load = false;
    } else if (o.loads && !refused_page) {
        // The stand-in ROM does not write where the real ones do: a page no Oric can run the loader
        // in fails whatever the emulation says.
        if (i < s.j.nearest.size() && s.j.nearest[i].marginal() && s.file.roms.v10.empty()) {
            bf.verdict = verdict_kind::only_just;
            bf.nearest_us = s.j.nearest[i].distance;
        }
    } else {
        result.all_load = false;
        failed = true;
        bf.verdict = verdict_kind::fails;
        bf.program = program_label(number, b, options.programs);
        const told_cause c = failure_cause(s, i, b, bf, damaged, refused_page, block_end);
        bf.cause = c.kind;
        bf.at_seconds = c.at;
        bf.what = c.what;
        if (o.emulated && !o.failure.empty()) {
            bf.emulated_on = s.j.which[i];
            bf.emulated_failure = o.failure;
        }
    }
    if (i < found.size() && found[i].program_read && s.file.roms.v10.empty())
        doubt_marginal_bytes(s, b, found[i].fast_start, block_end, bf);
    result.blocks.push_back(std::move(bf));
}

// Judges the stretch's programs in the ROM's own formats, numbered from first_number + 1 and
// decided (with the real ROMs) from index at.
void judge_rom_programs(const std::vector<program_reading>& rom, const recording_context& file, size_t offset,
                        size_t first_number, size_t at, const std::vector<decided_rom>& decided, bool& failed,
                        stretch_result& result) {
    rom_program_context c;
    c.rate = file.rate;
    c.offset = offset;
    c.phases = std::clamp<size_t>(file.options.phases, 1, START_PHASES);
    c.rom_10 = file.options.rom_10;
    c.rom_11 = file.options.rom_11;
    c.decided = file.sessions ? &decided : nullptr;
    for (size_t k = 0; k < rom.size(); ++k) {
        // Each program of the ROM's formats is asked for by a CLOAD of its own: one that fails
        // before it does not keep it from loading.
        c.index = at + k;
        block_finding b = judge_rom_program(rom[k], first_number + k + 1, c);
        if (file.sessions && first_number + k < (*file.sessions)[0].placed) take_session_bytes(b, *file.sessions, first_number + k);
        if (b.verdict != verdict_kind::loads) result.all_load = false;
        failed = failed || b.verdict == verdict_kind::fails;
        result.blocks.push_back(std::move(b));
    }
}

}  // namespace

stretch_outline outline_stretch(const std::vector<float>& samples, const recording_context& file) {
    // The first steps of judge_stretch, to the blocks found.
    stretch_outline outline;
    if (digital_silence(samples)) return outline;
    const check_options& options = file.options;
    input_model model{options.hysteresis, options.highpass_hz, options.speed};
    const oric::TapeEdges edges = edges_of(samples, file.rate, file.peak, model);
    const std::vector<signal_event> events = input_events(edges);
    const stretch_programs read = programs_of_stretch(edges, events, options);
    outline.sound = read.sound;
    outline.highs_cut = read.sound && highs_cut_away(samples, file.rate, events, file.peak, options);
    if (!read.tape) return outline;
    const std::vector<found_block>& found = read.found;
    outline.starts_with_booster = !found.empty() && found[0].block.page > 0 && found[0].block.variant == block_variant::booster;
    outline.blocks = found.size() + read.rom.size();
    outline.open_rom = open_at_end(read.rom);
    return outline;
}

stretch_result judge_stretch(const std::vector<float>& samples, size_t offset, size_t first_number,
                             const recording_context& file, const margin_range& so_far) {
    const check_options& options = file.options;
    const oric_roms& roms = file.roms;
    stretch_result result;
    stretch_reading r;
    if (!read_stretch(samples, file, r, result)) return result;
    std::vector<oric::TapProgram> programs, expected;
    programs_of(r.found, first_number, options, programs, expected);
    double stretch = 0;
    std::string cause = timing_cause(samples, file, r.input, result, stretch);

    // Every block, on every ROM asked for; the first failure of each block is the one told. With
    // the real ROMs the whole session has decided already.
    const size_t judged = r.found.empty() ? 0 : std::max(r.found.size(), programs.size());
    const std::vector<decided_rom> decided = decided_by_sessions(file, first_number, judged + r.rom.size());
    judgement j;
    if (judged > 0)
        j = judge(r.tape, r.input, options.speed, programs, expected, options, roms, judged, false, false,
                  file.sessions ? &decided : nullptr);
    const size_t blocks = j.outcome.size();
    const stretch_view view{file, offset, samples.size(), r.input, r.found, j, decided, stretch, std::move(cause)};
    bool failed = false;
    for (size_t i = 0; i < blocks; ++i) judge_block(view, i, first_number + i + 1, failed, result);
    judge_rom_programs(r.rom, file, offset, first_number + blocks, blocks, decided, failed, result);

    const std::vector<nearest_limit>& nearest = j.nearest;
    const bool sure_here = roms.v10.empty() && std::none_of(nearest.begin(), nearest.end(), [](const nearest_limit& l) {
        return l.marginal();
    });
    result.unsure = blocks == 0 || (result.all_load && options.margins && !roms.v10.empty()) ? false : !sure_here;
    if (result.all_load && blocks > 0 && r.rom.empty() && options.margins && (sure_here || !roms.v10.empty())) {
        stretch_play play{samples, file.rate, file.peak, r.tape, r.wave ? &*r.wave : nullptr, r.input, j.played, programs, expected, blocks};
        result.found_margins = find_margins(play, options, roms, so_far);
        result.margins = true;
    } else if (result.all_load && blocks == 0 && !r.rom.empty() && options.margins) {
        // Programs in the ROM's own formats alone: their margins are those their reading keeps.
        result.found_margins = rom_format_margins(samples, file.rate, file.peak, r.wave ? &*r.wave : nullptr, r.rom, options);
        result.margins = true;
        result.unsure = false;
    }
    return result;
}
