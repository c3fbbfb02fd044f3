// The checker's report as text: what it found, block by block, then the level, timing, margins and result.
#pragma once
#include <string>
#include <ostream>

#include "check/findings/findings.h"

/// The text report's result line, without its "Result: ": the words a page shows as its headline.
std::string result_line(const findings& f);

/// Writes findings as the text report.
void write_text_report(const findings& f, std::ostream& out);
