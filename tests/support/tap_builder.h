// Building TAP file images for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// The 24-byte program of the worked examples (at $0500): eight values, runs of 4, 3 and 2.
inline const std::vector<unsigned char> worked_program = {
    0x00, 0x00, 0x00, 0x00, 0xA9, 0x00, 0x85, 0x00, 0xA9, 0x01, 0x85, 0x01,
    0xA9, 0x00, 0x20, 0x20, 0x20, 0xEA, 0xEA, 0x60, 0x00, 0xA9, 0xFF, 0x60};

/// One program as it stands in a TAP file.
struct tap_program {
    uint16_t start = 0x0500;                 ///< first address
    std::vector<unsigned char> data;          ///< its bytes; the end address follows from them
    std::string name;                         ///< without the terminating 0
    unsigned char type = 0x80;                ///< file type (0x00 BASIC, 0x80 machine code)
    unsigned char autorun = 0xC7;             ///< auto-run flag
    int end_adjust = 0;                       ///< added to the end address (to declare a wrong size)
};

/// The 9 tape header bytes of a program.
std::vector<unsigned char> tap_header(const tap_program& program);
/// Sync bytes, header, name, 0 and data of one program.
std::vector<unsigned char> tap_bytes(const tap_program& program);
/// Several programs one after the other.
std::vector<unsigned char> tap_file(const std::vector<tap_program>& programs);
/// n bytes from a fixed-seed generator, with runs mixed in (for round trips and property checks).
std::vector<unsigned char> varied_bytes(size_t n, uint32_t seed);

/// A BASIC loader at $0501 that starts itself: 10 CLOAD"" (cloads times), then CALL#call (hex);
/// with slow, each CLOAD"",S.
tap_program basic_cloader(int cloads, uint16_t call, const std::string& name = "LOADER", bool slow = false);
/// A machine-code program at start that starts itself and asks for the next part as a
/// multipart game's loader does, cloads times: it points BASIC's text pointer at "" and calls
/// the ROM's CLOAD ($E7AA on ROM 1.0, which has a 0 at $C076; $E85B on ROM 1.1), then returns.
tap_program asking_loader(uint16_t start, int cloads = 1);
/// A program of size bytes at start, named name, that starts itself and asks for the next part
/// as asking_loader does; the bytes after its code are varied_bytes of seed.
tap_program loader_of_next(uint16_t start, size_t size, uint32_t seed, const std::string& name);
