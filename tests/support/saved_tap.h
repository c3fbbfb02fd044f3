// What --save-tap wrote, held to the programs a tape was made from: the same programs byte for
// byte, or every byte written otherwise listed as doubtful in the checker's JSON report.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "oric/tap_programs.h"
#include "support/json_value.h"

/// Expects got to hold want's programs: header fields, name and bytes; what names the case.
void expect_same_programs(const std::vector<oric::TapProgram>& got, const std::vector<oric::TapProgram>& want,
                          const std::string& what);

/// The addresses listed as doubtful in the blocks of a JSON report.
std::vector<int> listed_addresses(const json_value& blocks);

/// The bytes of saved written otherwise than want holds them (a saved program matched with the
/// one wanted at its address) and not listed as doubtful in blocks.
size_t unlisted_wrong_bytes(const std::vector<oric::TapProgram>& saved, const std::vector<oric::TapProgram>& want,
                            const json_value& blocks);
