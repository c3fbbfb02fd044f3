#include "check/reports/tap_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// The sync bytes a TAP file carries ahead of a program, as the tape tools write them.
constexpr int TAP_SYNC_BYTES = 3;

std::vector<unsigned char> tap_image(const std::vector<merged_program>& programs) {
    std::vector<unsigned char> out;
    for (const merged_program& m : programs) {
        const read_program& p = m.program;
        out.insert(out.end(), TAP_SYNC_BYTES, 0x16);
        out.push_back(0x24);
        for (int b : {0, 0, p.type, p.autorun, p.end >> 8, p.end & 0xFF, p.start >> 8, p.start & 0xFF, 0})
            out.push_back(static_cast<unsigned char>(b));
        out.insert(out.end(), p.name.begin(), p.name.end());
        out.push_back(0);
        out.insert(out.end(), p.data.begin(), p.data.end());
    }
    return out;
}

bool write_tap_file(const std::string& path, const std::vector<merged_program>& programs, std::string& error) {
    const std::vector<unsigned char> image = tap_image(programs);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // An empty image (nothing was read) makes an empty file; fwrite is given no null buffer.
    const bool written = image.empty() || std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (std::fclose(f) != 0 || !written) {
        error = path + ": the file could not be written whole";
        return false;
    }
    return true;
}
