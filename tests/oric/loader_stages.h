// The loader bench's stages read from a converter WAV with the checker's decoder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "oric/loader_bench.h"

namespace oric {

/// Each block's first loader stage as the ROM would store it, from the decoder's reading of the
/// ROM-format stage; the fast part begins with the first silence after that stage. Fewer stages
/// than blocks when the decoder stops, with its reason in error.
std::vector<LoaderStage> loader_stages(const std::vector<uint8_t>& wav_file, std::string& error);

/// The loader bench on a whole WAV file: its stages as above, its samples through analog as the tape.
LoaderBenchResult run_loader_bench(const std::vector<uint8_t>& wav_file, RomVersion version,
                                   const std::vector<TapProgram>& expected, const AnalogModel& analog = {});

}  // namespace oric
