// brisktone-check: tells whether audio files (brisktone's own, or a recording of a player) would load on an Oric.
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <exception>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "check/command_line/check_command_line.h"
#include "check/command_line/check_file.h"
#include "check/command_line/progress_display.h"
#include "check/findings/takes.h"
#include "check/reports/takes_report.h"
#include "check/reports/tap_file.h"
#include "check/playing/emulated_load.h"
#include "driver/alc_filter.h"
#include "driver/command_line.h"
#include "driver/standard_streams.h"
#include "oric/tap_programs.h"
#include "tape/tap_limit.h"

namespace {

// With --save-tap: every file judged, its programs merged as takes of one tape, the TAP written,
// then the reports; several takes are followed by the report on their merging.
int save_tap(const check_command& c) {
    std::vector<findings> takes;
    int status = CHECK_LOADS;
    for (const std::string& file : c.files) {
        takes.push_back(judge_file(file, c.options));
        if (!takes.back().error.empty() || !takes.back().roms_error.empty()) status = CHECK_UNREADABLE;
    }
    merged_tape merged;
    std::string error;
    if (status != CHECK_UNREADABLE) {
        merged = merge_takes(takes, c.files);
        if (!merged.error.empty()) {
            std::cerr << "brisktone-check: --save-tap: " << merged.error << "\n";
            return CHECK_UNREADABLE;
        }
        if (!write_tap_file(c.save_tap, merged.programs, error)) status = CHECK_FAILS;
    }
    for (size_t i = 0; i < takes.size(); ++i) {
        if (i > 0 && !c.options.json) std::cout << "\n";
        if (takes.size() == 1 && takes[i].error.empty()) {
            if (error.empty()) takes[i].saved_tap = c.save_tap;
            else takes[i].save_error = error;
        }
        const check_status s = write_report(takes[i], c.options, std::cout);
        if (takes.size() == 1 && s != CHECK_LOADS) status = std::max(status, static_cast<int>(s));
    }
    if (takes.size() > 1 && status != CHECK_UNREADABLE) {
        if (!c.options.json) std::cout << "\n";
        write_takes_report(merged, c.files, error.empty() ? c.save_tap : "", error, c.options.json, std::cout);
        if (merged.doubtful() > 0) status = std::max(status, static_cast<int>(CHECK_FAILS));
    }
    return status;
}

// A setting no file can be checked without: said on standard error, and with --json in each
// file's line too, so that a script reading the JSON learns why.
int refuse_every_file(const check_command& c, const std::string& why) {
    std::cerr << "brisktone-check: " << why << "\n";
    if (c.options.json)
        for (const std::string& file : c.files) {
            findings f;
            f.name = file;
            f.error = why;
            write_report(f, c.options, std::cout);
        }
    return CHECK_UNREADABLE;
}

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
        std::string error;
        if (!oric::read_tap_file(c.tap, TAP_SIZE_LIMIT, c.options.programs, error))
            return refuse_every_file(c, c.tap + ": cannot be read as a TAP file: " + error);
        // The converter leaves the ALC correction program out of the WAV: so does the comparison.
        const auto alc = [](const oric::TapProgram& p) { return is_ALC_program(p.data.data(), static_cast<int32_t>(p.data.size())); };
        std::erase_if(c.options.programs, alc);
        if (c.options.programs.empty())
            return refuse_every_file(c, c.tap + ": cannot be read as a TAP file with a program in it");
    }
    if (!c.options.roms_dir.empty()) {
        oric_roms roms;
        std::string error;
        if (!load_roms(c.options.roms_dir, roms, error)) return refuse_every_file(c, "cannot use the ROMs: " + error);
    }
    if (!c.save_tap.empty()) return save_tap(c);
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
    // A closed descriptor would be taken by the input or a temporary file, and the report written into it.
    if (!open_closed_standard_streams()) return CHECK_UNREADABLE;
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
