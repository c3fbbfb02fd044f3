// brisktone-check's command line: the files to check and the settings of the model they play into.
#pragma once
#include <string>
#include <vector>

#include "check/recording/check_report.h"

/// What the command line asks for.
struct check_command {
    enum action_t { check, help, version, refused } action = check;  ///< what to do
    check_options options;            ///< settings for every file
    std::vector<std::string> files;   ///< the files, in order
    std::string tap;                  ///< the TAP file whose programs should load (--tap); empty: none
    std::string save_tap;             ///< where to write the programs read as a TAP file (--save-tap); empty: nowhere
    std::string error;                ///< why the line was refused
};

/// The usage text that --help prints.
extern const char* const CHECK_USAGE;

/// Reads the arguments after the program's name.
check_command parse_check_command(const std::vector<std::string>& args);
