#include "driver/run.h"

#include <cstdio>

#include "compress/byte_encoder.h"
#include "compress/dictionary.h"
#include "driver/alc_filter.h"
#include "driver/command_line.h"
#include "driver/program_block.h"
#include "driver/version.h"
#include "driver/wav_output.h"
#include "loader/loader_image.h"
#include "loader/page_selection.h"
#include "signal/wav_writer.h"
#include "tape/tap_limit.h"
#include "tape/tape_reader.h"

// A failure once the WAV file is open: the new file goes, whatever stood at its name stays.
static int stop_run(const char* message, const char* file) {
    std::fprintf(console(), message, file);
    print_version();
    if (in != nullptr) std::fclose(in);
    in = nullptr;
    discard_wav_output();
    return 1;
}

static_assert(TAP_SIZE_LIMIT == size_t(64) << 20, "the message names the limit");

static int stop_on_read_error() {
    if (tap_too_large()) return stop_run("Cannot read %s file: more than 64 MiB, far more than any tape holds\n\n", tap_name);
    return stop_run("Cannot read %s file (read error)\n\n", tap_name);
}

static bool tap_read_ok() { return !tap_read_failed() && !tap_too_large(); }

static bool wav_write_ok() { return !wav_too_large() && !wav_write_failed(); }

static int stop_on_write_error() {
    if (wav_too_large())
        return stop_run("Cannot write %s file: a WAV file cannot hold more than 4 GiB\n\n", wav_name);
    if (wav_output_damaged_old_file())
        return stop_run("Cannot write %s file (disk full, or write error): the old file is lost,"
                        " it holds part of the new one\n\n", wav_name);
    return stop_run("Cannot write %s file (disk full, or write error)\n\n", wav_name);
}

// Whether every message so far reached the console. When one could not be written (a full disk
// under standard output), standard error says so once, if it is not the console itself.
static bool console_reported = false;

static bool console_written() {
    if (std::fflush(console()) == 0 && !std::ferror(console())) return true;
    if (!console_reported && console() != stderr)
        std::fprintf(stderr, "Cannot write the messages on standard output (disk full, or write error)\n\n"
                             "(v" BRISKTONE_VERSION " - 03/2019)\n");
    console_reported = true;
    return false;
}

static double share(double count) { return stattotal > 0 ? count * 100.0 / stattotal : 0.0; }

void reset_run() {
    if (in != nullptr) std::fclose(in);
    discard_wav_output();
    reset_command_line();
    reset_wav_writer();
    reset_byte_encoder();
    reset_loader_tape_header();
    patch_loader(1);
    ALC = 0;
    reset_tape_reader();
    reset_dictionary();
    in = nullptr;
    out = nullptr;
    console_reported = false;
}

int run(int argc, char** argv) {
    reset_run();
    // The WAV file on standard output's pipe (or file) must not get the messages mixed in.
    if (argc > 2) set_console_to_stderr(wav_output_is_stream(argv[argc - 1]));
    int status = 1;
    if (init(argc, argv) != 0) {
        if (fileproblem != 1) print_help();
        print_version();
    } else {
        status = convert();
    }
    // A run whose messages were lost does not pass for a success.
    return console_written() ? status : 1;
}

int convert() {
    relocate();
    if (!tap_read_ok()) return stop_on_read_error();
    if (userrelocate == 0)
        return stop_run("No memory page is free for the loader in %s: choose one with -rXX\n\n", tap_name);
    loader_tape_header[4] = static_cast<unsigned char>(userrelocate);
    loader_tape_header[6] = static_cast<unsigned char>(userrelocate);

    write_riff_header();
    emit_silence(3000);

    bool found = false;
    while (read_program()) {
        found = true;
        if (!tap_read_ok()) return stop_on_read_error();
        test_ALC();
        if (ALC == 1) {
            std::fprintf(console(), "\n --- ALC correction program detected; skipped (useless).\n");
            ALC = 0;
            continue;
        }
        write_program_block();
        if (!wav_write_ok()) return stop_on_write_error();
    }
    if (!tap_read_ok()) return stop_on_read_error();
    // A file of anything but a tape would give a WAV of silence that looks like a success.
    if (!found) return stop_run("no Oric program found in %s\n\n", tap_name);
    std::fclose(in);
    in = nullptr;

    if (!wav_write_ok()) return stop_on_write_error();
    if (!finish_wav()) return stop_on_write_error();
    // The listings that went before must have reached the console before the WAV file takes its name.
    if (!console_written()) {
        discard_wav_output();
        return 1;
    }
    if (!commit_wav_output()) return stop_on_write_error();

    std::fprintf(console(), "Compression stats: %.2f%% none - %.2f%% RLE - %.2f%% dictionary.\n\n", share(statnormal),
                share(statRLE), share(statdictionary));
    std::fprintf(console(), "Brisktone v" BRISKTONE_VERSION " --- File converted, using page #%02X.\n", userrelocate);
    return 0;
}
