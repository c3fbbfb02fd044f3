#include "support/program_comparison.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFF);
    return text;
}

}  // namespace

std::string compare_with_programs(const std::vector<decoded_block>& blocks, const std::vector<tap_program>& programs) {
    if (blocks.size() != programs.size())
        return std::to_string(blocks.size()) + " blocks for " + std::to_string(programs.size()) + " programs";
    for (size_t i = 0; i < blocks.size(); ++i) {
        const decoded_block& b = blocks[i];
        const tap_program& p = programs[i];
        std::string which = "program " + std::to_string(i + 1) + ": ";
        std::vector<unsigned char> header = tap_header(p);
        if (!std::equal(header.begin(), header.end(), b.program_header().begin())) return which + "tape header differs";
        // The ROM stage and the descriptor carry at most the first 16 bytes of the name.
        size_t kept = std::min<size_t>(p.name.size(), 16);
        std::vector<unsigned char> first(p.name.begin(), p.name.begin() + static_cast<long>(kept));
        if (b.rom_name != first) return which + "name in the ROM-format stage differs";
        std::array<unsigned char, 16> padded{};
        std::copy(first.begin(), first.end(), padded.begin());
        if (b.descriptor_name() != padded) return which + "name in the descriptor differs";
        long declared = static_cast<long>(p.data.size()) + p.end_adjust;
        size_t expected = std::min(p.data.size(), static_cast<size_t>(std::max(0L, declared)));
        if (b.data.size() != expected)
            return which + std::to_string(b.data.size()) + " data bytes, expected " + std::to_string(expected);
        auto diff = std::mismatch(b.data.begin(), b.data.end(), p.data.begin());
        if (diff.first != b.data.end())
            return which + "data byte " + std::to_string(diff.first - b.data.begin()) + " is " + hex2(*diff.first) +
                   ", expected " + hex2(*diff.second);
    }
    return "";
}
