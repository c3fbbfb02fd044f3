#include "support/cassette_damage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

const char* damage_name(damage d) {
    switch (d) {
    case damage::none: return "clean";
    case damage::wow: return "wow and flutter";
    case damage::hiss: return "hiss";
    case damage::high_cut: return "6 kHz cut";
    case damage::dropout: return "dropout";
    case damage::inverted: return "inverted";
    }
    return "";
}

std::vector<float> damaged(const std::vector<float>& samples, uint32_t rate, damage d, double depth, double at) {
    std::vector<float> out = samples;
    const double pi = 3.141592653589793;
    if (d == damage::wow) {
        out = wowed(samples, rate, depth);
    } else if (d == damage::hiss) {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0, 0.03f);
        for (float& x : out) x = std::clamp(x + noise(random), -1.0f, 1.0f);
    } else if (d == damage::high_cut) {
        const double a = std::exp(-2 * pi * 6000.0 / rate);
        for (int pass = 0; pass < 2; ++pass) {
            double y = 0;
            for (float& x : out) x = static_cast<float>(y = (1 - a) * x + a * y);
        }
    } else if (d == damage::dropout) {
        const size_t from = static_cast<size_t>(at * static_cast<double>(out.size())), n = rate * 60 / 1000;
        for (size_t i = from; i < from + n && i < out.size(); ++i) out[i] *= 0.01f;
    } else if (d == damage::inverted) {
        for (float& x : out) x = -x;
    }
    return out;
}

std::vector<float> wowed(const std::vector<float>& samples, uint32_t rate, double depth, double from_seconds) {
    std::vector<float> out = samples;
    const double pi = 3.141592653589793;
    // The tape's position wanders: a slow wow and a faster flutter, each of the depth asked.
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate + from_seconds;
        const double shift = depth * rate * (std::sin(2 * pi * 0.5 * t) / (2 * pi * 0.5) + std::sin(2 * pi * 7 * t) / (2 * pi * 7));
        const double x = std::clamp(static_cast<double>(i) + shift, 0.0, static_cast<double>(samples.size() - 1));
        const size_t k = static_cast<size_t>(x);
        const double f = x - static_cast<double>(k);
        out[i] = static_cast<float>(samples[k] * (1 - f) + samples[std::min(k + 1, samples.size() - 1)] * f);
    }
    return out;
}

void write_wav16(const std::string& path, const std::vector<float>& samples, uint32_t rate) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f); };
    auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::fputs("RIFF", f), u32(36 + bytes), std::fputs("WAVEfmt ", f), u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2),
        u16(16), std::fputs("data", f), u32(bytes);
    for (float x : samples) u16(static_cast<uint32_t>(static_cast<int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767))) & 0xFFFF);
    std::fclose(f);
}
