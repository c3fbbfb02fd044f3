#include "check/check_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <tuple>

#include "check/emulated_load.h"
#include "check/margin_search.h"
#include "check/period_classes.h"
#include "check/pulse_events.h"
#include "check/signal_level.h"
#include "check/wav_decoder.h"
#include "loader/loader_image.h"
#include "loader/refused_pages.h"

namespace {

// Peak level under which the Oric's input may not switch reliably.
constexpr double VERY_LOW_DBFS = -30;
// Periods that scatter this much around their class come from smearing, not from a speed error.
constexpr double SMEARED_SPREAD = 0.04;
// The margins are searched this far, to this resolution.
constexpr double MARGIN_SPEED_BOUND = 0.15;
constexpr double MARGIN_SPEED_STEP = 0.001;
constexpr double MARGIN_HYSTERESIS_BOUND = 0.95;
constexpr double MARGIN_HYSTERESIS_STEP = 0.01;
// A silence this long lies between two blocks (a block closes with 0.34 s of it).
constexpr double CUT_SILENCE_SECONDS = 0.25;
// A stretch whose samples span less than this fraction of the peak is silence.
constexpr float QUIET_RANGE = 0.25f;
// Fewer periods than this make no block (a block has thousands).
constexpr size_t MIN_BLOCK_PERIODS = 200;
// How near a class limit a period must come, in microseconds, before the processor's phase at its
// edge may decide its reading (measured on the loader: 2.2 us from it a period reads either way,
// 2.3 us from it always the same); and how many more phases such a recording is played at.
constexpr double JITTER_US = 3;
constexpr int PHASES = 7;

std::string format(const char* f, double a) {
    char text[64];
    std::snprintf(text, sizeof text, f, a);
    return text;
}

std::string hex2(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", v & 0xFF);
    return text;
}

std::string hex4(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", v & 0xFFFF);
    return text;
}

std::string seconds(size_t sample, int rate) { return format("%.3f s", static_cast<double>(sample) / rate); }

std::string percent(double fraction) { return format("%.1f%%", std::fabs(fraction) * 100); }

// Player speed as a user says it: periods longer than written mean a slow player.
std::string player_speed(double stretch) {
    if (std::fabs(stretch) < 0.0005) return "at the right speed";
    return percent(stretch) + (stretch > 0 ? " slow" : " fast");
}

// A loader piece as read, and the converter's own.
struct piece_check {
    const char* name;
    const std::vector<unsigned char>* got;
    const unsigned char* expected;
    size_t size;
};

// The first loader piece that differs from the converter's pieces as they stand.
std::string first_loader_difference(const decoded_block& b) {
    std::vector<piece_check> pieces;
    if (b.variant == block_variant::full) {
        pieces.push_back({"first stage", &b.first_stage, loader_oric, sizeof loader_oric});
        pieces.push_back({"area 0", &b.area_0, loader_common_area_0, sizeof loader_common_area_0});
        pieces.push_back({"area 0a", &b.area_0a, loader_common_area_0a, sizeof loader_common_area_0a});
    } else {
        pieces.push_back({"first stage", &b.first_stage, loader_common_area_1bis, sizeof loader_common_area_1bis});
    }
    pieces.push_back({"area 2", &b.area_2, loader_common_area_2, sizeof loader_common_area_2});
    pieces.push_back({"area 0b", &b.area_0b, loader_common_area_0b, sizeof loader_common_area_0b});
    pieces.push_back({"area 3", &b.area_3, loader_common_area_3, sizeof loader_common_area_3});
    pieces.push_back({"area 4", &b.area_4, loader_common_area_4, sizeof loader_common_area_4});
    pieces.push_back({"closing area 0a", &b.closing_0a, loader_common_area_0a, sizeof loader_common_area_0a});
    for (const piece_check& p : pieces) {
        if (p.got->size() != p.size) return std::string("loader ") + p.name + " has the wrong length";
        for (size_t i = 0; i < p.size; ++i)
            if ((*p.got)[i] != p.expected[i])
                return std::string("loader ") + p.name + " byte " + std::to_string(i) + " reads " +
                       hex2((*p.got)[i]) + ", expected " + hex2(p.expected[i]);
    }
    return "";
}

// The first loader piece that is not the converter's own, patched for the block's page.
std::string loader_difference(const decoded_block& b) {
    patch_loader(b.page);
    std::string difference = first_loader_difference(b);
    patch_loader(1);  // the pieces as stored, for any conversion in the same process
    return difference;
}

// A name as read off the tape, each byte that is no printable character shown as '?'; 0 bytes left out.
template <typename Bytes>
std::string printable(const Bytes& bytes) {
    std::string name;
    for (unsigned char c : bytes)
        if (c) name += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    return name;
}

std::string block_name(const decoded_block& b) { return "\"" + printable(b.rom_name) + "\""; }

// One measured period: how long it was written (in samples) and how long it lasted.
struct period_sample {
    int8_t written;
    float us;
};

// The fast-format periods of events, each given the whole number of samples it was written with,
// on the recording's own time scale (the shortest common period is a 3).
std::vector<period_sample> fast_periods(const std::vector<signal_event>& events) {
    std::vector<float> us;
    for (const signal_event& e : events)
        if (e.kind == event_kind::period && !e.open && e.micros > 0 && e.micros < 260) us.push_back(static_cast<float>(e.micros));
    std::vector<period_sample> out;
    if (us.empty()) return out;
    std::vector<float> sorted = us;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 10), sorted.end());
    double sample = sorted[sorted.size() / 10] / 3.0;
    sorted = std::vector<float>();
    out.reserve(us.size());
    for (float u : us) {
        long n = std::lround(u / sample);
        if (n >= 3 && n <= 9) out.push_back({static_cast<int8_t>(n), u});
    }
    return out;
}

