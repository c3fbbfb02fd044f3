// Without the real ROMs, how each program of a recording is reached: who asks the ROM to listen
// for it, as the headers tell (a BASIC program asks with the CLOADs its text holds, ROM 1.0
// stopping any CLOAD at Ready after the first; a machine-code program that starts itself and calls
// the ROM's tape load is the loader of the parts after it, one that calls none may do anything;
// one that does not start itself leaves the Oric at Ready),
// and whether the person at the keyboard, typing CLOAD"" again at Ready, is in time for the next
// program's leader, as the silences tell.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "check/findings/findings.h"
#include "check/session/person_at_keyboard.h"

/// How each of blocks is reached on a stand-in ROM (v10: ROM 1.0's rule), the recording played
/// at speed, this person at the keyboard. Blocks from the first one not read whole on count as
/// asked for: their own verdicts tell.
std::vector<program_reach> reach_without_roms(const std::vector<block_finding>& blocks, bool v10, double speed,
                                              const person_figures& person);

/// True when machine code holds a call (JSR or JMP) of either ROM's tape load: CLOAD, or the
/// tape set-up a loader calls.
bool calls_rom_load(const std::vector<unsigned char>& code);

/// The CLOAD commands in the text of a BASIC program of data (at start), strings and REM left out.
int basic_cloads(const std::vector<unsigned char>& data, int start);

/// Per CLOAD command of that text, in order: true when it asks for the slow format (",S").
std::vector<bool> basic_slow_cloads(const std::vector<unsigned char>& data, int start);

/// Why a program reached as r (late, near, unseen, never found or format unseen) on rom may not load, with the fix; number
/// is the program's, from 1; blocks as given to reach_without_roms.
std::string reach_failure(const std::string& rom, const program_reach& r, size_t number,
                          const std::vector<block_finding>& blocks, const person_figures& person);
