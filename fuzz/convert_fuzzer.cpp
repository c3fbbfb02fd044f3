// Feeds arbitrary bytes as a TAP file through a whole run and checks what every result must satisfy:
// a clean exit status, the console's last line, and a WAV file whose header matches its samples.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run.h"

namespace {

std::string work_dir, tap_path, wav_path, console_path;

// The folder goes with the process: every worker of a long run makes one.
void remove_work_dir() {
    for (const std::string& path : {tap_path, wav_path, console_path}) std::remove(path.c_str());
    // A run ended part-way leaves nothing behind, but a worker killed inside one may: those go too.
    if (DIR* folder = opendir(work_dir.c_str())) {
        while (const dirent* entry = readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                std::remove((work_dir + "/" + entry->d_name).c_str());
        closedir(folder);
    }
    rmdir(work_dir.c_str());
}

// The header as it must stand after every completed run, apart from its two size fields.
const unsigned char fixed_header[44] = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
    0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();  // libFuzzer keeps the input that got here
}

uint32_t le32(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string read_console() {
    std::fflush(stdout);
    std::string text;
    FILE* file = std::fopen(console_path.c_str(), "rb");
    if (file == nullptr) broken("console capture lost");
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    return text;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void check_wav() {
    FILE* file = std::fopen(wav_path.c_str(), "rb");
    if (file == nullptr) broken("status 0 but no WAV file");
    unsigned char header[44];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) broken("WAV shorter than its header");
    uint32_t data_size = le32(header + 40);
    if (le32(header + 4) != data_size + 36) broken("RIFF size is not data size + 36");
    for (int i = 0; i < 44; ++i) {
        bool size_field = (i >= 4 && i < 8) || i >= 40;
        if (!size_field && header[i] != fixed_header[i]) broken("fixed header field changed");
    }
    static unsigned char chunk[1 << 16];
    uint64_t samples = 0;
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            unsigned char s = chunk[i];
            if (s != 48 && s != 128 && s != 208) broken("sample other than 48, 128, 208");
            if (samples + i < 3000 && s != 128) broken("lead silence is not silent");
        }
        samples += n;
    }
    std::fclose(file);
    if (samples < 3000) broken("lead silence missing");
    if (samples != data_size) broken("data size does not match the samples written");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brisktone-fuzz-XXXXXX";
    const char* base = mkdtemp(pattern.data());
    if (base == nullptr) broken("no temporary folder");
    work_dir = base;
    std::atexit(remove_work_dir);
    tap_path = work_dir + "/in.tap";
    wav_path = work_dir + "/out.wav";
    console_path = work_dir + "/console.txt";
    // The run prints on standard output; keep it for the checks and off the fuzzer's log.
    std::fflush(stdout);
    int console = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (console < 0 || dup2(console, STDOUT_FILENO) < 0) broken("cannot capture the console");
    close(console);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* tap = std::fopen(tap_path.c_str(), "wb");
    if (tap == nullptr) broken("cannot write the TAP file");
    if (size > 0 && std::fwrite(data, 1, size, tap) != size) broken("cannot write the TAP file");
    std::fclose(tap);
    std::remove(wav_path.c_str());
    std::fflush(stdout);
    if (ftruncate(STDOUT_FILENO, 0) != 0) broken("cannot empty the console capture");

    // The options follow from the input's length, so a saved input replays the same run; -p is left
    // out since it only adds silence and makes runs of many tiny programs slow.
    std::vector<std::string> args = {"brisktone"};
    char page[3] = "";
    if (size & 1) args.push_back("-s");
    if (size & 2) args.push_back("-m");
    if ((size & 4) && size > 0) {
        char option[8];
        std::snprintf(option, sizeof option, "-r%02X", 1 + data[0] % 255);
        std::snprintf(page, sizeof page, "%02X", 1 + data[0] % 255);
        args.push_back(option);
    }
    args.push_back(tap_path);
    args.push_back(wav_path);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    reset_run();
    int status = run(static_cast<int>(args.size()), argv.data());
    std::string console = read_console();

    if (status == 0) {
        const std::string closing = "Brisktone v1.2a --- File converted, using page #";
        size_t line = console.rfind(closing);
        if (line == std::string::npos || console.size() != line + closing.size() + 4 ||
            !ends_with(console, ".\n"))
            broken("no closing line after status 0");
        if (page[0] != '\0' && console.compare(line + closing.size(), 2, page) != 0)
            broken("closing line does not name the page given with -r");
        check_wav();
    } else if (status == 1) {
        if (!ends_with(console, "(v1.2a - 03/2019)\n")) broken("status 1 without its message and version line");
        if (file_exists(wav_path)) broken("status 1 left a WAV file behind");
    } else {
        broken("exit status other than 0 and 1");
    }
    return 0;
}
