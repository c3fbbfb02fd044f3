// Converting TAP images with the built brisktone, for the tests that play the result.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace oric {

/// Writes tap to a fresh folder, runs brisktone with options on it and returns the WAV's bytes;
/// empty when the run failed (its output then goes to output).
std::vector<uint8_t> convert_tap(const std::vector<uint8_t>& tap, const std::vector<std::string>& options,
                                 std::string* output = nullptr);

/// Folder of the shared corpus and ROM images (../shared beside the repository).
std::string shared_dir();

/// Why the corpus tests cannot run (no corpus folder beside the checkout); empty when they can.
std::string missing_corpus();

/// The TAP files of the corpus and of the project's examples folder, by path.
std::vector<std::string> corpus_taps();

}  // namespace oric
