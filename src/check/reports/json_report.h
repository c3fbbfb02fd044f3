// The checker's report as JSON, for scripts and the page: the same findings the text report tells.
#pragma once
#include <ostream>

#include "check/findings/findings.h"

/// Writes findings as one JSON object on one line (its fields are listed in man/brisktone-check.1).
void write_json_report(const findings& f, std::ostream& out);
