// The band-limited waveform a player rebuilds from samples: the windowed sinc the tape input's
// model interpolates with, and the same waveform sampled again at another rate.
#pragma once
#include <cstdint>
#include <vector>

namespace oric {

/// The kernel reaches this many samples each side of a point.
constexpr int SINC_HALF_WIDTH = 16;

/// The Kaiser-windowed sinc (beta 8) at t samples from its centre, cut off at the Nyquist
/// frequency: 1 at 0, 0 at every other whole sample and beyond SINC_HALF_WIDTH.
double windowed_sinc(double t);

/// The waveform of samples at from Hz, sampled at to Hz: the kernel centred on each sample,
/// its cut-off lowered to to / 2 when to is the lower rate. Linear phase: output sample m stands
/// for time m / to, the input's sample n for n / from. Ceil(size * to / from) samples.
std::vector<float> resample(const std::vector<float>& samples, uint32_t from, uint32_t to);

}  // namespace oric
