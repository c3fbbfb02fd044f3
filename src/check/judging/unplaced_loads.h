// The programs the real ROMs' session loaded where no reader placed one: the session decides
// them as it decides every other, each taking the block the reading left at its place (one it
// could not read, or a reading of the same program), or told as a block of its own.
#pragma once
#include <vector>

#include "check/findings/findings.h"
#include "check/session/session_run.h"

/// Takes the programs of sessions that no reader placed into f's blocks.
void take_unplaced_loads(findings& f, const std::vector<rom_session>& sessions);
