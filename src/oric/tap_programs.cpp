#include "oric/tap_programs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace oric {

std::vector<TapProgram> parse_tap(const std::vector<uint8_t>& file) {
    std::vector<TapProgram> programs;
    size_t at = 0;
    while (true) {
        while (at < file.size() && file[at] != 0x16) ++at;
        while (at < file.size() && file[at] == 0x16) ++at;
        if (at >= file.size() || file[at] != 0x24) break;
        ++at;
        if (at + 9 > file.size()) break;
        TapProgram p;
        p.type = file[at + 2];
        p.autorun = file[at + 3];
        p.end = uint16_t(file[at + 4] << 8 | file[at + 5]);
        p.start = uint16_t(file[at + 6] << 8 | file[at + 7]);
        at += 9;
        while (at < file.size() && file[at] != 0) p.name.push_back(char(file[at++]));
        ++at;
        size_t size = p.end >= p.start ? size_t(p.end - p.start + 1) : 0;
        size_t have = at < file.size() ? std::min(size, file.size() - at) : 0;
        p.data.assign(file.begin() + long(at), file.begin() + long(at + have));
        at += have;
        programs.push_back(std::move(p));
    }
    return programs;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<TapProgram> read_tap(const std::string& path) { return parse_tap(read_bytes(path)); }

std::string compare_memory(const TapProgram& program, const uint8_t* ram, size_t ram_size) {
    size_t differences = 0;
    char first[96] = "";
    for (size_t i = 0; i < program.data.size(); ++i) {
        size_t address = program.start + i;
        if (address >= ram_size) break;
        if (address >= ROM_STATUS_LINE && address < ROM_STATUS_LINE + 40) continue;
        if (ram[address] != program.data[i]) {
            if (differences++ == 0) {
                std::snprintf(first, sizeof first, "$%04zX holds $%02X, expected $%02X", address,
                              ram[address], program.data[i]);
            }
        }
    }
    if (differences == 0) return {};
    return std::string(first) + " (" + std::to_string(differences) + " bytes differ)";
}

}  // namespace oric