// How much longer than written the periods typically last (a slow player makes them longer).
double median_stretch(const std::vector<period_sample>& periods) {
    if (periods.empty()) return 0;
    std::vector<float> ratios;
    ratios.reserve(periods.size());
    for (const period_sample& p : periods) ratios.push_back(static_cast<float>(p.us / (p.written * SAMPLE_US)));
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2] - 1;
}

void timing_report(const std::vector<period_sample>& periods, double stretch, bool shifted, int rate, std::ostream& out) {
    if (periods.empty()) return;
    out << "  Fast-format periods against the loader's classes:\n";
    out << "    written      its class       measured: shortest  typical  longest    count  in another class\n";
    for (int n = 3; n <= 9; ++n) {
        std::vector<double> us;
        int outside = 0;
        for (const period_sample& p : periods)
            if (p.written == n) {
                us.push_back(p.us);
                if (fast_class_of(p.us) != n) ++outside;
            }
        if (us.empty()) continue;
        std::sort(us.begin(), us.end());
        std::string window = n == 3 ? format("up to %.0f us", fast_class_high_us(n) - 0.5)
                                    : format("%.0f", fast_class_low_us(n) + 0.5) + format(" to %.0f us", fast_class_high_us(n) - 0.5);
        char line[160];
        std::snprintf(line, sizeof line, "    %d (%3.0f us)  %-15s %17.0f %8.0f %8.0f %8zu  %zu\n", n, n * SAMPLE_US,
                      window.c_str(), us.front(), us[us.size() / 2], us.back(), us.size(), static_cast<size_t>(outside));
        out << line;
    }
    out << "  How far the periods are off what was written:\n";
    const int bins = 8;
    std::vector<size_t> count(2 * bins + 1);
    for (const period_sample& p : periods) {
        long bin = std::lround((p.us / (p.written * SAMPLE_US) - 1) * 100);
        count[static_cast<size_t>(std::clamp(bin, -static_cast<long>(bins), static_cast<long>(bins)) + bins)]++;
    }
    size_t top = *std::max_element(count.begin(), count.end());
    for (int i = 0; i <= 2 * bins; ++i) {
        if (count[static_cast<size_t>(i)] == 0) continue;
        int pct = i - bins;
        std::string label = (pct == -bins ? "<=" : pct == bins ? ">=" : "  ") + format("%+3.0f%%", pct);
        size_t bar = (count[static_cast<size_t>(i)] * 40 + top - 1) / top;
        out << "    " << label << " " << std::string(bar, '#') << " " << count[static_cast<size_t>(i)] << "\n";
    }
    if (rate < 44100) out << "  At " << rate << " Hz the periods cannot keep their timing: no speed is measured.\n";
    else if (!shifted) out << "  The periods are spread around their classes, not shifted together: no speed is measured.\n";
    else out << "  The player runs " << player_speed(stretch) << ".\n";
}

