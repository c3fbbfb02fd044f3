#include "oric/band_limited.h"

#include <cmath>
#include <numbers>
#include <numeric>

namespace oric {

namespace {

// The zeroth-order modified Bessel function, for the Kaiser window.
double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Rates whose ratio repeats within this many output samples get a table for each of their
// phases; any other ratio has its phase rounded to the nearest of this many per input sample.
constexpr uint64_t MOST_PHASES = 4096;

}  // namespace

double windowed_sinc(double t) {
    constexpr double BETA = 8.0;
    const double r = t / SINC_HALF_WIDTH;
    if (std::fabs(r) >= 1) return 0;
    const double sinc = t == 0 ? 1 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
    return sinc * bessel_i0(BETA * std::sqrt(1 - r * r)) / bessel_i0(BETA);
}

std::vector<float> resample(const std::vector<float>& samples, uint32_t from, uint32_t to) {
    if (from == 0 || to == 0 || samples.empty()) return {};
    if (from == to) return samples;
    const uint64_t count = (uint64_t(samples.size()) * to + from - 1) / from;
    // Below the input's rate the kernel widens so that it cuts off at the output's Nyquist frequency.
    const double stretch = to < from ? double(to) / from : 1.0;
    const int reach = int(std::ceil(SINC_HALF_WIDTH / stretch));
    const int taps = 2 * reach;

    // Output sample m lies at m * from / to input samples: whole part n, fraction q / phases.
    const uint64_t divisor = std::gcd(uint64_t(from), uint64_t(to));
    const bool exact = to / divisor <= MOST_PHASES;
    const uint64_t phases = exact ? to / divisor : MOST_PHASES;
    std::vector<float> table(size_t(phases * taps));
    for (uint64_t q = 0; q < phases; ++q) {
        const double fraction = double(q) / double(phases);
        for (int k = 0; k < taps; ++k) {
            // Tap k weighs input sample n + k - (reach - 1).
            const double t = fraction - double(k - (reach - 1));
            table[size_t(q * taps + k)] = float(stretch * windowed_sinc(t * stretch));
        }
    }

    std::vector<float> out(static_cast<size_t>(count));
    const long size = long(samples.size());
    for (uint64_t m = 0; m < count; ++m) {
        uint64_t n, q;
        if (exact) {
            const uint64_t at = m * from;  // in units of 1 / to input samples
            n = at / to;
            q = (at % to) / divisor;
        } else {
            const uint64_t at = (m * from * MOST_PHASES + to / 2) / to;
            n = at / MOST_PHASES;
            q = at % MOST_PHASES;
        }
        const float* h = &table[size_t(q * taps)];
        const long first = long(n) - (reach - 1);
        double sum = 0;
        if (first >= 0 && first + taps <= size) {
            const float* x = &samples[size_t(first)];
            for (int k = 0; k < taps; ++k) sum += double(x[k]) * h[k];
        } else {
            // Silence before and after the recording.
            for (int k = 0; k < taps; ++k) {
                const long i = first + k;
                if (i >= 0 && i < size) sum += double(samples[size_t(i)]) * h[k];
            }
        }
        out[size_t(m)] = float(sum);
    }
    return out;
}

}  // namespace oric
