#include "check/check_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "check/signal_level.h"
#include "check/period_classes.h"
#include "check/pulse_finder.h"
#include "check/wav_decoder.h"
#include "loader/loader_image.h"

namespace {

// Peak level under which the Oric's input may not switch reliably.
constexpr double VERY_LOW_DBFS = -30;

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

std::string block_name(const decoded_block& b) {
    std::string name;
    for (unsigned char c : b.rom_name) name += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    return "\"" + name + "\"";
}

// One measured period: how long it was written (in samples) and how long it lasted.
struct period_sample {
    int written;
    double us;
};

// The fast-format periods of the file, each given the whole number of samples it was written
// with, on the file's own time scale (the shortest common period is a 3).
std::vector<period_sample> fast_periods(const std::vector<signal_event>& events, double& stretch) {
    std::vector<double> us;
    for (const signal_event& e : events)
        if (e.kind == event_kind::period && !e.open && e.micros > 0 && e.micros < 260) us.push_back(e.micros);
    stretch = 0;
    std::vector<period_sample> out;
    if (us.empty()) return out;
    std::vector<double> sorted = us;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 10), sorted.end());
    double sample = sorted[sorted.size() / 10] / 3;
    std::vector<double> ratios;
    for (double u : us) {
        int n = static_cast<int>(std::lround(u / sample));
        if (n < 3 || n > 9) continue;
        out.push_back({n, u});
        ratios.push_back(u / (n * SAMPLE_US));
    }
    if (ratios.empty()) return out;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
    stretch = ratios[ratios.size() / 2] - 1;
    return out;
}

// How far the player's speed may be off before a period of n samples leaves its class.
void class_margins(int n, double& fast, double& slow) {
    double nominal = n * SAMPLE_US;
    fast = 1 - fast_class_low_us(n) / nominal;
    slow = fast_class_high_us(n) / nominal - 1;
}

void timing_report(const std::vector<period_sample>& periods, double stretch, bool f16, bool standard,
                   std::ostream& out) {
    if (periods.empty()) return;
    out << "  Fast-format periods against the loader's classes:\n";
    out << "    written      its class       measured: shortest  typical  longest    count  in another class\n";
    double fast_limit = 1, slow_limit = 1;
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
        double fast, slow;
        class_margins(n, fast, slow);
        fast_limit = std::min(fast_limit, fast);
        slow_limit = std::min(slow_limit, slow);
        std::string window = n == 3 ? format("up to %.0f us", fast_class_high_us(n) - 0.5)
                                    : format("%.0f", fast_class_low_us(n) + 0.5) + format(" to %.0f us", fast_class_high_us(n) - 0.5);
        char line[160];
        std::snprintf(line, sizeof line, "    %d (%3.0f us)  %-15s %17.0f %8.0f %8.0f %8zu  %zu\n", n, n * SAMPLE_US,
                      window.c_str(), us.front(), us[us.size() / 2], us.back(), us.size(), static_cast<size_t>(outside));
        out << line;
    }
    // The ROM-format stage: a 1 must stay surely under the ROM's limit, a 0 surely over it.
    auto rom_limits = [&](double one_us, double zero_us) {
        fast_limit = std::min(fast_limit, 1 - ROM_SURE_ZERO_US / zero_us);
        slow_limit = std::min(slow_limit, ROM_SURE_ONE_US / one_us - 1);
    };
    if (f16) rom_limits(5 * SAMPLE_US, 23 * SAMPLE_US);
    if (standard) rom_limits(18 * SAMPLE_US, 27 * SAMPLE_US);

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
    out << "  The player runs " << player_speed(stretch) << "; this file stands players from " << percent(fast_limit)
        << " fast to " << percent(slow_limit) << " slow.\n";
    if (stretch > slow_limit) out << "  The player is too slow by " << percent(stretch - slow_limit) << ".\n";
    if (-stretch > fast_limit) out << "  The player is too fast by " << percent(-stretch - fast_limit) << ".\n";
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

