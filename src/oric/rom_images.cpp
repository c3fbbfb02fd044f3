/*
 * Accepts an image only if it has the exact size and then one of two CRC-32 values, computed
 * through a table built at compile time.
 */
#include "oric/rom_images.h"

#include <array>

namespace oric {

namespace {

constexpr std::array<uint32_t, 256> crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Bits leave at the low end, matching the right shift in crc32_of: 0x80 becomes 1 after
        // seven shifts, so table[0x80] is 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// The images every Oric emulator knows as basic10.rom and basic11b.rom.
constexpr uint32_t ROM_10_CRC = 0xF18710B4;
constexpr uint32_t ROM_11_CRC = 0xC3A92BEF;

}  // namespace

uint32_t crc32_of(const std::vector<uint8_t>& bytes) {
    static constexpr std::array<uint32_t, 256> table = crc_table();
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    // Undoes the initial inversion, so no bytes at all give 0.
    return c ^ 0xFFFFFFFFu;
}

std::optional<RomVersion> known_rom_version(const std::vector<uint8_t>& image) {
    if (image.size() != ROM_IMAGE_SIZE) return std::nullopt;
    const uint32_t crc = crc32_of(image);
    if (crc == ROM_10_CRC) return RomVersion::v10;
    if (crc == ROM_11_CRC) return RomVersion::v11;
    return std::nullopt;
}

}  // namespace oric