// The samples as the converter's own 8-bit file holds them, when every one is such a value.
bool own_format_bytes(const std::vector<float>& samples, int rate, std::vector<unsigned char>& bytes) {
    if (rate != 44100 || samples.empty()) return false;
    size_t own = static_cast<size_t>(std::count_if(samples.begin(), samples.end(),
                                                   [](float x) { return x == -0.625f || x == 0.0f || x == 0.625f; }));
    if (own * 1000 < samples.size() * 999) return false;
    bytes.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        long v = std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 128.0f) + 128;
        bytes[i] = static_cast<unsigned char>(std::clamp(v, 0L, 255L));
    }
    return true;
}

void level_report(const std::vector<float>& samples, std::ostream& out) {
    signal_level level = measure_level(samples);
    out << "  Level: peak " << format("%.1f dBFS", std::max(peak_dbfs(level), -99.0));
    if (level.clipped_runs == 0) {
        out << ", not clipped.\n";
    } else {
        out << ", clipped: " << level.clipped_runs << " runs of samples at full scale, the longest "
            << level.longest_run << " samples.\n";
        out << "  The signal is clipped: lower the player's volume (or the recording level), and switch off any\n"
               "  loudness, bass boost or other sound effect.\n";
    }
    if (peak_dbfs(level) < VERY_LOW_DBFS)
        out << "  The level is very low: raise the player's volume (or the recording level).\n";
}

// How the periods of a block's fast part compare with what was sent: the first one the loader
// classes otherwise, as the sample where it starts, the class sent and the class read.
struct misread {
    size_t sample = 0;
    int sent = 0, read = 0;
};

bool first_misread(const std::vector<signal_event>& events, size_t from, size_t to, double stretch, double speed, misread& m) {
    for (const signal_event& e : events) {
        if (e.start < from || e.kind != event_kind::period || e.open || e.micros <= 0) continue;
        if (e.start >= to) break;
        long sent = std::lround(e.micros / (SAMPLE_US * (1 + stretch)));
        if (sent < 3 || sent > 9) continue;
        int read = fast_class_of(e.micros / speed);
        if (read != sent) {
            m = {e.start, static_cast<int>(sent), read};
            return true;
        }
    }
    return false;
}

// What the periods say of the way from the file to the Oric, in words a user can act on.
struct timing_view {
    double stretch = 0;  // periods longer than written by this fraction (a slow player)
    double spread = 0;   // how far they scatter around that, as a fraction
    bool shifted = false;  // all moved together: a speed error
};

timing_view view_of(const std::vector<period_sample>& periods, double stretch) {
    timing_view v;
    v.stretch = stretch;
    std::vector<double> off;
    for (const period_sample& p : periods) off.push_back(std::fabs(p.us / (p.written * SAMPLE_US) - 1 - stretch));
    if (!off.empty()) {
        size_t k = off.size() * 95 / 100;
        std::nth_element(off.begin(), off.begin() + static_cast<long>(k), off.end());
        v.spread = off[k];
    }
    v.shifted = v.spread < SMEARED_SPREAD;
    return v;
}

std::string cause_of(const timing_view& v, int rate) {
    if (rate < 44100)
        return "the file's sample rate, " + std::to_string(rate) +
               " Hz, is below 44.1 kHz and too coarse for the pulses: play a 44.1 kHz file";
    if (!v.shifted)
        return "the periods are spread around their classes (by up to " + percent(v.spread) +
               ") rather than all shifted: a lossy codec (MP3, Ogg), a filter or a sound effect smears the pulses; "
               "play the WAV itself with effects off";
    if (std::fabs(v.stretch) >= 0.003) return "the player runs about " + percent(v.stretch) + (v.stretch > 0 ? " slow" : " fast");
    return "";
}

// A period class as said: "a 7", "an 8".
std::string a_class(int c) { return (c == 8 ? "an " : "a ") + std::to_string(c); }

std::string program_label(size_t number, const decoded_block& b, const std::vector<oric::TapProgram>& programs) {
    std::string name;
    if (number - 1 < programs.size()) name = programs[number - 1].name;
    else name = printable(b.descriptor_name());
    return "program " + std::to_string(number) + (name.empty() ? "" : " " + name);
}