check_status analyse(const std::vector<float>& samples, int rate, const check_options& options, std::ostream& out) {
    (void)options;
    size_t n = samples.size();
    std::vector<signal_event> events = find_pulses(samples, rate);
    decoded_wav w = decode_events(events, n, timing::measured);

    // A file in the converter's own format is read sample-exact as well: a single damaged sample
    // shows there, where it is, even when the Oric's view would not notice it at once.
    std::string damage;
    size_t damage_sample = 0;
    std::vector<unsigned char> bytes;
    if (own_format_bytes(samples, rate, bytes)) {
        {
            decoded_wav exact;
            try {
                exact = decode_events(signal_events(bytes), n, timing::exact);
            } catch (const decode_error& e) {
                exact.error = e.what();
                exact.error_detail = e.detail;
                exact.error_sample = e.sample;
            }
            if (!exact.error.empty()) {
                damage = exact.error_detail;
                damage_sample = exact.error_sample;
            } else if (!w.error.empty()) {
                // Exact and whole: what the measurement stumbled on is the checker's own limit.
                w = exact;
            }
        }
    }

    bool all_load = true;
    size_t number = 0;
    auto report_block = [&](const decoded_block& b, bool whole) {
        ++number;
        bool named = whole || b.variant == block_variant::booster || b.page > 0;
        out << "  Block " << number << ": " << (named ? block_name(b) : "(its name was not read)") << "\n";
        bool have_descriptor = whole || b.data_sample > 0;
        if (have_descriptor) {
            auto h = b.program_header();
            int end = h[4] << 8 | h[5], start = h[6] << 8 | h[7];
            int declared = end - start + 1;
            out << "    addresses " << hex4(start) << " to " << hex4(end) << ", " << std::max(declared, 0) << " bytes"
                << (h[2] & 0x80 ? ", machine code" : ", BASIC") << (h[3] ? ", starts itself" : "") << "\n";
            if (whole) {
                out << "    decoded " << b.data.size() << " bytes of the " << std::max(declared, 0) << " declared"
                    << (static_cast<int>(b.data.size()) != declared ? " (they differ: the Oric loads the bytes sent)" : "")
                    << "\n";
            }
        }
        if (b.page > 0)
            out << "    " << (b.variant == block_variant::full ? "full loader" : "booster loader (-m)") << " at "
                << (b.speed == rom_speed::f16 ? "F16" : "standard") << " speed, loader page " << hex2(b.page)
                << "\n";
        if (whole)
            out << "    loads in " << format("%.2f s", static_cast<double>(b.end_sample - b.first_sample - b.trailing_silence) / rate)
                << " (from " << seconds(b.first_sample, rate) << ")\n";
    };
    auto verdict_fail = [&](size_t sample, const std::string& what) {
        all_load = false;
        out << "    verdict: WILL NOT LOAD. At " << seconds(sample, rate) << ": " << what << "\n";
    };

    bool failed = false;
    for (const decoded_block& b : w.blocks) {
        report_block(b, true);
        if (failed) {
            out << "    verdict: not reached\n";
            continue;
        }
        std::string loader = loader_difference(b);
        if (!damage.empty() && damage_sample < b.end_sample) {
            verdict_fail(damage_sample, "the file is damaged here (" + damage + ")");
            failed = true;
        } else if (!loader.empty()) {
            verdict_fail(b.first_sample, loader);
            failed = true;
        } else {
            out << "    verdict: loads\n";
        }
    }
    if (!failed && (!w.error.empty() || !damage.empty())) {
        if (w.has_broken) report_block(w.broken, false);
        else out << "  After block " << number << ":\n";
        if (!damage.empty() && (w.error.empty() || damage_sample < w.error_sample))
            verdict_fail(damage_sample, "the file is damaged here (" + damage + ")");
        else
            verdict_fail(w.error_sample, w.error_detail);
    }
    if (w.blocks.empty() && w.error.empty() && damage.empty()) {
        out << "  No program block found.\n";
        all_load = false;
    }

    out << "  Playing time: " << format("%.2f s", static_cast<double>(n) / rate) << "\n";
    level_report(samples, out);
    double stretch = 0;
    std::vector<period_sample> periods = fast_periods(events, stretch);
    bool f16 = false, standard = false;
    for (const decoded_block& b : w.blocks) (b.speed == rom_speed::f16 ? f16 : standard) = true;
    if (w.blocks.empty()) f16 = true;
    timing_report(periods, stretch, f16, standard, out);
    out << "  Result: " << (all_load ? "every block loads." : "this file will not load.") << "\n";
    return all_load ? CHECK_LOADS : CHECK_FAILS;
}

}  // namespace

check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate, std::ostream& out) {
    return check_samples(name, samples, rate, check_options(), out);
}

check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate,
                           const check_options& options, std::ostream& out) {
    out << name << ": " << rate << " Hz, " << seconds(samples.size(), rate) << "\n";
    return analyse(samples, rate, options, out);
}

check_status check_recording(const std::string& name, const recording& r, const check_options& options, std::ostream& out) {
    out << name << ": " << r.format << ", ";
    if (r.channels == 1) out << "mono";
    else out << r.channels << " channels (the loudest, channel " << r.channel + 1 << (r.channels == 2 ? (r.channel == 0 ? ", left" : ", right") : "") << ", is used)";
    out << " at " << r.rate << " Hz, " << seconds(r.samples.size(), r.rate)
        << (r.cut_short ? " (cut short: the header declares more audio)" : "") << "\n";
    return analyse(r.samples, r.rate, options, out);
}
