// The converter for the page: the same run as the command line's, on files in memory.
#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "driver/alc_filter.h"
#include "driver/run.h"
#include "json_text.h"
#include "tape/tape_reader.h"
#include "web_api.h"

namespace {

std::string console;
std::string programs;

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string program_json(bool alc) {
    std::string name_text(reinterpret_cast<const char*>(name));
    int declared = end - start + 1;
    return "{\"name\":" + json_string(name_text) + ",\"start\":" + std::to_string(start) + ",\"end\":" +
           std::to_string(end) + ",\"declared\":" + std::to_string(declared < 0 ? 0 : declared) +
           ",\"size\":" + std::to_string(prog_size) + ",\"type\":" + std::to_string(header[2]) +
           ",\"autorun\":" + std::to_string(header[3]) + ",\"alc\":" + (alc ? "true" : "false") + "}";
}

}  // namespace

extern "C" {

int bt_convert(const char* options, const char* tap_path, const char* wav_path) {
    std::vector<std::string> args = words(options);
    args.insert(args.begin(), "brisktone");
    args.push_back(tap_path);
    args.push_back(wav_path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Emscripten starts with a umask of 0777: a file created with the umask's mode could not be read back.
    umask(022);
    int status = 1;
    console = capture_output([&] { status = run(static_cast<int>(args.size()), argv.data()); });
    return status;
}

const char* bt_console() { return console.c_str(); }

const char* bt_programs(const char* tap_path) {
    programs = "[";
    // The warnings the reader prints belong to the run's console, not to the list.
    capture_output([&] {
        reset_run();
        in = std::fopen(tap_path, "rb");
        if (in == nullptr) return;
        reset_tape_reader();
        for (bool first = true; read_program(); first = false) {
            test_ALC();
            if (!first) programs += ",";
            programs += program_json(ALC == 1);
            ALC = 0;
        }
        reset_run();
    });
    programs += "]";
    return programs.c_str();
}

}
