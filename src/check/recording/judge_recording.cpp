// Judging a whole recording: read in passes, never held whole (the channel that reads best, its
// level and its exact reading, the session on the real ROMs, its stretches, judged as they
// come), then what the whole says (level, timing, margins, the result).
#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/channel_choice.h"
#include "audio/recording.h"
#include "check/judging/unplaced_loads.h"
#include "check/recording/channel_reading.h"
#include "check/recording/check_report.h"
#include "check/recording/judge_stretch.h"
#include "check/recording/reach_verdicts.h"
#include "check/recording/session_play.h"
#include "check/recording/stretch_cutter.h"
#include "check/recording/stretch_pipeline.h"
#include "check/tape_reading/own_format_reading.h"
#include "check/tape_reading/signal_level.h"

namespace {

// Peak level under which the Oric's input may not switch reliably.
constexpr double VERY_LOW_DBFS = -30;
// Below this peak a file without a block holds nothing played: a muted input, a player stopped.
constexpr double SILENT_DBFS = -60;
// A difference this near a verdict's own time is the one it tells.
constexpr double TOLD_WITHIN_SECONDS = 0.01;

// What a file below 8000 Hz needs of its player, as measured: castool's 4800 Hz square waves of
// the corpus through sox's resampler to 48 kHz (its default, which filters) put the fast format's
// 1s, 2400 Hz and so half the file's rate, at the edge of the band: the periods spread over 370
// to 680 us, the 1s and the 0s across the ROM's limits; none of them loads, on the bench or in the
// checker (`sox F.wav -r 48000`).
std::string low_rate_words(int rate) {
    return "At " + std::to_string(rate) + " Hz, the file is judged as a player that holds each sample plays it:\n"
           "  a square wave written at such a rate loads only so. A player that resamples it with a filter (a\n"
           "  sound card's driver, a phone, sox) takes the fast format's 2400 Hz, half of 4800 Hz, to the edge of\n"
           "  its band: its periods spread into the ROM's limits and pulses are lost, and the tape does not load.\n"
           "  For any player, convert the TAP with brisktone.";
}

level_finding level_of(const level_meter& meter) {
    signal_level level = meter.level();
    level_finding l;
    l.peak_dbfs = std::max(peak_dbfs(level), -99.0);
    const bool square_wave = meter.values() <= SQUARE_WAVE_VALUES;
    l.clipped_runs = square_wave ? 0 : level.clipped_runs;
    l.longest_run = square_wave ? 0 : level.longest_run;
    l.very_low = peak_dbfs(level) < VERY_LOW_DBFS;
    l.values = meter.values();
    return l;
}

// The ROMs judged; false, with the error noted, when the real ROMs' images cannot be read.
bool take_roms(findings& f, const check_options& options, oric_roms& roms) {
    if (options.rom_10) f.roms.push_back("ROM 1.0");
    if (options.rom_11) f.roms.push_back("ROM 1.1");
    f.real_roms = !options.roms_dir.empty();
    if (options.roms_dir.empty()) return true;
    std::string error;
    if (load_roms(options.roms_dir, roms, error)) return true;
    f.roms_error = error;
    return false;
}

// The first pass, where there are several channels: the one that reads best.
int choose_channel(findings& f, sample_source& source) {
    if (source.channels() <= 1) return 0;
    channel_judge judge(source.channels(), source.rate());
    std::vector<float> frames(CHUNK_FRAMES * static_cast<size_t>(source.channels()));
    source.restart();
    for (size_t n; (n = source.read(frames.data(), CHUNK_FRAMES)) > 0;) judge.add(frames.data(), n);
    const channel_choice choice = judge.choice();
    f.channel = choice.channel;
    f.identical_channels = choice.identical;
    return choice.channel;
}

// The next pass: the channel's length, level and peak, and its sample-exact reading. A file in
// the converter's own format is read sample-exact as well: a single damaged sample shows there,
// where it is, even when the Oric's view would not notice it at once.
float measure_channel(findings& f, sample_source& source, int channel, recording_context& file) {
    level_meter meter;
    // A copy turned upside down is the converter's own file all the same: its high and low swapped.
    own_format_reading upright(source.rate()), inverted(source.rate());
    std::vector<float> negated;
    size_t n = 0;
    read_channel(source, channel, [&](const float* x, size_t count) {
        meter.add(x, count);
        upright.add(x, count);
        negated.assign(x, x + count);
        for (float& v : negated) v = -v;
        inverted.add(negated.data(), count);
        n += count;
    });
    upright.finish();
    inverted.finish();
    const bool turned = inverted.own() && !upright.difference().empty() &&
                        (inverted.difference().empty() || inverted.difference_sample() > upright.difference_sample());
    const own_format_reading& exact = turned ? inverted : upright;
    f.samples = n;
    f.level = level_of(meter);
    file.samples = file.damage_sample = n;
    if (exact.own() && !exact.difference().empty()) {
        file.damage = exact.difference();
        file.damage_sample = exact.difference_sample();
        f.exact_difference = exact.difference();
        f.exact_at_seconds = static_cast<double>(exact.difference_sample()) / source.rate();
    }
    return meter.level().peak;
}

// What the stretches judged say together.
struct stretches_judged {
    std::vector<stretch_result> results;
    period_tally tally;
    margin_range found;         // the margins every stretch leaves
    grid_count grid;
    bool all_load = false;
    bool margins = true;        // every stretch found its margins
    bool unsure = false;        // some stretch loads only by the luck of the phase
};

// The last pass: stretches between long silences are judged as they are read, several at once,
// so that what is held grows with the bound and the longest of them, not with the recording. Each
// is judged on its own, whatever came before it, so that the report is the same for any number of
// threads; a booster block joins the stretch before it, which waits for that reason.
stretches_judged judge_stretches(findings& f, sample_source& source, int channel, const recording_context& file) {
    stretch_pipeline pipeline(file, HELD_SAMPLES);
    for_each_stretch(source, channel, file.peak, [&](std::vector<float>&& part, size_t from) { pipeline.add(std::move(part), from); });
    pipeline.finish();
    stretches_judged j;
    j.results = std::move(pipeline.results());
    j.tally = pipeline.tally();
    f.sound_only = f.sound_only || pipeline.sound();
    f.highs_cut = f.highs_cut || pipeline.highs_cut();
    const check_options& options = file.options;
    const double seconds = static_cast<double>(file.samples) / file.rate;
    if (options.progress && pipeline.told() < file.samples) options.progress(seconds, seconds, pipeline.blocks());
    for (const stretch_result& r : j.results)
        if (r.margins) j.found.narrow(r.found_margins);
    j.all_load = !j.results.empty();
    for (stretch_result& r : j.results) {
        j.all_load = j.all_load && r.all_load;
        j.grid.add(r.grid);
        j.margins = j.margins && r.margins;
        j.unsure = j.unsure || r.unsure;
        for (block_finding& b : r.blocks) f.blocks.push_back(std::move(b));
    }
    f.sound_only = f.sound_only && j.results.empty();
    // A tape signal that lost its short pulses is no mere sound: it is said as what it is.
    f.highs_cut = f.highs_cut && f.sound_only;
    f.sound_only = f.sound_only && !f.highs_cut;
    j.results.clear();
    return j;
}

// A difference that a verdict names as its cause is told there, not again.
void drop_told_difference(findings& f) {
    for (const block_finding& b : f.blocks)
        if ((b.cause == cause_kind::damaged || b.cause == cause_kind::file_ends) &&
            std::fabs(b.at_seconds - f.exact_at_seconds) <= TOLD_WITHIN_SECONDS)
            f.exact_difference.clear();
}

// Without the real ROMs: the phases at which every block loaded, and what only a running ROM shows.
void note_stand_in(findings& f) {
    for (const block_finding& b : f.blocks)
        for (const phase_tally& t : b.phases) {
            auto same = std::find_if(f.phases.begin(), f.phases.end(), [&](const phase_tally& p) { return p.rom == t.rom; });
            if (same == f.phases.end()) f.phases.push_back(t);
            else same->loaded &= t.loaded;
        }
    // Whether a BASIC program asks for the programs after it is the running ROM's to show.
    for (size_t i = 0; i + 1 < f.blocks.size(); ++i)
        if (f.blocks[i].header && !f.blocks[i].machine_code) f.basic_asks_unseen = true;
}

// The timing of the periods, the margins the stretches leave, and the player's speed against them.
void note_timing(findings& f, const stretches_judged& j, int rate, const check_options& options) {
    const double stretch = j.tally.median_stretch();
    const timing_view view = j.tally.view(stretch, j.grid.snapped(rate));
    f.timing = j.tally.timing(view, rate, options.speed);
    f.margins.around_speed = options.speed;
    f.margins.searched = options.margins;
    if (j.all_load && j.unsure) {
        f.margins.state = margin_finding::unsure;
    } else if (j.all_load && j.margins) {
        f.margins.state = margin_finding::found;
        f.margins.slow = j.found.slow, f.margins.fast = j.found.fast;
        f.margins.bottom = j.found.bottom, f.margins.top = j.found.top;
    }
    if (view.shifted && rate >= 44100) {
        // A file that loads: how far its own player's speed lies beyond the margins left. One that
        // does not: the speed the Oric hears, the speed asked included, as its verdicts say.
        const double heard = (1 + view.stretch) / options.speed - 1;
        const double fast = speed_of(view.stretch);
        // Said only where the margins are narrow: a file that loads with room both ways loads, however fast its player.
        if (j.all_load && j.margins && std::fabs(view.stretch) >= 0.003 && !f.margins.wide()) {
            if (-fast > j.found.slow) f.player_off = fast + j.found.slow;
            if (fast > j.found.fast) f.player_off = fast - j.found.fast;
        } else if (!j.all_load && std::fabs(heard) >= 0.003) {
            f.player_off = speed_of(heard);
        }
    }
    f.all_load = j.all_load;
}

// Without a block, what the file holds instead: nothing, or sound. A mains hum's slow swings are
// silences to the stretches, which judge none of it; below 44.1 kHz a tape's periods may not keep
// their length, so nothing is said of them.
void name_what_holds_no_block(findings& f, int rate) {
    if (!f.blocks.empty() || f.highs_cut) return;
    f.silent = f.level.peak_dbfs < SILENT_DBFS;
    if (f.silent) f.exact_difference.clear();  // no tape to differ from the converter's
    f.sound_only = !f.silent && (f.sound_only || rate >= 44100);
}

void judge_into(findings& f, sample_source& source, const check_options& options) {
    const int rate = source.rate();
    f.rate = rate;
    oric_roms roms;
    if (!take_roms(f, options, roms)) return;
    const int channel = choose_channel(f, source);
    recording_context file{rate, options, roms, "", 0, 0, 0};
    file.peak = measure_channel(f, source, channel, file);
    std::vector<rom_session> sessions;
    if (!roms.v10.empty()) {
        sessions = play_sessions(f, source, channel, file.peak, roms, options);
        file.sessions = &sessions;
    }
    const stretches_judged judged = judge_stretches(f, source, channel, file);
    drop_told_difference(f);
    if (sessions.empty()) note_stand_in(f);
    note_timing(f, judged, rate, options);
    take_unplaced_loads(f, sessions);
    name_what_holds_no_block(f, rate);
    if (rate < HELD_BELOW_RATE) f.low_rate = low_rate_words(rate);
    if (sessions.empty()) judge_reach(f, options);
}

}  // namespace

