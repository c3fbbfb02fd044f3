#include "loader_stages.h"

#include "loader/loader_image.h"
#include "support/wav_decoder.h"

namespace oric {

std::vector<LoaderStage> loader_stages(const std::vector<uint8_t>& wav_file, std::string& error) {
    std::vector<LoaderStage> stages;
    const decoded_wav decoded = decode_wav(wav_file);
    error = decoded.error;
    const std::vector<signal_event> events = signal_events(wav_samples(wav_file));
    for (const decoded_block& block : decoded.blocks) {
        LoaderStage stage;
        stage.booster = block.variant == block_variant::booster;
        stage.load_address = uint16_t((block.page << 8) + (stage.booster ? 0x8C : 0x2E));
        stage.image = block.first_stage;
        // The decoder undoes the mask; the ROM stores the bytes as sent.
        for (size_t k = 0; !stage.booster && k < stage.image.size(); ++k) {
            if (int(k) >= LOADER_MASK_FIRST && int(k) <= LOADER_MASK_LAST) stage.image[k] ^= LOADER_MASK;
        }
        for (const signal_event& e : events) {
            if (e.kind == event_kind::silence && e.start > block.first_sample) {
                stage.fast_start_sample = e.start;
                break;
            }
        }
        stage.end_sample = block.end_sample;
        std::array<uint8_t, 32> descriptor;
        std::copy(block.descriptor.begin(), block.descriptor.end(), descriptor.begin());
        stage.descriptor = descriptor;
        stages.push_back(stage);
    }
    return stages;
}

LoaderBenchResult run_loader_bench(const std::vector<uint8_t>& wav_file, RomVersion version,
                                   const std::vector<TapProgram>& expected, const AnalogModel& analog) {
    std::string error;
    const std::vector<LoaderStage> stages = loader_stages(wav_file, error);
    if (stages.size() < expected.size()) {
        LoaderBenchResult result;
        result.failure = "the decoder read " + std::to_string(stages.size()) + " of " +
                         std::to_string(expected.size()) + " blocks: " + error;
        return result;
    }
    TapeAudio audio;
    if (!parse_tape_wav(wav_file, audio, error)) {
        LoaderBenchResult result;
        result.failure = error;
        return result;
    }
    return run_loader_bench(audio, version, stages, expected, analog);
}

}  // namespace oric
