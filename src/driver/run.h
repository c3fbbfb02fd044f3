// One whole run of the converter, from the command line to the closing line.
#pragma once

/// Converts the TAP file named on the command line into the WAV file; returns the exit status.
int run(int argc, char** argv);
/// The run once init has taken the options and opened both files: the page, every program block,
/// the closing line; returns the exit status.
int convert();
/// Puts every module back to its start state, so that a process can make several runs (tests, fuzzing).
void reset_run();
