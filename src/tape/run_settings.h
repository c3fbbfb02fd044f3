// The run settings the options give and the run's program count, read by every layer above, and
// where the run's messages go.
#pragma once
#include <cstdint>
#include <cstdio>

/// Option -s: the ROM-format stages at standard speed.
extern int32_t noF16speed;
/// Option -p: a long silence after every program.
extern int32_t longpause;
/// Option -m: the short first stage from the second program on.
extern int32_t multipartbooster;
/// The loader page: from -rXX, else the one the page selection chose; 0 while there is none.
extern int32_t userrelocate;
/// Number of the program being converted, from 1; 0 before the first.
extern int32_t prognum;

/// Where the run's messages go: standard output, or standard error when the WAV file takes standard output's place.
FILE* console();
/// Sends the run's messages to standard error (true) or to standard output (false).
void set_console_to_stderr(bool to_stderr);
/// Puts every run setting back to 0 and the messages back on standard output.
void reset_run_settings();
