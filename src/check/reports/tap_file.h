// The programs read, written as a TAP file.
#pragma once
#include <string>
#include <vector>

#include "check/findings/takes.h"

/// The bytes of a TAP file holding programs in order: each 3 sync bytes, $24, the 9-byte header,
/// the name, a 0 and the data.
std::vector<unsigned char> tap_image(const std::vector<merged_program>& programs);

/// Writes programs as a TAP file at path; false, with the reason in error, when it cannot.
bool write_tap_file(const std::string& path, const std::vector<merged_program>& programs, std::string& error);
