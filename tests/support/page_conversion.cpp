#include "support/page_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "driver/command_line.h"
#include "driver/run.h"
#include "signal/wav_writer.h"
#include "tape/tape_reader.h"

int convert_with_page(const std::string& tap, const std::string& wav, int page) {
    reset_run();
    userrelocate = page;
    tap_name = tap.c_str();
    wav_name = wav.c_str();
    set_riff_rates();
    in = std::fopen(tap_name, "rb");
    out = std::fopen(wav_name, "wb");
    if (in == nullptr || out == nullptr) return -1;
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDOUT_FILENO);
    const int status = convert();
    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    close(console);
    close(nowhere);
    return status;
}
