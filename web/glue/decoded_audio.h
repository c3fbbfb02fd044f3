// Audio as the browser decodes it, put back on the scale the checker's own reader uses.
#pragma once
#include <vector>

/// When every sample of every channel is an 8-bit or a 16-bit value as a browser decodes one (some
/// divide the positive half by 127 or 32767, not 128 or 32768), rescales them all as the checker's
/// reader does: the value over 128 or 32768.
void rescale_integer_samples(std::vector<std::vector<float>>& channels);
