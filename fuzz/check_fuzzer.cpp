// Feeds arbitrary bytes as an audio file through the checker: the reader (from memory, from a
// file by its path, from a pipe), the input comparator, the decoder, the emulated Oric's loader on
// the stand-in ROM or, when ORIC_ROMS names their folder, on the real ROMs, the margin search and
// the comparison with a TAP file's programs. Whatever the bytes, it must end with an exit status
// of 0, 1 or 2 and a report that says which.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "check/command_line/check_file.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();  // libFuzzer keeps the input that got here
}

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Where this process writes an input to read it back by path; the file goes at exit. The removal
// is registered once the path is made, so that it runs before the path is destroyed.
const std::string& input_path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/check_fuzzer." + std::to_string(getpid()) + ".wav";
    }();
    static const bool removed_at_exit = std::atexit([] { std::remove(input_path().c_str()); }) == 0;
    (void)removed_at_exit;
    return path;
}

// The program of the seeds' one.tap, as --tap would give it.
std::vector<oric::TapProgram> expected_programs() {
    oric::TapProgram hello;
    hello.start = 0x0500, hello.end = 0x0505, hello.type = 0x80, hello.name = "HELLO";
    hello.data = {0xA9, 0x41, 0x20, 0xD9, 0xCC, 0x60};
    return {hello};
}

enum class source { memory, file, pipe };

check_status check_from(source from, const std::vector<unsigned char>& file, const check_options& options,
                        std::string& name, std::ostream& out) {
    if (from == source::file) {
        name = input_path();
        std::FILE* f = std::fopen(name.c_str(), "wb");
        if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) broken("cannot write the input file");
        std::fclose(f);
        return check_file(name, options, out);
    }
    if (from == source::pipe) {
        int ends[2];
        if (pipe(ends) != 0) broken("cannot make a pipe");
        // The writer runs beside the check, as a player or a shell's pipe would.
        std::thread writer([&] {
            size_t done = 0;
            while (done < file.size()) {
                ssize_t put = write(ends[1], file.data() + done, file.size() - done);
                if (put <= 0) break;
                done += static_cast<size_t>(put);
            }
            close(ends[1]);
        });
        name = "/dev/fd/" + std::to_string(ends[0]);
        check_status s = check_file(name, options, out);
        writer.join();
        close(ends[0]);
        return s;
    }
    name = "in";
    return check_audio_bytes(name, file, options, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> file(data, data + size);
    check_options options;
    // The model's settings follow from the input's length, so a saved input replays the same run.
    if (size & 1) options.hysteresis = 0.02;
    if (size & 2) options.highpass_hz = 200;
    if (size & 4) options.speed = 1.01;
    // The margin search (and with it more phases) for a quarter of the inputs, the real ROMs for a
    // quarter of the others: both at once take minutes under the sanitizers.
    options.margins = (size & 24) == 24;
    const char* roms = std::getenv("ORIC_ROMS");
    if (roms && *roms && !options.margins && (size & 96) == 64) options.roms_dir = roms;
    // Two start phases reach every path the forty do, at a twentieth of the time.
    options.phases = 2;
    const source from = (size & 48) == 32 ? source::file : (size & 48) == 48 ? source::pipe : source::memory;
    if (size & 128) options.programs = expected_programs();
    std::ostringstream out;
    std::string name;
    check_status status = check_from(from, file, options, name, out);
    const std::string report = out.str();
    if (report.rfind(name + ": ", 0) != 0) broken("the report does not begin with the file's name");
    switch (status) {
    case CHECK_LOADS:
        if (!contains(report, "Result: every block loads on ") || contains(report, "may fail"))
            broken("status 0 without its result line");
        break;
    case CHECK_FAILS:
        // Every result line but the one of a sure load: the file's fate, "only just", or each
        // ROM's fate where they differ ("loads on ROM 1.1; may fail on ROM 1.0: ...").
        if (!contains(report, "Result: this file will not load") && !contains(report, "Result: this file may fail") &&
            !contains(report, "Result: loads, but only just: ") &&
            !contains(report, "but only just, with no margin: it may fail") && !contains(report, "but it may fail on ROM 1.0") &&
            !(contains(report, "Result: loads on ") && (contains(report, "; may fail on ") || contains(report, "; will not load on "))) &&
            !contains(report, "Result: may fail on ") && !contains(report, "Result: will not load on "))
            broken("status 1 without its result line");
        break;
    case CHECK_UNREADABLE:
        if (!contains(report, (name + ": cannot be read: ").c_str())) broken("status 2 without its reason");
        break;
    default: broken("a status other than 0, 1 and 2");
    }
    return 0;
}
