// The command line: options, the two files, and the run's messages.
#pragma once
#include <cstdint>

#include "tape/run_settings.h"

/// 1 once a file or an option was refused with its own message (no help text then).
extern int32_t fileproblem;

/// Name of the TAP file and of the WAV file given on the command line (set by init).
extern const char* tap_name;
extern const char* wav_name;

/// Takes one option that begins with a dash; 0 when taken, 1 when refused (messages printed).
int32_t feed_parameters(const char* argument);
/// Reads the options and opens both files; 0 when the run may go on, 1 when it must stop.
int32_t init(int argc, char** argv);
/// Prints the 17-line help text.
void print_help();
/// Prints the version line.
void print_version();
/// Forgets the options and names of the last run, run settings included (for a new run).
void reset_command_line();
