// The Oric ROM's own two tape formats, as both ROMs write and read them: the fast format (CSAVE,
// read by CLOAD"") and the slow one (CSAVE ,S, read by CLOAD"",S).
//
// Read from the ROMs (ROM 1.1's routines at $E65E write a byte, $E6C9 read one, $E735 find the
// sync; ROM 1.0's at $E5C6, $E630 and $E696 are the same code): a byte is a 0 start bit, 8 data
// bits from bit 0, odd parity and 3 stop bits. The writer toggles the output on timer 1: a fast
// bit is a short half-period and then a short (1) or a long (0) one; a slow bit is 16 short
// halves (a 1: 8 periods) or 8 long ones (a 0: 4 periods). The reader times every period from
// one rising edge to the next on timer 2 (latch $F4, the high byte compared with $FE): short is a
// 1. Fast, a bit is one period. Slow, a bit is a period passed over, then one that says how many
// follow (6 after a short one, 2 after a long one): a 1 when 4 or more of those are short. A byte
// is read by passing over one period, waiting for a long one (the start bit), then the 8 bits and
// the parity. The tape starts with 259 bytes $16; the reader hunts a $16 bit by bit, then wants
// 3 more, then passes over bytes up to a $24; the 9 header bytes follow (two bytes, type,
// auto-run, end and start address high byte first, one byte), the name up to a 0, and the data
// from the start address to the end address. ROM 1.1 notes a parity or start-bit error (its
// "Errors found") and reads on; ROM 1.0 checks no parity and abandons the load at a start bit
// misread in the data.
//
// Measured on the bench (tests/oric/limits_main.cpp, `oric_limits written --roms DIR [--format
// slow]`): both ROMs' CSAVE writes half-periods of 207 to 213 cycles and of 415 to 421, 210 and
// 418 on average, and 259 sync bytes.
#pragma once

#include "check/tape_reading/period_classes.h"

/// The writer's short half-period, in microseconds (timer 1's latch $00D0 plus its reload).
constexpr double ROM_WRITER_SHORT_HALF_US = 210;
/// Its long half-period.
constexpr double ROM_WRITER_LONG_HALF_US = 418;
/// A 1 of either format, and each period of a slow 1.
constexpr double ROM_FAST_ONE_US = 2 * ROM_WRITER_SHORT_HALF_US;
/// A fast-format 0.
constexpr double ROM_FAST_ZERO_US = ROM_WRITER_SHORT_HALF_US + ROM_WRITER_LONG_HALF_US;
/// Each of the four periods of a slow 0.
constexpr double ROM_SLOW_ZERO_US = 2 * ROM_WRITER_LONG_HALF_US;
/// Periods of a slow 1 and of a slow 0.
constexpr int ROM_SLOW_ONE_PERIODS = 8, ROM_SLOW_ZERO_PERIODS = 4;
/// Sync bytes the ROM writes ahead of a program.
constexpr int ROM_SYNC_BYTES = 259;
/// Sync bytes the reader needs: one hunted bit by bit, then three framed.
constexpr int ROM_SYNC_NEEDED = 4;
/// Sync bytes, from the sync found to the $24, that make a reading a program rather than chance:
/// noise (hiss, music) now and then shows the few the routine needs, never a leader's worth.
constexpr int PLAUSIBLE_SYNC_BYTES = 16;
/// Stop bits the writer sends after the parity bit.
constexpr int ROM_STOP_BITS = 3;

// The periods each ROM reads the same way at every tape start phase, measured on the bench:
// every period of one role of a tape written as the ROM writes it set to one length, played at
// 40 phases a cycle apart (`oric_limits format --roms DIR --tap cpzerop.tap --format fast|slow
// --role one|zero|start --from US --to US --step US`). Fast format: a 1 loads at every phase up to
// 503 us on both ROMs (503.25 at about half of them, 503.5 at none); every 0 from 518 us on ROM 1.1
// and 519 on ROM 1.0 (none below); start bits alone from 512 us on ROM 1.0, and on ROM 1.1 at 15 of
// 40 phases at 512 us, 36 at 517, all from 518. Slow format: a 1 up to 503 us on both; every 0 from
// 517 us on ROM 1.0 and 518 on ROM 1.1; start bits alone from 516 and 517. In the field order of
// rom_stage_limits: longest 1, shortest start bit, shortest other 0, shortest start bit after a
// short period (the same here: a stop bit always comes first).

/// ROM 1.0 reading the fast format.
constexpr rom_stage_limits ROM_10_FAST{503, 512, 519, 512};
/// ROM 1.1 reading the fast format.
constexpr rom_stage_limits ROM_11_FAST{503, 518, 518, 518};
/// ROM 1.0 reading the slow format.
constexpr rom_stage_limits ROM_10_SLOW{503, 516, 517, 516};
/// ROM 1.1 reading the slow format.
constexpr rom_stage_limits ROM_11_SLOW{503, 517, 518, 517};

/// The limits every ROM asked for reads the same way, for the fast format or the slow one.
constexpr rom_stage_limits rom_format_limits(bool slow, bool rom_10, bool rom_11) {
    const rom_stage_limits a = slow ? ROM_10_SLOW : ROM_10_FAST, b = slow ? ROM_11_SLOW : ROM_11_FAST;
    if (rom_10 != rom_11) return rom_10 ? a : b;
    auto low = [](double x, double y) { return x < y ? x : y; };
    auto high = [](double x, double y) { return x > y ? x : y; };
    return {low(a.sure_one_us, b.sure_one_us), high(a.sure_start_us, b.sure_start_us),
            high(a.sure_zero_us, b.sure_zero_us), high(a.sure_first_us, b.sure_first_us)};
}

/// Where the ROM's reading turns from a 1 to a 0, for the value a reading gives: between the two.
constexpr double ROM_READ_THRESHOLD_US = 511;
