// Whether a block's loader is the converter's own, piece by piece, patched for the block's page.
#pragma once
#include <string>

#include "check/tape_reading/wav_decoder.h"

/// The first loader piece of b that is not the converter's own, in words; empty when every piece is.
std::string loader_difference(const decoded_block& b);
