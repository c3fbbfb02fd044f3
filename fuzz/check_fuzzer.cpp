// Feeds arbitrary bytes as an audio file through the checker: the reader, the input comparator, the
// decoder and the emulated Oric's loader, margins left out so that a run stays short. Whatever the
// bytes, it must end with an exit status of 0, 1 or 2 and a report that says which.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "check/check_file.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();  // libFuzzer keeps the input that got here
}

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> file(data, data + size);
    check_options options;
    options.margins = false;
    // The model's settings follow from the input's length, so a saved input replays the same run.
    if (size & 1) options.hysteresis = 0.02;
    if (size & 2) options.highpass_hz = 200;
    if (size & 4) options.speed = 1.01;
    std::ostringstream out;
    check_status status = check_audio_bytes("in", file, options, out);
    const std::string report = out.str();
    if (report.rfind("in: ", 0) != 0) broken("the report does not begin with the file's name");
    switch (status) {
    case CHECK_LOADS:
        if (!contains(report, "Result: every block loads on ")) broken("status 0 without its result line");
        break;
    case CHECK_FAILS:
        if (!contains(report, "Result: this file will not load")) broken("status 1 without its result line");
        break;
    case CHECK_UNREADABLE:
        if (!contains(report, "in: cannot be read: ")) broken("status 2 without its reason");
        break;
    default: broken("a status other than 0, 1 and 2");
    }
    return 0;
}