// What the emulated Oric makes of a stretch's blocks played at a speed, and what explains it.
struct judgement {
    std::vector<found_block> played;     // the blocks as the ROM's thresholds read them at that speed
    std::vector<block_outcome> outcome;  // per block, its first failure on any ROM or phase
    std::vector<std::string> which;      // on which ROM (and phase) that failure came
    std::vector<nearest_limit> nearest;  // per block, its period nearest a class limit
    bool all_load() const {
        for (const block_outcome& o : outcome)
            if (!o.loads) return false;
        return true;
    }
};

// Plays the tape at speed on every ROM asked for; a block whose periods come near a class limit
// is played again with the tape started a little later, at other phases against the processor,
// since what the processor is doing when an edge comes then decides its reading. With stop_early
// the first failure ends it.
judgement judge(const oric::TapeEdges& tape, const std::vector<signal_event>& input, double speed,
                const std::vector<oric::TapProgram>& programs, const std::vector<oric::TapProgram>& expected,
                const check_options& options, const oric_roms& roms, size_t blocks, bool stop_early, bool sure = false) {
    judgement j;
    const size_t n = tape.samples;
    j.played = find_blocks(input, n, static_cast<int>(tape.rate), speed);
    blocks = std::max(blocks, j.played.size());
    j.outcome.assign(blocks, block_outcome{true, true, false, "", -1});
    j.which.assign(blocks, "");
    j.nearest.assign(blocks, nearest_limit());
    for (size_t i = 0; i < j.played.size(); ++i) {
        size_t end = i + 1 < j.played.size() ? j.played[i + 1].block.first_sample : n;
        j.nearest[i] = nearest_class_limit(input, j.played[i].fast_start, end, speed);
    }
    bool marginal = std::any_of(j.nearest.begin(), j.nearest.end(), [](const nearest_limit& l) { return l.distance < JITTER_US; });
    if (sure && marginal && roms.v10.empty()) {
        // Loading by the luck of the processor's phase is no sure load.
        j.outcome[0] = block_outcome{false, true, false, "a period comes near a class limit", -1};
        return j;
    }
    auto merge = [&](std::vector<block_outcome> o, const char* label) {
        o.resize(blocks, block_outcome{false, false, false, "", -1});
        bool any = false;
        for (size_t i = 0; i < blocks; ++i)
            if (j.outcome[i].loads && !o[i].loads) {
                j.outcome[i] = o[i];
                j.which[i] = label;
                any = true;
            }
        return any;
    };
    for (auto [wanted, version, rom, label] :
         {std::tuple{options.rom_10, oric::RomVersion::v10, &roms.v10, "ROM 1.0"},
          std::tuple{options.rom_11, oric::RomVersion::v11, &roms.v11, "ROM 1.1"}}) {
        if (!wanted) continue;
        bool failed = merge(rom->empty() ? play_loader(tape, j.played, programs, version, speed)
                                         : play_full(tape, *rom, expected, speed),
                            label);
        if (failed && stop_early) return j;
    }
    for (int phase = 1; marginal && phase <= PHASES && roms.v10.empty(); ++phase) {
        std::vector<found_block> later = j.played;
        for (found_block& f : later) f.fast_start += static_cast<size_t>(phase);
        bool v11 = options.rom_11 && (phase % 2 || !options.rom_10);
        bool failed = merge(play_loader(tape, later, programs, v11 ? oric::RomVersion::v11 : oric::RomVersion::v10, speed),
                            v11 ? "ROM 1.1, the tape started later" : "ROM 1.0, the tape started later");
        if (failed && stop_early) return j;
    }
    return j;
}


// What one stretch of a recording between long silences gives: its blocks' reports and outcomes.
struct segment_result {
    std::string text;                     // the blocks' reports
    size_t blocks = 0;                    // blocks reported
    bool all_load = true;                 // every one of them loads
    bool starts_with_booster = false;     // its first block needs the loader a block before it left
    std::vector<period_sample> periods;   // its fast-format periods
    bool margins = false;                 // the margins below were found
    bool unsure = false;                  // it loads only by the luck of the processor's phase: no margins
    double fast = 0, slow = 0, top = 0, bottom = 0;
};

// The file-wide facts every stretch is judged with.
struct file_context {
    int rate;
    const check_options& options;
    const oric_roms& roms;
    std::string damage;        // what the sample-exact reading found broken, if anything
    size_t damage_sample;      // where, in the whole file
    float peak;                // the whole file's largest absolute sample value
};

