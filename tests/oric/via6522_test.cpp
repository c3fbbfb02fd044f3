// The VIA's timers, flags and control lines, cycle by cycle.
#include <gtest/gtest.h>

#include "oric/via6522.h"

namespace oric {
namespace {

void ticks(Via6522& via, int n) {
    for (int i = 0; i < n; ++i) via.tick();
}

TEST(Via6522, Timer2CountsFromTheLowLatchAndTheValueWritten) {
    Via6522 via;
    via.write(0x08, 0xF4);  // low latch
    via.write(0x09, 0x12);  // high byte: load and start
    // The write's own cycle ends without a decrement; each cycle after takes one off.
    const struct {
        int cycles;
        int counter;
    } table[] = {{1, 0x12F4}, {2, 0x12F3}, {3, 0x12F2}, {0xF5, 0x1200}, {0xF6, 0x11FF}};
    int done = 0;
    for (const auto& row : table) {
        ticks(via, row.cycles - done);
        done = row.cycles;
        EXPECT_EQ(via.t2_counter(), row.counter) << row.cycles << " cycles after the write";
    }
    EXPECT_EQ(via.read(0x08), 0xFF);
    EXPECT_EQ(via.read(0x09), 0x11);
}

TEST(Via6522, Timer2FlagsOncePastZeroAndReadingTheLowByteClearsIt) {
    Via6522 via;
    via.write(0x08, 0x05);
    via.write(0x09, 0x00);  // counter 5
    ticks(via, 6);          // 5, 4, 3, 2, 1, 0
    EXPECT_EQ(via.t2_counter(), 0);
    EXPECT_FALSE(via.flags() & Via6522::IRQ_T2);
    via.tick();  // $FFFF
    EXPECT_TRUE(via.flags() & Via6522::IRQ_T2);
    EXPECT_EQ(via.read(0x08), 0xFF);
    EXPECT_FALSE(via.flags() & Via6522::IRQ_T2);
    ticks(via, 0x10000);  // goes on below zero and round again, without a second flag
    EXPECT_EQ(via.t2_counter(), 0xFFFF);
    EXPECT_FALSE(via.flags() & Via6522::IRQ_T2);
    // Writing the high byte re-arms it and clears a pending flag.
    via.write(0x09, 0x00);
    ticks(via, 7);
    EXPECT_TRUE(via.flags() & Via6522::IRQ_T2);
    via.write(0x09, 0x01);
    EXPECT_FALSE(via.flags() & Via6522::IRQ_T2);
}

TEST(Via6522, Timer1FreeRunsWithAPeriodOfTheLatchPlusTwo) {
    Via6522 via;
    via.write(0x0B, 0x40);  // free-running
    via.write(0x04, 0x03);
    via.write(0x05, 0x00);  // latch 3: period 5
    std::vector<int> flagged;
    for (int cycle = 1; cycle <= 16; ++cycle) {
        via.tick();
        if (via.flags() & Via6522::IRQ_T1) {
            flagged.push_back(cycle);
            via.read(0x04);  // clears the flag
        }
    }
    EXPECT_EQ(flagged, (std::vector<int>{5, 10, 15}));
}

TEST(Via6522, Timer1OneShotFlagsOnce) {
    Via6522 via;
    via.write(0x04, 0x02);
    via.write(0x05, 0x00);
    ticks(via, 4);
    EXPECT_TRUE(via.flags() & Via6522::IRQ_T1);
    via.write(0x0D, Via6522::IRQ_T1);  // writing a 1 to IFR clears that flag
    ticks(via, 0x10005);
    EXPECT_FALSE(via.flags() & Via6522::IRQ_T1);
}

TEST(Via6522, Cb1EdgeSetsItsFlagAndPortBAccessClearsIt) {
    Via6522 via;
    via.write(0x0C, 0x10);  // CB1 on the rising edge
    via.write(0x0E, 0x90);  // enable CB1
    via.set_cb1(true);
    EXPECT_TRUE(via.irq());
    EXPECT_EQ(via.read(0x0D), 0x90);
    EXPECT_EQ(via.read(0x0E), 0x90);
    via.read(0x00);
    EXPECT_FALSE(via.irq());
    via.set_cb1(false);  // the falling edge is not the active one
    EXPECT_FALSE(via.flags() & Via6522::IRQ_CB1);
    via.set_cb1(true);
    via.write(0x00, 0x40);
    EXPECT_FALSE(via.flags() & Via6522::IRQ_CB1);
    // The falling edge when PCR bit 4 is 0; the flag stands, but no IRQ once disabled.
    via.write(0x0C, 0x00);
    via.write(0x0E, 0x10);
    via.set_cb1(false);
    EXPECT_TRUE(via.flags() & Via6522::IRQ_CB1);
    EXPECT_FALSE(via.irq());
    // Port A, the unhandshaked register and other reads leave it.
    via.read(0x01);
    via.read(0x0F);
    via.read(0x08);
    EXPECT_TRUE(via.flags() & Via6522::IRQ_CB1);
}

TEST(Via6522, PortsMixOutputsAndInputsAndControlLinesFollowThePcr) {
    Via6522 via;
    via.port_b_input = 0x08;
    via.write(0x02, 0xF7);  // PB3 input
    via.write(0x00, 0xB5);
    EXPECT_EQ(via.read(0x00), 0xB8 | 0x05);
    via.write(0x03, 0xFF);
    via.write(0x0F, 0x3C);
    EXPECT_EQ(via.port_a_pins(), 0x3C);
    const struct {
        uint8_t pcr;
        bool ca2, cb2;
    } table[] = {{0xFF, true, true}, {0xDD, false, false}, {0xFD, false, true}, {0xCC, false, false}, {0xEE, true, true}};
    for (const auto& row : table) {
        via.write(0x0C, row.pcr);
        EXPECT_EQ(via.ca2_high(), row.ca2) << int(row.pcr);
        EXPECT_EQ(via.cb2_high(), row.cb2) << int(row.pcr);
    }
}

// The machine runs the VIA lazily: advance(n) must equal n ticks, and no flag may change
// before cycles_to_event() says.
TEST(Via6522, AdvancingInOneGoEqualsTickingAndEventsAreNeverLate) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    Via6522 lazy, exact;
    for (int round = 0; round < 3000; ++round) {
        // Some register writes: timers, their latches, the ACR's T1 modes, the IER.
        const uint8_t regs[] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0E};
        const uint8_t reg = regs[next(8)];
        uint8_t value = uint8_t(next(256));
        if (reg == 0x05 || reg == 0x09 || reg == 0x07) value = uint8_t(next(3));  // short counts
        if (reg == 0x0B) value = uint8_t(next(4) << 6);
        lazy.write(reg, value);
        exact.write(reg, value);
        const uint64_t to_event = lazy.cycles_to_event();
        const uint64_t n = 1 + next(1200);
        const uint8_t flags_before = exact.flags();
        for (uint64_t i = 1; i <= n; ++i) {
            exact.tick();
            if (i < to_event) {
                ASSERT_EQ(exact.flags(), flags_before) << "round " << round << " tick " << i;
            }
        }
        lazy.advance(n);
        ASSERT_EQ(lazy.t1_counter(), exact.t1_counter()) << "round " << round;
        ASSERT_EQ(lazy.t2_counter(), exact.t2_counter()) << "round " << round;
        ASSERT_EQ(lazy.flags(), exact.flags()) << "round " << round;
        if (next(4) == 0) {
            lazy.read(0x04);
            exact.read(0x04);
            lazy.read(0x08);
            exact.read(0x08);
        }
    }
}

}  // namespace
}  // namespace oric
