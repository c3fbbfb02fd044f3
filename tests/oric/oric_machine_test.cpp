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

// The machine as the handler finds it at each pulse: the cycle and the registers.
struct handler_entry {
    uint64_t cycle;
    uint8_t a, x, y, p, s;
    bool operator==(const handler_entry&) const = default;
};

// The timer readings that the loader's own pulse handler takes, one per pulse; with quiet, the
// machine runs the loop that waits for each pulse up to its next event at once, and entries
// gets the machine at each entry of the handler, steps the steps taken.
std::vector<int> readings(RomVersion version, const TapeAudio& audio, int pulses, bool quiet = false,
                          std::vector<handler_entry>* entries = nullptr, size_t* steps = nullptr) {
    OricMachine m(stand_in_rom(version));
    m.run_quiet_loops = quiet;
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
    while (!tape.finished() && !m.cpu.jammed()) {
        m.cpu.step();
        if (steps) ++*steps;
        if (entries && m.cpu.pc == 0x013D) entries->push_back({m.cycle(), m.cpu.a, m.cpu.x, m.cpu.y, m.cpu.p, m.cpu.s});
    }
    if (entries) entries->push_back({m.cycle(), m.cpu.a, m.cpu.x, m.cpu.y, m.cpu.p, m.cpu.s});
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

TEST(OricMachine, AQuietLoopRunsAtOnceCycleForCycle) {
    // The wait for each pulse (BCS to itself) passes in one go up to the next event: every
    // interrupt is taken at the same cycle as one iteration at a time, with the same readings.
    for (RomVersion version : {RomVersion::v10, RomVersion::v11}) {
        for (int n : {3, 6, 9}) {
            std::vector<handler_entry> plain, quiet;
            size_t plain_steps = 0, quiet_steps = 0;
            const std::vector<int> one_by_one = readings(version, periods(n, 30), 30, false, &plain, &plain_steps);
            EXPECT_EQ(readings(version, periods(n, 30), 30, true, &quiet, &quiet_steps), one_by_one) << "period " << n;
            EXPECT_GT(plain.size(), 30u);
            EXPECT_TRUE(quiet == plain) << "period " << n;
            EXPECT_LT(quiet_steps * 2, plain_steps) << "period " << n << ": the loop never ran at once";
        }
    }
}

}  // namespace
}  // namespace oric