// The margins found so far: a later stretch need only show that it stands them too, or narrow them.
struct margins_so_far {
    double fast = MARGIN_SPEED_BOUND, slow = MARGIN_SPEED_BOUND, top = MARGIN_HYSTERESIS_BOUND, bottom = 0;
    /// Narrows them to those of a stretch that found its own.
    void narrow(const segment_result& r) {
        if (!r.margins) return;
        fast = std::min(fast, r.fast), slow = std::min(slow, r.slow);
        top = std::min(top, r.top), bottom = std::max(bottom, r.bottom);
    }
};

segment_result analyse_segment(const std::vector<float>& samples, size_t offset, size_t first_number,
                               const file_context& file, const margins_so_far& so_far) {
    const int rate = file.rate;
    const check_options& options = file.options;
    const oric_roms& roms = file.roms;
    segment_result result;
    std::ostringstream out;
    const size_t n = samples.size();
    input_model model{options.hysteresis, options.highpass_hz, options.speed};
    // The blocks as the Oric's input comparator hands them on: what the file carries, read at its
    // own speed; and what the ROM reads of it played at the speed asked.
    oric::TapeEdges tape = edges_of(samples, rate, file.peak, model);
    const std::vector<signal_event> input = input_events(tape);
    // The periods as the Oric's input hands them on serve the timing report as well.
    const std::vector<signal_event>& events = input;
    std::vector<found_block> found = find_blocks(input, n, rate, 1);
    size_t periods_seen = static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                            [](const signal_event& e) { return e.kind == event_kind::period; }));
    // A click or a stretch of hiss is no block.
    if (periods_seen < MIN_BLOCK_PERIODS) return result;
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
    timing_view view = view_of(result.periods, stretch);
    // As the Oric hears it, the speed asked for included.
    timing_view heard = view;
    heard.stretch = (1 + view.stretch) / options.speed - 1;
    std::string cause = cause_of(heard, rate);

    // Every block, on every ROM asked for; the first failure of each block is the one told.
    judgement j = judge(tape, input, options.speed, programs, expected, options, roms,
                        std::max(found.size(), programs.size()), false);
    const std::vector<found_block>& played = j.played;
    const std::vector<block_outcome>& outcome = j.outcome;
    const std::vector<std::string>& which = j.which;
    const std::vector<nearest_limit>& nearest = j.nearest;
    const size_t blocks = outcome.size();

    bool failed = false;
    auto time_of = [&](size_t sample) { return seconds(sample + offset, rate); };
    for (size_t i = 0; i < blocks; ++i) {
        const decoded_block& b = i < found.size() ? found[i].block : decoded_block();
        bool whole = i < found.size() && found[i].program_read;
        size_t number = first_number + i + 1;
        bool named = whole || b.variant == block_variant::booster || b.page > 0;
        out << "  Block " << number << ": " << (named ? block_name(b) : "(its name was not read)") << "\n";
        if (whole || b.data_sample > 0) {
            auto h = b.program_header();
            int end = h[4] << 8 | h[5], start = h[6] << 8 | h[7];
            int declared = end - start + 1;
            out << "    addresses " << hex4(start) << " to " << hex4(end) << ", " << std::max(declared, 0) << " bytes"
                << (h[2] & 0x80 ? ", machine code" : ", BASIC") << (h[3] ? ", starts itself" : "") << "\n";
            if (whole)
                out << "    decoded " << b.data.size() << " bytes of the " << std::max(declared, 0) << " declared"
                    << (static_cast<int>(b.data.size()) != declared ? " (they differ: the Oric loads the bytes sent)" : "")
                    << "\n";
        }
        if (b.page > 0) {
            out << "    " << (b.variant == block_variant::full ? "full loader" : "booster loader (-m)") << " at "
                << (b.speed == rom_speed::f16 ? "F16" : "standard") << " speed, loader page " << hex2(b.page) << "\n";
            if (whole) {
                std::string loader = loader_difference(b);
                if (!loader.empty()) out << "    not the converter's own loader: " << loader << "\n";
            }
        }
        if (whole)
            out << "    loads in " << format("%.2f s", static_cast<double>(b.end_sample - b.first_sample - b.trailing_silence) / rate)
                << " (from " << time_of(b.first_sample) << ")\n";

        const block_outcome& o = outcome[i];
        size_t block_end = i + 1 < found.size() ? found[i + 1].block.first_sample : n;
        bool damaged = !file.damage.empty() && file.damage_sample >= offset + b.first_sample && file.damage_sample < offset + block_end;
        if (failed || !o.reached) {
            out << "    verdict: not reached\n";
            result.all_load = false;
            continue;
        }
        // The stand-in ROM does not write where the real ones do: a page no Oric can run the loader
        // in fails whatever the emulation says.
        const char* refused_page = b.page > 0 ? refused_page_reason(b.page) : nullptr;
        if (o.loads && !damaged && !refused_page) {
            if (i < nearest.size() && nearest[i].distance < JITTER_US && roms.v10.empty())
                out << "    verdict: loads, but only just: periods come within " << format("%.1f us", nearest[i].distance)
                    << " of the loader's limits, and it loaded at every phase of the processor tried, not surely at all\n";
            else
                out << "    verdict: loads\n";
            continue;
        }
        result.all_load = false;
        failed = true;
        // Where and what, in plain words: the damage itself, the ROM's misreading, the loader's.
        std::string label = program_label(number, b, options.programs);
        std::string at = time_of(static_cast<size_t>(std::max(0.0, o.seconds) * rate));
        std::string what;
        misread m;
        if (refused_page) {
            at = time_of(b.first_sample);
            what = "the loader runs in page " + hex2(b.page) + ", where no Oric can run it: " + refused_page +
                   " (convert again with another page)";
        } else if (damaged) {
            at = seconds(file.damage_sample, rate);
            what = file.damage.rfind("the file ends", 0) == 0 ? "the file ends before the block does"
                                                              : "the file is damaged here (" + file.damage + ")";
        } else if (i < played.size() && !played[i].stage_read) {
            at = time_of(played[i].error_sample);
            what = "the ROM misreads its first loader stage: " + played[i].error;
            if (!cause.empty()) what += ": " + cause;
        } else if (i < played.size() && first_misread(events, played[i].fast_start, block_end, stretch, options.speed, m)) {
            at = time_of(m.sample);
            what = "the loader read " + a_class(m.read) + " where " + a_class(m.sent) + " was sent";
            if (!cause.empty()) what += ": " + cause;
        } else if (i < nearest.size() && nearest[i].distance < JITTER_US) {
            what = "the loader goes wrong when the tape starts a little later: periods lie as near as " +
                   format("%.1f us", nearest[i].distance) + " to its limits (" + format("%.1f us", nearest[i].us) + " at " +
                   time_of(nearest[i].sample) + ", between " + a_class(std::min(nearest[i].read, nearest[i].other)) + " and " +
                   a_class(std::max(nearest[i].read, nearest[i].other)) +
                   ") and read either way depending on where the processor is when their edges come";
            if (!cause.empty()) what += ": " + cause;
        } else if (i < played.size() && played[i].error.find("the file ends") == 0) {
            at = time_of(played[i].error_sample);
            what = "the file ends before the block does";
        } else if (size_t p = o.failure.find("handover: program "); p != std::string::npos && !options.programs.empty()) {
            size_t end = o.failure.find(" at PC=", p);
            what = "what loaded is not the TAP's program (" +
                   o.failure.substr(p + 18, end == std::string::npos ? std::string::npos : end - p - 18) + ")";
        } else {
            what = o.failure;
        }
        out << "    verdict: WILL NOT LOAD. At " << at << ", in " << label << ", " << what << ".\n";
        if (o.emulated && !o.failure.empty()) out << "    the emulated Oric (" << which[i] << "): " << o.failure << "\n";
    }
    result.blocks = blocks;
    result.text = out.str();

    const bool sure_here = roms.v10.empty() && std::none_of(nearest.begin(), nearest.end(), [](const nearest_limit& l) {
        return l.distance < JITTER_US;
    });
    result.unsure = result.all_load && blocks > 0 && options.margins && !roms.v10.empty() ? false : !sure_here;
    if (result.all_load && blocks > 0 && options.margins && (sure_here || !roms.v10.empty())) {
        // On the stand-in ROMs the margins are those of one of them, 1.1 unless only 1.0 is asked for.
        check_options probe = options;
        if (roms.v10.empty() && probe.rom_11) probe.rom_10 = false;
        auto loads = [&](double speed, double hysteresis) {
            if (hysteresis == options.hysteresis)
                return judge(tape, input, speed, programs, expected, probe, roms, blocks, true, true).all_load();
            oric::TapeEdges other = edges_of(samples, rate, file.peak, input_model{hysteresis, options.highpass_hz, speed});
            return judge(other, input_events(other), speed, programs, expected, probe, roms, blocks, true, true).all_load();
        };
        std::vector<block_spans> spans;
        for (size_t i = 0; i < played.size(); ++i) {
            const found_block& f = played[i];
            size_t end = i + 1 < played.size() ? played[i + 1].block.first_sample : n;
            spans.push_back({f.block.first_sample, f.fast_start, f.fast_start, end});
        }
        const double s = options.speed, h = options.hysteresis;
        speed_limits guess = predicted_limits(events, spans);
        const double fast_bound = so_far.fast, slow_bound = so_far.slow;
        const double top_bound = std::max(so_far.top, h) - h, bottom_bound = h - std::min(so_far.bottom, h);
        result.fast = reach_from(std::min(guess.fast / s - 1, fast_bound), fast_bound, MARGIN_SPEED_STEP,
                                 [&](double f) { return loads(s * (1 + f), h); });
        result.slow = reach_from(std::min(1 - guess.slow / s, slow_bound), slow_bound, MARGIN_SPEED_STEP,
                                 [&](double f) { return loads(s * (1 - f), h); });
        result.top = h + reach_from(std::min(smallest_pulse(samples, events, spans) - h, top_bound), top_bound,
                                    MARGIN_HYSTERESIS_STEP, [&](double d) { return loads(s, h + d); });
        result.bottom = h - reach_from(bottom_bound, bottom_bound, MARGIN_HYSTERESIS_STEP,
                                       [&](double d) { return loads(s, h - d); });
        result.margins = true;
    }
    return result;
}