findings judge_samples(const std::string& name, const std::vector<float>& samples, int rate, const check_options& options) {
    findings f;
    f.name = name;
    // Samples handed over by a page, not read by the file reader: the same rates are audio.
    if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
        f.error = "sample rate of " + std::to_string(rate) + " Hz";
        return f;
    }
    memory_source source(samples, rate);
    judge_into(f, source, options);
    return f;
}

findings judge_recording(const std::string& name, const recording& r, const check_options& options) {
    findings f;
    f.name = name;
    f.from_file = true;
    f.format = r.format;
    f.channels = r.channels;
    f.channel = r.channel;
    f.identical_channels = r.identical_channels;
    f.cut_short = r.cut_short;
    memory_source source(r.samples, r.rate);
    judge_into(f, source, options);
    return f;
}

findings judge_source(const std::string& name, sample_source& source, const std::string& format, bool cut_short,
                      const check_options& options) {
    findings f;
    f.name = name;
    f.from_file = true;
    f.format = format;
    f.channels = source.channels();
    f.cut_short = cut_short;
    judge_into(f, source, options);
    return f;
}

check_status status_of(const findings& f) {
    if (!f.error.empty() || !f.roms_error.empty()) return CHECK_UNREADABLE;
    return f.sure() ? CHECK_LOADS : CHECK_FAILS;
}
