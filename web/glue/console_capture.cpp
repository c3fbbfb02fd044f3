#include "console_capture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {
const char* const output_path = "/tmp/brisktone-console.txt";
}

std::string capture_output(const std::function<void()>& f) {
    std::fflush(stdout);
    // Reopening truncates: each capture holds only its own output.
    if (std::freopen(output_path, "w", stdout) == nullptr) return "";
    f();
    std::fflush(stdout);
    std::ifstream in(output_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
