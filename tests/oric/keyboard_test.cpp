// The keyboard matrix as the ROM scans it, and the key map against the ROMs' own key tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "conversions.h"
#include "oric/keyboard.h"
#include "oric/oric_machine.h"

namespace oric {
namespace {

// The ROM's way of writing an AY register: number on port A, latch, value on port A, write.
void ay_write(OricMachine& m, uint8_t reg, uint8_t value) {
    m.write(0x0303, 0xFF);
    m.write(0x030F, reg);
    m.write(0x030C, 0xFF);
    m.write(0x030C, 0xDD);
    m.write(0x030F, value);
    m.write(0x030C, 0xFD);
    m.write(0x030C, 0xDD);
}

TEST(Keyboard, SensesAHeldKeyOnlyAtItsRowAndSelectedColumn) {
    OricMachine m(std::vector<uint8_t>(0x4000, 0));
    m.write(0x0302, 0xF7);  // PB3 input
    ay_write(m, 7, 0x40);   // AY port A as output
    m.hold_keys({Key{7, 2}});
    const struct {
        uint8_t columns, row;
        bool pressed;
    } table[] = {{0x7F, 2, true}, {0x00, 2, true}, {0x7F, 3, false}, {0xBF, 2, false}, {0xFF, 2, false}};
    for (const auto& row : table) {
        ay_write(m, 14, row.columns);
        m.write(0x0300, uint8_t(0xB8 | row.row));
        EXPECT_EQ((m.read(0x0300) & 0x08) != 0, row.pressed) << int(row.columns) << " row " << int(row.row);
    }
    EXPECT_EQ(m.keyboard.ay_register(14), 0xFF);
    m.hold_keys({});
    ay_write(m, 14, 0x00);
    EXPECT_FALSE(m.read(0x0300) & 0x08);
}

TEST(Keyboard, KeyMapAgreesWithTheRomKeyTables) {
    // Each ROM looks up column * 8 + row (+ 64 with SHIFT) in a table: $FF70 in 1.0, $FF78 in 1.1.
    const char* roms_dir = std::getenv("ORIC_ROMS");
    if (!roms_dir || !*roms_dir) GTEST_SKIP() << "ORIC_ROMS is not set";
    const std::string dir = roms_dir;
    const struct {
        const char* file;
        uint16_t table;
    } roms[] = {{"/basic10.rom", 0xFF70}, {"/basic11b.rom", 0xFF78}};
    for (const auto& rom_file : roms) {
        const std::vector<uint8_t> rom = read_rom(dir + rom_file.file);
        ASSERT_FALSE(rom.empty()) << dir + rom_file.file;
        for (char c : std::string("CLOAD\"RUN\r 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ,.;:=+-*/")) {
            Key key;
            bool shift = false;
            ASSERT_TRUE(Keyboard::key_for(c, key, shift)) << c;
            uint8_t code = rom[rom_file.table - 0xC000 + key.column * 8 + key.row + (shift ? 64 : 0)] & 0x7F;
            // Letters stand lower case in the table; CAPS (on at boot) makes them upper case.
            if (code >= 'a' && code <= 'z') code = uint8_t(code - 32);
            EXPECT_EQ(char(code), c) << rom_file.file << " column " << int(key.column) << " row " << int(key.row);
        }
    }
}

}  // namespace
}  // namespace oric
