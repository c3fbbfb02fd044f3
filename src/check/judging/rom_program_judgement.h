// Judging a program in the ROM's own fast or slow format: from the ROM's routine run on its periods
// with each ROM's own limits for the format, or, with the real ROMs, from what the whole session
// did at every start phase; the same verdicts and causes as the converter's blocks get.
#pragma once
#include <cstddef>
#include <vector>

#include "check/findings/findings.h"
#include "check/judging/block_judgement.h"
#include "check/session/session_run.h"
#include "check/tape_reading/tape_program.h"

/// What a ROM-format program is judged against.
struct rom_program_context {
    int rate = 44100;          ///< Hz
    size_t offset = 0;         ///< the stretch's first sample in the recording
    size_t phases = 1;         ///< start phases a load is judged at
    bool rom_10 = true;        ///< ROM 1.0 judged
    bool rom_11 = true;        ///< ROM 1.1 judged
    const std::vector<decided_rom>* decided = nullptr;  ///< with the real ROMs: each one's session, else null
    size_t index = 0;          ///< the program's place among the blocks decided
    bool failed_before = false;  ///< an earlier block failed: the Oric never gets here
};

/// How far a player's speed may be off before it is named as a failure's cause.
constexpr double ROM_SPEED_TOLD = 0.08;

/// The program read as p (block number), judged.
block_finding judge_rom_program(const program_reading& p, size_t number, const rom_program_context& c);

/// With the real ROMs: the bytes the emulated Oric holds after loading program index (from 0) of
/// the sessions become the program read (ROM 1.1's where it loaded), and a byte that differs
/// between start phases, or between the ROM's load and the reading, is doubtful; a load then no
/// longer surely right may fail.
void take_session_bytes(block_finding& b, const std::vector<rom_session>& sessions, size_t index);
