// Several takes of one tape merged into one set of programs: matched by header, each byte taken
// from the takes that read it surely, and what stays doubtful.
#pragma once
#include <string>
#include <vector>

#include "check/findings/findings.h"

/// One program of the tape, as the takes give it.
struct merged_program {
    read_program program;                 ///< its header and bytes, merged
    std::vector<doubtful_byte> doubtful;  ///< the bytes no take read surely, or that sure takes read otherwise
    std::vector<std::string> takes;       ///< per take, what it gave: "16168 bytes, 3 doubtful", "not read"
};

/// The programs of a tape from its takes.
struct merged_tape {
    std::vector<merged_program> programs;  ///< in tape order
    std::string error;                     ///< why the takes cannot be merged (not takes of one tape); empty when they can
    /// Bytes that stay doubtful.
    size_t doubtful() const;
};

/// Merges the programs read in takes (one findings per file, named names).
merged_tape merge_takes(const std::vector<findings>& takes, const std::vector<std::string>& names);
