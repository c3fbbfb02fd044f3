// Audio as the browser decodes it, put back on the scale the checker's own reader uses.
#pragma once
#include <vector>

/// When every sample is an 8-bit value as a browser decodes one (some divide the positive half
/// by 127, not 128), rescales them all as the checker's reader does: (byte - 128) / 128.
void rescale_8_bit_samples(std::vector<float>& samples);