// Where the recording may be cut into stretches judged one at a time: the middle of every
// silence long enough to lie between two blocks.
std::vector<size_t> cut_points(const std::vector<float>& samples, int rate, float peak) {
    const size_t window = std::max<size_t>(1, static_cast<size_t>(rate) / 200);  // 5 ms
    const size_t longest = static_cast<size_t>(CUT_SILENCE_SECONDS * rate);
    std::vector<size_t> cuts;
    size_t quiet_from = 0;
    bool quiet_before = false;
    for (size_t at = 0; at < samples.size(); at += window) {
        size_t end = std::min(samples.size(), at + window);
        auto [lo, hi] = std::minmax_element(samples.begin() + static_cast<long>(at), samples.begin() + static_cast<long>(end));
        bool quiet = *hi - *lo < QUIET_RANGE * peak;
        if (quiet && !quiet_before) quiet_from = at;
        if (!quiet && quiet_before && at - quiet_from >= longest) cuts.push_back(quiet_from + (at - quiet_from) / 2);
        quiet_before = quiet;
    }
    return cuts;
}

check_status analyse(const std::vector<float>& samples, int rate, const check_options& options, std::ostream& out) {
    const size_t n = samples.size();
    oric_roms roms;
    if (!options.roms_dir.empty()) {
        std::string error;
        if (!load_roms(options.roms_dir, roms, error)) {
            out << "  cannot use the ROMs: " << error << "\n";
            return CHECK_UNREADABLE;
        }
    }
    float peak = 0;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    file_context file{rate, options, roms, "", n, peak};

    // A file in the converter's own format is read sample-exact as well: a single damaged sample
    // shows there, where it is, even when the Oric's view would not notice it at once.
    {
        std::vector<unsigned char> bytes;
        if (own_format_bytes(samples, rate, bytes)) {
            decoded_wav exact;
            try {
                exact = decode_events(signal_events(bytes), n, timing::exact);
            } catch (const decode_error& e) {
                exact.error = e.what();
                exact.error_detail = e.detail;
                exact.error_sample = e.sample;
            }
            if (!exact.error.empty()) {
                file.damage = exact.error_detail;
                file.damage_sample = exact.error_sample;
            }
        }
    }

    // Stretches between long silences are judged one at a time, so that what the analysis holds
    // grows with the longest of them, not with the recording; a booster block joins the stretch before it.
    std::vector<size_t> cuts = cut_points(samples, rate, peak);
    cuts.push_back(n);
    std::vector<segment_result> results;
    std::vector<size_t> starts;
    size_t from = 0, number = 0;
    margins_so_far so_far;
    // The margins of the stretches judged so far.
    auto found_so_far = [&]() {
        margins_so_far m;
        for (const segment_result& r : results) m.narrow(r);
        return m;
    };
    for (size_t cut : cuts) {
        if (cut <= from) continue;
        std::vector<float> part(samples.begin() + static_cast<long>(from), samples.begin() + static_cast<long>(cut));
        segment_result r = analyse_segment(part, from, number, file, so_far);
        if (r.starts_with_booster && !results.empty()) {
            number -= results.back().blocks;
            part.assign(samples.begin() + static_cast<long>(starts.back()), samples.begin() + static_cast<long>(cut));
            results.pop_back();
            from = starts.back();
            starts.pop_back();
            r = analyse_segment(part, from, number, file, found_so_far());
        }
        number += r.blocks;
        if (r.blocks > 0) {
            results.push_back(std::move(r));
            so_far = found_so_far();
            starts.push_back(from);
        }
        from = cut;
    }

    bool all_load = !results.empty();
    std::vector<period_sample> periods;
    bool margins = true, unsure = false;
    for (const segment_result& r : results) {
        out << r.text;
        all_load = all_load && r.all_load;
        periods.insert(periods.end(), r.periods.begin(), r.periods.end());
        margins = margins && r.margins;
        unsure = unsure || r.unsure;
    }
    const auto [fast, slow, top, bottom] = found_so_far();
    results.clear();
    if (number == 0) out << "  No program block found.\n";

    double stretch = median_stretch(periods);
    timing_view view = view_of(periods, stretch);
    out << "  Playing time: " << format("%.2f s", static_cast<double>(n) / rate) << "\n";
    level_report(samples, out);
    timing_report(periods, stretch, view.shifted, rate, out);
    if (all_load && unsure) {
        out << "  Margins: none; some periods already lie so near the loader's limits that the processor's phase\n"
               "  decides how they read.\n";
    } else if (all_load && margins) {
        out << "  Margins: every block loads, whatever the processor's phase, from " << percent(slow) << " slow to "
            << percent(fast) << " fast";
        if (options.speed != 1) out << " (around speed " << format("%.4g", options.speed) << ")";
        out << ", and with a hysteresis from " << format("%.0f%%", bottom * 100) << " up to " << format("%.0f%%", top * 100)
            << " of the peak.\n";
    }
    if (view.shifted && rate >= 44100 && std::fabs(view.stretch) >= 0.003) {
        if (all_load && margins) {
            if (view.stretch > slow) out << "  The player is too slow by " << percent(view.stretch - slow) << ".\n";
            if (-view.stretch > fast) out << "  The player is too fast by " << percent(-view.stretch - fast) << ".\n";
        } else if (!all_load) {
            out << "  The player is too " << (view.stretch > 0 ? "slow" : "fast") << " by about " << percent(view.stretch) << ".\n";
        }
    }
    out << "  Result: " << (all_load ? "every block loads." : "this file will not load.") << "\n";
    return all_load ? CHECK_LOADS : CHECK_FAILS;
}

}  // namespace

check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate, std::ostream& out) {
    return check_samples(name, samples, rate, check_options(), out);
}

check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate,
                           const check_options& options, std::ostream& out) {
    // Samples handed over by a page, not read by the file reader: the same rates are audio.
    if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
        out << name << ": cannot be read: sample rate of " << rate << " Hz\n";
        return CHECK_UNREADABLE;
    }
    out << name << ": " << rate << " Hz, " << seconds(samples.size(), rate) << "\n";
    return analyse(samples, rate, options, out);
}

check_status check_recording(const std::string& name, const recording& r, const check_options& options, std::ostream& out) {
    out << name << ": " << r.format << ", ";
    if (r.channels == 1) out << "mono";
    else out << r.channels << (r.identical_channels ? std::string(" identical channels (read as one)") : " channels (channel " + std::to_string(r.channel + 1) + (r.channels == 2 ? (r.channel == 0 ? ", left" : ", right") : "") + ", which reads best, is used)");
    out << " at " << r.rate << " Hz, " << seconds(r.samples.size(), r.rate)
        << (r.cut_short ? " (cut short: the header declares more audio)" : "") << "\n";
    return analyse(r.samples, r.rate, options, out);
}
