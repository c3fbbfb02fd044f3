// The machine as the loader's pulse handler sees it: each period must read in its own class.
#include <gtest/gtest.h>

#include <algorithm>

#include "loader/loader_image.h"
#include "oric/loader_bench.h"
#include "oric/oric_machine.h"
#include "oric/rom_facts.h"

namespace oric {
namespace {

// n samples per period: one low, two high, n - 3 low, as the converter writes them.
TapeAudio periods(int n, int count) {
    const float low = -0.625f, high = 0.625f;
    std::vector<float> samples(200, low);
    for (int i = 0; i < count; ++i) {
        samples.push_back(low);
        samples.push_back(high);
        samples.push_back(high);
        samples.insert(samples.end(), size_t(n - 3), low);
    }
    samples.insert(samples.end(), 200, low);
    return tape_audio(44100, samples);
}

// The timer readings that the loader's own pulse handler takes, one per pulse.
std::vector<int> readings(RomVersion version, const TapeAudio& audio, int pulses) {
    OricMachine m(stand_in_rom(version));
    patch_loader(1);
    std::copy(std::begin(loader_oric), std::end(loader_oric), m.ram.begin() + 0x012E);
    const RomFacts& facts = rom_facts(version);
    const uint16_t vector = facts.irq_ram_vector;
    m.ram[vector] = 0x4C;
    m.ram[vector + 1] = 0x3D;  // the pulse handler at P:3D
    m.ram[vector + 2] = 0x01;
    // JSR set-up; IER <- $90; CLI; then per pulse: SEC, BCS to itself, TXA, STA $0600,Y, INY, loop.
    const uint8_t code[] = {0x20, uint8_t(facts.tape_setup), uint8_t(facts.tape_setup >> 8),
                            0xA9, 0x90, 0x8D, 0x0E, 0x03, 0x58, 0xA0, 0x00,
                            0x38, 0xB0, 0xFE, 0x8A, 0x99, 0x00, 0x06, 0xC8, 0xD0, 0xF6, 0x02};
    std::copy(std::begin(code), std::end(code), m.ram.begin() + 0x0400);
    m.cpu.pc = 0x0400;
    m.cpu.s = 0xF0;
    TapeTimeline tape(audio, AnalogModel{});
    m.insert_tape(&tape);
    while (!tape.finished() && !m.cpu.jammed()) m.cpu.step();
    return std::vector<int>(m.ram.begin() + 0x0600, m.ram.begin() + 0x0600 + pulses);
}

TEST(OricMachine, PulseHandlerReadsEachPeriodInItsClass) {
    // The loader's classes: the lowest reading of each, period 3 to 9 (a reading at or above
    // a threshold belongs to the shorter class).
    const int lowest[] = {0xA9, 0x96, 0x7C, 0x62, 0x4A, 0x33, 0x00};
    const int highest[] = {0xFF, 0xA8, 0x95, 0x7B, 0x61, 0x49, 0x32};
    for (RomVersion version : {RomVersion::v10, RomVersion::v11}) {
        for (int n = 3; n <= 9; ++n) {
            const int count = 40;
            std::vector<int> r = readings(version, periods(n, count), count);
            // The first reading measures from the set-up, not from a pulse.
            for (int i = 1; i < count; ++i) {
                EXPECT_GE(r[size_t(i)], lowest[n - 3]) << "period " << n << " pulse " << i;
                EXPECT_LE(r[size_t(i)], highest[n - 3]) << "period " << n << " pulse " << i;
            }
            // Every reading sits inside its class, not at an edge (the long classes leave the least room).
            auto [lo, hi] = std::minmax_element(r.begin() + 1, r.end());
            EXPECT_GE(*lo - lowest[n - 3], n == 9 ? 0 : 3) << "period " << n;
            EXPECT_GE(highest[n - 3] - *hi, n == 3 ? 0 : 3) << "period " << n;
        }
    }
}

}  // namespace
}  // namespace oric
