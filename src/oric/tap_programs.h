// The programs of a TAP file, as the bench expects to find them in the Oric's memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace oric {

/// One program of a TAP file.
struct TapProgram {
    uint16_t start = 0;           ///< first address
    uint16_t end = 0;             ///< last address, as the header declares it
    uint8_t type = 0;             ///< 0x00 BASIC, 0x80 machine code
    uint8_t autorun = 0;          ///< auto-run flag (non-zero: starts after loading)
    std::string name;             ///< without its 0
    std::vector<uint8_t> data;    ///< the bytes the file holds (fewer than declared when cut short)
};

/// Every program of a TAP file image: sync bytes, 0x24, header, name, data; stops at a cut.
std::vector<TapProgram> parse_tap(const std::vector<uint8_t>& file);
/// The same from a file; empty when it cannot be read.
std::vector<TapProgram> read_tap(const std::string& path);
/// The programs of the TAP file at path (a file, a pipe, a device), of which at most max_bytes are
/// read; false, with the reason in a user's words in error, when it cannot be read whole: missing,
/// a directory, a read error, longer than max_bytes.
bool read_tap_file(const std::string& path, size_t max_bytes, std::vector<TapProgram>& programs, std::string& error);

/// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> read_bytes(const std::string& path);
/// Reads the whole file at path (a file, a pipe, a device), at most max_bytes of it; false, with
/// the reason in a user's words in error, when it is missing, a directory, unreadable or longer.
bool read_bytes_within(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes, std::string& error);

/// The screen's top line, where both ROMs print their tape status after a file has loaded.
constexpr size_t ROM_STATUS_LINE = 0xBB80;

/// Compares the program with memory (the bytes below $C000; ROM space cannot hold any, and the
/// 40 bytes of the status line are the ROM's); empty when equal, else the first differing
/// address with both values and the count of differences.
std::string compare_memory(const TapProgram& program, const uint8_t* ram, size_t ram_size);

}  // namespace oric
