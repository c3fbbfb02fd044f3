// The report on a tape's takes merged for --save-tap: per program what each take gave, and the
// bytes that stay doubtful.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "check/findings/takes.h"

/// Writes the report, as text or as one line of JSON; saved is the TAP written (empty: none, why in error).
void write_takes_report(const merged_tape& t, const std::vector<std::string>& names, const std::string& saved,
                        const std::string& error, bool json, std::ostream& out);
