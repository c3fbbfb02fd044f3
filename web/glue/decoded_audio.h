// Audio as the browser decodes it, put back on the scale the checker's own reader uses.
#pragma once
#include <cstddef>
#include <vector>

/// Finds, from every sample of a recording fed a block at a time, whether all are 8-bit or 16-bit
/// values as a browser decodes one (some divide the positive half by 127 or 32767, not 128 or
/// 32768), and puts each back on the checker's reader's scale: the value over 128 or 32768.
class integer_scale {
public:
    /// Takes count more samples of the recording, of any of its channels.
    void add(const float* samples, size_t count);
    /// Sample s on the reader's scale when every sample taken lies on one grid; s itself otherwise.
    float rescaled(float s) const;

private:
    bool fits_[4] = {true, true, true, true};  ///< every sample so far lies on grid i of GRIDS
};

/// When every sample of every channel is an 8-bit or a 16-bit value as a browser decodes one,
/// rescales them all as the checker's reader does: the value over 128 or 32768.
void rescale_integer_samples(std::vector<std::vector<float>>& channels);
