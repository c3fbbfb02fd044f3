#include "support/tap_builder.h"

#include <cstdio>
#include <random>

std::vector<unsigned char> tap_header(const tap_program& program) {
    int end = program.start + static_cast<int>(program.data.size()) - 1 + program.end_adjust;
    return {0x00, 0x00, program.type, program.autorun,
            static_cast<unsigned char>((end >> 8) & 0xFF), static_cast<unsigned char>(end & 0xFF),
            static_cast<unsigned char>(program.start >> 8), static_cast<unsigned char>(program.start & 0xFF),
            0x00};
}

std::vector<unsigned char> tap_bytes(const tap_program& program) {
    std::vector<unsigned char> bytes = {0x16, 0x16, 0x16, 0x24};
    std::vector<unsigned char> header = tap_header(program);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), program.name.begin(), program.name.end());
    bytes.push_back(0x00);
    bytes.insert(bytes.end(), program.data.begin(), program.data.end());
    return bytes;
}

std::vector<unsigned char> tap_file(const std::vector<tap_program>& programs) {
    std::vector<unsigned char> bytes;
    for (const tap_program& program : programs) {
        std::vector<unsigned char> one = tap_bytes(program);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

std::vector<unsigned char> varied_bytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes;
    bytes.reserve(n);
    while (bytes.size() < n) {
        unsigned char value = static_cast<unsigned char>(random() % 4 == 0 ? random() % 8 : random());
        size_t run = random() % 5 == 0 ? 1 + random() % 40 : 1;
        for (size_t i = 0; i < run && bytes.size() < n; ++i) bytes.push_back(value);
    }
    return bytes;
}

tap_program basic_cloader(int cloads, uint16_t call, const std::string& name, bool slow) {
    std::vector<unsigned char> line = {0x0A, 0x00};
    for (int i = 0; i < cloads; ++i) {
        line.insert(line.end(), {0xB6, '"', '"'});
        if (slow) line.insert(line.end(), {',', 'S'});
        line.push_back(':');
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", call);
    line.insert(line.end(), {0xBF, '#'});
    for (const char* c = hex; *c; ++c) line.push_back(static_cast<unsigned char>(*c));
    line.push_back(0x00);
    const unsigned next = 0x0501 + 2 + static_cast<unsigned>(line.size());
    std::vector<unsigned char> text = {static_cast<unsigned char>(next & 0xFF), static_cast<unsigned char>(next >> 8)};
    text.insert(text.end(), line.begin(), line.end());
    text.insert(text.end(), {0x00, 0x00});
    return {0x0501, text, name, 0x00, 0x80, 0};
}

tap_program asking_loader(uint16_t start, int cloads) {
    // Per CLOAD: LDA #<q, STA $E9, LDA #>q, STA $EA, LDA $C076, BNE v11, JSR $E7AA, BEQ next (Z from
    // nothing: JMP), v11: JSR $E85B; then RTS and the text ':""'.
    std::vector<unsigned char> code;
    const size_t per = 22, quotes = static_cast<size_t>(cloads) * per + 1;
    const uint16_t q = static_cast<uint16_t>(start + quotes + 1);
    for (int i = 0; i < cloads; ++i) {
        const uint16_t next = static_cast<uint16_t>(start + (i + 1) * per);
        code.insert(code.end(), {0xA9, static_cast<unsigned char>(q & 0xFF), 0x85, 0xE9, 0xA9, static_cast<unsigned char>(q >> 8),
                                 0x85, 0xEA, 0xAD, 0x76, 0xC0, 0xD0, 0x06, 0x20, 0xAA, 0xE7, 0x4C,
                                 static_cast<unsigned char>(next & 0xFF), static_cast<unsigned char>(next >> 8), 0x20, 0x5B, 0xE8});
    }
    code.insert(code.end(), {0x60, ':', '"', '"', 0x00});
    return {start, code, "ASK", 0x80, 0xC7, 0};
}

tap_program loader_of_next(uint16_t start, size_t size, uint32_t seed, const std::string& name) {
    tap_program p = asking_loader(start);
    const std::vector<unsigned char> rest = varied_bytes(size > p.data.size() ? size - p.data.size() : 0, seed);
    p.data.insert(p.data.end(), rest.begin(), rest.end());
    p.name = name;
    return p;
}
