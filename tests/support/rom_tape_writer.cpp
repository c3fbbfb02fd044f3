/*
 * Builds a ROM-format tape in stages: a program becomes framed bits, the bits become periods in
 * microseconds, and the periods become either comparator edges or a sampled square wave. Periods
 * can be reshaped before that last stage, and samples can be held at another rate after it.
 * Silences travel through the stages as periods of their own, so they take up time without making
 * a pulse. The castool route is separate and leaves the whole conversion to that tool.
 */
#include "support/rom_tape_writer.h"

#include <algorithm>
#include <cmath>

#include "support/run_cli.h"

namespace {

// Bits with a mark on each start bit.
struct framed_bit {
    bool bit, start;
};

// Adds 13 bits per byte. For $16 they are 0, then 0 1 1 0 1 0 0 0, then parity 0 because three
// ones are already odd, then 1 1 1.
void push_byte(std::vector<framed_bit>& bits, int value) {
    bits.push_back({false, true});
    int ones = 0;
    for (int i = 0; i < 8; ++i) {
        const bool bit = (value >> i) & 1;
        ones += bit;
        bits.push_back({bit, false});
    }
    bits.push_back({!(ones & 1), false});  // odd parity
    for (int i = 0; i < 3; ++i) bits.push_back({true, false});
}

std::vector<framed_bit> framed_bits(const oric::TapProgram& p, int sync_bytes) {
    std::vector<framed_bit> bits;
    for (int i = 0; i < sync_bytes; ++i) push_byte(bits, 0x16);
    push_byte(bits, 0x24);
    const int end = p.end, start = p.start;
    // Both addresses go high byte first, the end before the start: an end of $0517 is sent as $05,
    // $17.
    for (int b : {0, 0, int(p.type), int(p.autorun), end >> 8, end & 0xFF, start >> 8, start & 0xFF, 0}) push_byte(bits, b);
    for (char c : p.name) push_byte(bits, static_cast<unsigned char>(c));
    push_byte(bits, 0);
    // The writer pauses about 1.3 ms after the name; its output goes on toggling: more ones.
    for (int i = 0; i < 3; ++i) bits.push_back({true, false});
    // The data goes out whole; the end address in the header does not limit it.
    for (uint8_t b : p.data) push_byte(bits, b);
    return bits;
}

// One bit as the ROM's writer sends it: fast, a short half then a short (1) or long (0) one;
// slow, sixteen short halves (1) or eight long ones (0).
void push_bit(std::vector<written_period>& out, bool bit, bool start, rom_tape_format format,
              const rom_writer_halves& h) {
    const written_role role = bit ? written_role::one : written_role::zero;
    if (format == rom_tape_format::fast) {
        out.push_back({h.short_us, bit ? h.short_us : h.long_us, role, start});
        return;
    }
    // With the default halves a slow 1 lasts 8 x 420 = 3360 us and a slow 0 lasts 4 x 836 = 3344
    // us, so the bits differ in their pulses, hardly in their time. A fast 1 lasts 420 us and a
    // fast 0 628 us. Each period of a slow start bit carries the start mark.
    const double half = bit ? h.short_us : h.long_us;
    for (int i = 0; i < (bit ? 8 : 4); ++i) out.push_back({half, half, role, start});
}

}  // namespace

// A program with a one-letter name and two data bytes gives 273 bytes at the default sync, so 273
// x 13 + 3 = 3552 bits, the 3 being the ones after the name.
std::vector<bool> rom_tape_bits(const oric::TapProgram& p, int sync_bytes) {
    std::vector<bool> bits;
    for (const framed_bit& b : framed_bits(p, sync_bytes)) bits.push_back(b.bit);
    return bits;
}

std::vector<written_period> rom_tape_periods(const std::vector<oric::TapProgram>& programs, rom_tape_format format,
                                             double lead_us, rom_writer_halves halves) {
    std::vector<written_period> out;
    for (const oric::TapProgram& p : programs) {
        out.push_back({0, lead_us, written_role::silence, false});
        for (const framed_bit& b : framed_bits(p, 259)) push_bit(out, b.bit, b.start, format, halves);
    }
    out.push_back({0, lead_us, written_role::silence, false});
    return out;
}

// Each sounding period adds a rise and then a fall, so from a low start the even indexes are
// rises. Time is summed in microseconds and converted per edge without rounding: a 210 us half at
// 44100 Hz is 9.261 samples.
oric::TapeEdges periods_edges(const std::vector<written_period>& periods, uint32_t rate) {
    oric::TapeEdges e;
    e.rate = rate;
    e.first_level = false;
    const double per_us = rate / 1e6;
    double t = 0;
    for (const written_period& p : periods) {
        if (p.role != written_role::silence) {
            e.times.push_back(t * per_us);
            e.times.push_back((t + p.high_us) * per_us);
        }
        t += p.high_us + p.low_us;
    }
    e.samples = static_cast<uint64_t>(std::ceil(t * per_us));
    return e;
}

std::vector<float> periods_samples(const std::vector<written_period>& periods, uint32_t rate, float amplitude) {
    double total = 0;
    for (const written_period& p : periods) total += p.high_us + p.low_us;
    std::vector<float> out(static_cast<size_t>(std::ceil(total * rate / 1e6)), 0.0f);
    double t = 0;
    for (const written_period& p : periods) {
        // A period takes the samples from its start up to, but not including, its end. At 4800 Hz
        // a 420 us period from time 0 takes samples 0, 1 and 2 (0, 208 and 417 us); the first two
        // are high, as they fall before 210 us.
        const double end = t + p.high_us + p.low_us;
        if (p.role != written_role::silence) {
            // Every sample whose instant falls in the period: high for its first half.
            for (size_t i = static_cast<size_t>(std::ceil(t * rate / 1e6)); i < out.size() && i * 1e6 / rate < end; ++i)
                out[i] = i * 1e6 / rate < t + p.high_us ? amplitude : -amplitude;
        }
        t = end;
    }
    return out;
}

std::vector<written_period> reshaped_periods(const std::vector<written_period>& periods,
                                             const std::function<double(const written_period&)>& length_us) {
    std::vector<written_period> out = periods;
    // The high half stays, and the low half keeps at least 1 us so that the edges stay in order:
    // asked for 200 us with a 210 us high half, the period becomes 211 us.
    for (written_period& p : out)
        if (p.role != written_role::silence) p.low_us = std::max(1.0, length_us(p) - p.high_us);
    return out;
}

std::vector<float> held_samples(const std::vector<float>& samples, uint32_t from_rate, uint32_t to_rate) {
    std::vector<float> out(static_cast<size_t>(static_cast<double>(samples.size()) * to_rate / from_rate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = samples[std::min(samples.size() - 1, static_cast<size_t>(static_cast<double>(i) * from_rate / to_rate))];
    return out;
}

bool castool_wav(const std::string& tap_path, const std::string& wav_path, std::string& error) {
    const cli_result r = run_shell("castool convert oric " + shell_quote(tap_path) + " " + shell_quote(wav_path) + " 2>&1");
    // An exit status of 0 is not enough: an empty or unreadable WAV also counts as failure.
    if (r.status == 0 && !read_file_bytes(wav_path).empty()) return true;
    error = "castool: " + r.output;
    return false;
}
