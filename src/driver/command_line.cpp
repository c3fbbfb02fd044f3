#include "driver/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "driver/version.h"
#include "driver/wav_output.h"
#include "loader/refused_pages.h"
#include "signal/wav_writer.h"
#include "tape/tape_reader.h"

int32_t fileproblem = 0;

const char* tap_name = nullptr;
const char* wav_name = nullptr;

static const char* const help_text[] = {
    "\nUsage: Brisktone [ -opt1 ] [ -opt2 ] [ -opt3 ] [ -opt4 ] <.TAP file> <.WAV file>\n",
    "Produces a 44 kHz WAV file that should load very fast on most Orics,",
    "ROM 1.0 or ROM 1.1.\n",
    "Options: -s  'standard speed': use standard speed instead of F16 speed",
    "             for the loader (slower, but some Orics may not like F16?)",
    "         -p  'long pause': generates a 5 seconds silence between each part",
    "             of multipart programs (ERE Informatique programs, for instance,",
    "             require time to draw a loading screen).",
    "         -m  'multipart booster': if you know that page 1 is never affected by",
    "             the multipart program you're loading, this option allows to reduce",
    "             the loader size after part 1 (all following parts load faster!).",
    "         -rXX 'relocate': you can specify another memory page to store",
    "             Brisktone. Must be in hexadecimal, for instance '-r9F', '-r01'.",
    "             Default uses page 1, or another if something is loaded in page 1.",
    "Note:    dropped 'no loader' and 'old loader' options, that worked together,",
    "         since the old loader became too big to remain compatible.\n",
    "WARNING: requires a *perfect* WAV player. DO NOT convert the WAV file.",
};

void print_help() {
    for (const char* line : help_text) std::fprintf(console(), "%s\n", line);
}

void print_version() { std::fprintf(console(), "(v" BRISKTONE_VERSION " - 03/2019)\n"); }

void reset_command_line() {
    reset_run_settings();
    fileproblem = 0;
    tap_name = wav_name = nullptr;
}

static void print_relocation_example() {
    std::fprintf(console(), "Example: -rA5 relocates Brisktone at page $A5. Page $00 not allowed.\n");
}

// The usable pages as ranges: "$01, $04 to $BA, ...".
static void print_usable_pages() {
    std::fprintf(console(), "Usable pages:");
    const char* separator = " ";
    for (int page = 1; page < 256; ++page) {
        if (refused_page_reason(page) != nullptr) continue;
        int last = page;
        while (last + 1 < 256 && refused_page_reason(last + 1) == nullptr) ++last;
        if (last == page) std::fprintf(console(), "%s$%02X", separator, page);
        else std::fprintf(console(), "%s$%02X to $%02X", separator, page, last);
        separator = ", ";
        page = last;
    }
    std::fprintf(console(), ".\n");
}

static int32_t take_relocation(const char* argument) {
    if (argument[2] == '\0') {  // the dash and the letter alone
        std::fprintf(console(), "Bad relocation parameter: %s.\n", argument);
        print_relocation_example();
        fileproblem = 1;
        return 1;
    }
    long page = std::strtol(argument + 2, nullptr, 16);
    if (page < 1 || page > 255) {
        std::fprintf(console(), "Bad relocation parameter: %s\n", argument);
        print_relocation_example();
        fileproblem = 1;
        return 1;
    }
    if (const char* reason = refused_page_reason(static_cast<int>(page))) {
        std::fprintf(console(), "Cannot relocate Brisktone at page $%02X: %s.\n", static_cast<int>(page), reason);
        print_usable_pages();
        fileproblem = 1;
        return 1;
    }
    userrelocate = static_cast<int32_t>(page);
    return 0;
}

// An argument that is no option of this program, nor a place for one; the help text follows.
static int32_t refuse_parameter(const char* argument) {
    std::fprintf(console(), "Bad parameter: %s\n", argument);
    std::fprintf(console(), "Usage: [ -s|p|m|rxx ] [ -s|p|m|rxx ] [ -s|p|m|rxx ] <.TAP file> <.WAV file>\n");
    std::fprintf(console(), "(run the program without parameters for help)\n");
    return 1;
}

