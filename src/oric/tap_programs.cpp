#include "oric/tap_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

bool read_bytes_within(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOENT ? "no such file" : std::string("cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        error = "a directory";
        return false;
    }
    std::vector<uint8_t> chunk(1 << 16);
    error.clear();
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = std::string("cannot be read (") + std::strerror(errno) + ")";
        if (got <= 0) break;
        // One byte past the limit tells a file of exactly the limit from a longer one.
        if (bytes.size() + static_cast<size_t>(got) > max_bytes) {
            error = "more than " + std::to_string(max_bytes >> 20) + " MiB";
            break;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    ::close(fd);
    return error.empty();
}

bool read_tap_file(const std::string& path, size_t max_bytes, std::vector<TapProgram>& programs, std::string& error) {
    std::vector<uint8_t> file;
    if (!read_bytes_within(path, max_bytes, file, error)) {
        if (error.rfind("more than", 0) == 0) error += ", far more than any tape holds";
        return false;
    }
    programs = parse_tap(file);
    return true;
}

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
