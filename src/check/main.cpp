// brisktone-check: tells whether audio files (brisktone's own, or a recording of a player) would load on an Oric.
#include <iostream>
#include <string>
#include <vector>

#include "check/check_command_line.h"
#include "check/check_file.h"
#include "check/emulated_load.h"
#include "driver/command_line.h"
#include "oric/tap_programs.h"

// Runs the checker from the command line and turns its results into the exit status. Help, version
// and a refused command end at once. A TAP file and a ROM directory, where given, are tried before
// the first recording, so a bad one stops the run with CHECK_UNREADABLE; the ROMs loaded here
// serve only as that test, and check_file gets just the options. Over several files the worst
// result stands: one that loads after one that fails leaves CHECK_FAILS, and an unreadable file
// outranks both.
int main(int argc, char** argv) {
    check_command c = parse_check_command(std::vector<std::string>(argv + 1, argv + argc));
    switch (c.action) {
    case check_command::help: std::cout << CHECK_USAGE; return 0;
    case check_command::version:
        std::cout << "brisktone-check " << std::flush;
        print_version();
        return 0;
    case check_command::refused:
        std::cerr << "brisktone-check: " << c.error << "\n" << CHECK_USAGE;
        return CHECK_UNREADABLE;
    case check_command::check: break;
    }
    if (!c.tap.empty()) {
        c.options.programs = oric::read_tap(c.tap);
        if (c.options.programs.empty()) {
            std::cerr << "brisktone-check: " << c.tap << ": cannot be read as a TAP file with a program in it\n";
            return CHECK_UNREADABLE;
        }
    }
    if (!c.options.roms_dir.empty()) {
        oric_roms roms;
        std::string error;
        if (!load_roms(c.options.roms_dir, roms, error)) {
            std::cerr << "brisktone-check: " << error << "\n";
            return CHECK_UNREADABLE;
        }
    }
    int status = CHECK_LOADS;
    for (size_t i = 0; i < c.files.size(); ++i) {
        if (i > 0 && !c.options.json) std::cout << "\n";
        check_status s = check_file(c.files[i], c.options, std::cout);
        if (s == CHECK_UNREADABLE || status == CHECK_UNREADABLE) status = CHECK_UNREADABLE;
        else if (s == CHECK_FAILS) status = CHECK_FAILS;
    }
    return status;
}
