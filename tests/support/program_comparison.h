// Comparing the blocks the checker's decoder (src/check/) reads back with the programs they came from.
#pragma once
#include <string>
#include <vector>

#include "check/tape_reading/wav_decoder.h"
#include "support/tap_builder.h"

/// Compares decoded blocks with the programs they came from; empty when header, names and data all match.
/// A program that declares fewer bytes than it holds is expected with the declared bytes only.
std::string compare_with_programs(const std::vector<decoded_block>& blocks, const std::vector<tap_program>& programs);