int32_t feed_parameters(const char* argument) {
    switch (std::tolower(static_cast<unsigned char>(argument[1]))) {
        case 's': noF16speed = 1; return 0;
        case 'p': longpause = 1; return 0;
        case 'm': multipartbooster = 1; return 0;
        case 'r': return take_relocation(argument);
        default: return refuse_parameter(argument);
    }
}

// The last two arguments are the files, so a word without a dash before them is a name that would
// be dropped. With more than two such names the first of them is refused; with two at most, the
// user's own names come first and an option stands in a file's place: that option is refused.
static const char* misplaced_argument(int argc, char** argv) {
    int stray = 0;
    for (int i = 1; i < argc - 2 && stray == 0; ++i)
        if (argv[i][0] != '-') stray = i;
    if (stray == 0) return nullptr;
    int names = 0;
    for (int i = 1; i < argc; ++i) names += argv[i][0] != '-';
    if (names > 2) return argv[stray];
    for (int i = stray + 1; i < argc; ++i)
        if (argv[i][0] == '-') return argv[i];
    return argv[stray];
}

// Creating the WAV file would empty the TAP file if both names lead to the same file.
static bool same_file(const char* a, const char* b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// A RIFF/WAVE file given as the TAP file: the names were most likely given the wrong way round.
static bool tap_is_wav_file() {
    unsigned char start[12];
    return peek_tap(start, sizeof start) == sizeof start && std::memcmp(start, "RIFF", 4) == 0 &&
           std::memcmp(start + 8, "WAVE", 4) == 0;
}

// An existing regular file that starts like a tape image (0x16 bytes, then 0x24) is someone's TAP
// file: writing the WAV over it would lose it.
static bool holds_tap_image(const char* file_name) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file_name, error)) return false;
    FILE* file = std::fopen(file_name, "rb");
    if (file == nullptr) return false;
    int c = std::fgetc(file);
    const bool synced = c == 0x16;
    while (c == 0x16) c = std::fgetc(file);
    std::fclose(file);
    return synced && c == 0x24;
}

// Reports a file that cannot be used, in place of the help text, and closes the TAP file if open.
static int32_t refuse_file(const char* message, const char* file) {
    std::fprintf(console(), message, file);
    if (in != nullptr) std::fclose(in);
    in = nullptr;
    fileproblem = 1;
    return 1;
}

int32_t init(int argc, char** argv) {
    if (argc <= 2) return 1;
    for (int i = 1; i <= 4 && i < argc; ++i) {
        if (argv[i][0] == '-' && feed_parameters(argv[i]) != 0) return 1;
    }
    if (const char* misplaced = misplaced_argument(argc, argv)) return refuse_parameter(misplaced);
    set_riff_rates();
    tap_name = argv[argc - 2];
    wav_name = argv[argc - 1];
    std::error_code error;
    // A folder opens for reading on some systems but holds no tape.
    in = std::filesystem::is_directory(tap_name, error) ? nullptr : std::fopen(tap_name, "rb");
    reset_tape_reader();
    if (in == nullptr) return refuse_file("Cannot open %s file (does not exit, or in use)\n\n", tap_name);
    keep_unseekable_tap();
    if (tap_is_wav_file())
        return refuse_file("Cannot use %s as the TAP file: it is a WAV file"
                           " (the TAP file comes first, then the WAV file)\n\n", tap_name);
    if (same_file(tap_name, wav_name))
        return refuse_file("Cannot use %s as the WAV file: it is the TAP file itself\n\n", wav_name);
    if (holds_tap_image(wav_name))
        return refuse_file("Cannot use %s as the WAV file: it is a TAP file, which would be lost"
                           " (the TAP file comes first, then the WAV file)\n\n", wav_name);
    if (!open_wav_output(wav_name)) return refuse_file("Cannot create %s file\n\n", wav_name);
    return 0;
}
