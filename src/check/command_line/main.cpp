// brisktone-check: tells whether audio files (brisktone's own, or a recording of a player) would load on an Oric.
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <exception>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "check/command_line/check_command_line.h"
#include "check/command_line/check_file.h"
#include "check/command_line/progress_display.h"
#include "check/playing/emulated_load.h"
#include "driver/alc_filter.h"
#include "driver/command_line.h"
#include "oric/tap_programs.h"

namespace {

int check_all(int argc, char** argv) {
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
        // The converter leaves the ALC correction program out of the WAV: so does the comparison.
        const auto alc = [](const oric::TapProgram& p) { return is_ALC_program(p.data.data(), static_cast<int32_t>(p.data.size())); };
        std::erase_if(c.options.programs, alc);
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
    // Progress only where a user watches: nothing on standard error for a script or a pipe.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    int status = CHECK_LOADS;
    for (size_t i = 0; i < c.files.size(); ++i) {
        if (i > 0 && !c.options.json) std::cout << "\n";
        check_status s;
        if (terminal) {
            // The report waits for the progress line to be erased, both being on the same terminal.
            std::ostringstream report;
            {
                progress_display shown(std::cerr, c.files[i]);
                check_options options = c.options;
                options.progress = [&](double done, double total, size_t blocks) { shown.update(done, total, blocks); };
                s = check_file(c.files[i], options, report);
            }
            std::cout << report.str() << std::flush;
        } else {
            s = check_file(c.files[i], c.options, std::cout);
        }
        if (s == CHECK_UNREADABLE || status == CHECK_UNREADABLE) status = CHECK_UNREADABLE;
        else if (s == CHECK_FAILS) status = CHECK_FAILS;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // A few heaps for all the threads: with one per thread, each keeps its own high-water mark of
    // the stretches it judged, and the whole grows with the recording's length.
    mallopt(M_ARENA_MAX, 4);
#endif
    // Each file's failures are its own report's; this catches what is left (a TAP file too large
    // for the memory, say), so that nothing ends in an abort.
    try {
        return check_all(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cout << std::flush;
        std::cerr << "brisktone-check: not enough memory\n";
    } catch (const std::exception& e) {
        std::cout << std::flush;
        std::cerr << "brisktone-check: " << e.what() << "\n";
    }
    return CHECK_UNREADABLE;
}
