// The ROM images the bench knows, told apart by their content rather than by their file names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "oric/oric_machine.h"

namespace oric {

/// Size of an Oric BASIC ROM image: $C000 to $FFFF.
constexpr size_t ROM_IMAGE_SIZE = 0x4000;

/// CRC-32 (the one of zip and PNG) of bytes.
uint32_t crc32_of(const std::vector<uint8_t>& bytes);

/// The version of a known ROM image (ROM 1.0 of the Oric-1, ROM 1.1 of the Atmos, by their CRC-32);
/// empty for any other content, whatever its size or name.
std::optional<RomVersion> known_rom_version(const std::vector<uint8_t>& image);

}  // namespace oric
