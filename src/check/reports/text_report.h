// The checker's report as text: what it found, block by block, then the level, timing, margins and result.
#pragma once
#include <ostream>

#include "check/findings/findings.h"

/// Writes findings as the text report.
void write_text_report(const findings& f, std::ostream& out);
