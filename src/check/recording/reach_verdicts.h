// Without the real ROMs, a recording of two programs or more: how each program is reached on each
// stand-in, and the verdicts that follow for a program the person at the keyboard cannot be in
// time for.
#pragma once
#include "check/findings/findings.h"
#include "check/playing/check_options.h"

/// Notes in f.reached how each block of f is reached on each ROM judged; a block typed for too
/// late will not load (those after it are not reached), one that only a running ROM can tell of
/// may fail, and the ROM's tally of phases at which every block loaded says so.
void judge_reach(findings& f, const check_options& options);
