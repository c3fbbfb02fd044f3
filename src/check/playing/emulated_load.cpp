/*
 * Turns a recording's samples into comparator edges, reads those edges back as periods and
 * silences, and plays them into an emulated Oric to learn which blocks load. The edges come first,
 * since input_events and both players take them rather than samples, and the speed enters only
 * when they are played. play_loader builds one loader stage per block found for a single bench
 * run, while play_full plays the whole tape into a ROM image and judges it by the programs
 * expected. Both fold the bench's result into one outcome per block or program, in order: loaded
 * up to the first failure, then not reached.
 */
#include "check/playing/emulated_load.h"

#include "audio/recording.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "check/tape_reading/pulse_events.h"
#include "loader/loader_image.h"
#include "loader/stage_shapes.h"
#include "oric/full_bench.h"
#include "oric/loader_bench.h"
#include "oric/rom_images.h"

// Both slots are emptied first and filled as each file is accepted, so after a false return roms
// may still hold the first image. Callers must go by the return value, not by whether a slot is
// filled.
bool load_roms(const std::string& dir, oric_roms& roms, std::string& error) {
    // Each image is known by its content, whatever its name: a ROM 1.1 image named basic10.rom is ROM 1.1.
    roms = oric_roms{};
    // The overloads taking an error_code report a filesystem failure through it instead of
    // throwing, so an unreadable path ends as a message in error.
    std::error_code ignored;
    if (!std::filesystem::is_directory(dir, ignored)) {
        error = dir + (std::filesystem::exists(dir, ignored) ? " is not a folder" : ": no such folder");
        return false;
    }
    std::string first_name;
    for (const char* name : {"basic10.rom", "basic11b.rom"}) {
        const std::string path = dir + "/" + name;
        std::vector<uint8_t> image;
        std::string why;
        if (!oric::read_bytes_within(path, size_t(1) << 20, image, why)) {
            error = path + " cannot be read: " + why;
            return false;
        }
        const std::optional<oric::RomVersion> version = oric::known_rom_version(image);
        if (!version) {
            error = path + " is an unknown ROM image (" + std::to_string(image.size()) + " bytes): neither ROM 1.0 nor ROM 1.1";
            return false;
        }
        std::vector<uint8_t>& slot = *version == oric::RomVersion::v10 ? roms.v10 : roms.v11;
        // Two files for two versions: a slot already filled on the second pass means both hold the
        // same version, so the other one is absent. With two 1.0 images the message names 1.1 as
        // missing.
        if (!slot.empty()) {
            error = dir + " holds no ROM " + (*version == oric::RomVersion::v10 ? "1.1" : "1.0") + " image: " + first_name +
                    " and " + name + " both hold ROM " + (*version == oric::RomVersion::v10 ? "1.0" : "1.1");
            return false;
        }
        slot = std::move(image);
        first_name = name;
    }
    return true;
}

namespace {

// The comparator's edges for a player that holds each sample: a change of level only where a
// sample takes the held value past the hysteresis, at the sample's own instant.
oric::TapeEdges held_edges(const std::vector<float>& samples, int rate, float peak, double hysteresis) {
    // With hysteresis 0.10 and peak 0.5 the threshold is 0.05: a sample of 0.06 raises the level,
    // 0.03 and -0.04 leave it high, and -0.06 lowers it. The level starts low, so the first edge
    // is a rise.
    oric::TapeEdges e;
    e.rate = static_cast<uint32_t>(rate);
    e.samples = samples.size();
    const float h = static_cast<float>(hysteresis) * peak;
    bool level = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!level && samples[i] > h) level = true, e.times.push_back(static_cast<double>(i));
        else if (level && samples[i] < -h) level = false, e.times.push_back(static_cast<double>(i));
    }
    return e;
}

}  // namespace

// Below HELD_BELOW_RATE the edge times are whole sample indexes, from held_edges; from that rate
// up comparator_edges makes them.
oric::TapeEdges edges_of(const std::vector<float>& samples, int rate, float peak, const input_model& model) {
    if (rate < HELD_BELOW_RATE) return held_edges(samples, rate, peak, model.hysteresis);
    return oric::comparator_edges(samples.data(), samples.size(), static_cast<uint32_t>(rate), peak, model.hysteresis,
                                  model.highpass_hz);
}

// If the tape starts high, its first edge is a fall, so the rises are edges 1, 3, 5 and the falls
// 0, 2, 4; starting low swaps them. Edges at or past the end of the samples are dropped before
// pulse_events measures the gaps.
std::vector<signal_event> input_events(const oric::TapeEdges& tape, bool falling) {
    std::vector<double> rises;
    rises.reserve(tape.times.size() / 2 + 1);
    // The level toggles at every edge: the rising ones are every other, from the first or the second.
    for (size_t k = tape.first_level != falling ? 1 : 0; k < tape.times.size(); k += 2)
        if (tape.times[k] < static_cast<double>(tape.samples)) rises.push_back(tape.times[k]);
    return pulse_events(rises, tape.samples, static_cast<int>(tape.rate));
}

std::vector<block_outcome> play_loader(const oric::TapeEdges& tape, const std::vector<found_block>& blocks,
                                       const std::vector<oric::TapProgram>& expected, oric::RomVersion version,
                                       double speed, double delay, bool as_rom_runs) {
    const int rate = static_cast<int>(tape.rate);
    std::vector<block_outcome> out(blocks.size());
    // The blocks play in one machine, in order: a booster stage finds the loader the first block left.
    std::vector<oric::LoaderStage> stages;
    std::vector<oric::TapProgram> programs;
    size_t playable = 0;
    // Stops at the first block that cannot be given to the bench, leaving playable as its index
    // and the reason in its outcome. Stages and programs grow together, so entry i of each belongs
    // to block i.
    for (; playable < blocks.size(); ++playable) {
        const found_block& f = blocks[playable];
        block_outcome& o = out[playable];
        if (!f.stage_read) {
            o.failure = "the ROM does not read its first loader stage: " + f.error;
            o.seconds = double(f.error_sample) / rate;
            break;
        }
        // An unread program matters only when nothing was expected for this block. Past this
        // check, carried_program is called only for blocks whose program was read.
        if (playable >= expected.size() && !f.program_read) {
            o.failure = "its program cannot be read from the recording to compare (" + f.error + ")";
            o.seconds = double(f.error_sample) / rate;
            break;
        }
        oric::LoaderStage stage;
        stage.booster = f.block.variant == block_variant::booster;
        stage.load_address = uint16_t((f.block.page << 8) + (stage.booster ? BOOSTER_STAGE.low : FULL_STAGE.low));
        stage.image.assign(f.block.first_stage.begin(), f.block.first_stage.end());
        // The ROM stores the stage as sent; the decoder took its mask off.
        for (size_t k = 0; !stage.booster && k < stage.image.size(); ++k)
            if (int(k) >= LOADER_MASK_FIRST && int(k) <= LOADER_MASK_LAST) stage.image[k] ^= LOADER_MASK;
        stage.fast_start_sample = as_rom_runs ? f.loader_start : f.fast_start;
        // Without a program read the block's own end is not relied on, so the stage lasts until
        // the next block starts, or to the end of the tape.
        size_t next = playable + 1 < blocks.size() ? blocks[playable + 1].block.first_sample : tape.samples;
        stage.end_sample = f.program_read ? f.block.end_sample : next;
        stages.push_back(stage);
        programs.push_back(playable < expected.size() ? expected[playable] : carried_program(f.block));
    }
    oric::LoaderBenchResult r;
    if (!stages.empty()) r = oric::run_loader_bench(tape, version, stages, programs, speed, delay);
    // Blocks below this count loaded, and the one at it is where play stopped. With three blocks
    // and the second unplayable, one stage runs; if it loads, block 0 loads, block 1 keeps the
    // reason set above and block 2 is not reached. If block 0 fails instead, it takes the bench's
    // failure and block 1 is marked not reached, though its text stays.
    const size_t loaded = static_cast<size_t>(std::max(r.blocks, 0));
    for (size_t i = 0; i < out.size(); ++i) {
        block_outcome& o = out[i];
        if (i < loaded) {
            o.loads = true;
        } else if (i == loaded) {
            // The bench's own failure; else the block it could not be given (its reason set above).
            if (!r.failure.empty()) {
                o.emulated = true;
                o.failure = r.failure;
                o.seconds = r.failure_seconds;
                o.stack_astray = r.stack_astray;
            }
        } else {
            o.reached = false;
        }
    }
    return out;
}

std::vector<block_outcome> play_full(const oric::TapeEdges& tape, const std::vector<uint8_t>& rom,
                                     const std::vector<oric::TapProgram>& expected, double speed,
                                     const oric::Retyping& retype) {
    oric::FullBenchOptions options;
    options.analog.speed = speed;
    options.expected = expected;
    options.retype = retype;
    oric::FullBenchResult r = oric::run_full_bench(rom, tape, options);
    std::vector<block_outcome> out(expected.size());
    bool failed = false;
    for (size_t i = 0; i < expected.size(); ++i) {
        block_outcome& o = out[i];
        if (failed) {
            o.reached = false;
            continue;
        }
        // A load counts when its content matched and, where the start was checked, the program
        // also started. The index test comes first because the bench may report fewer loads than
        // were expected.
        if (i < r.loads.size() && r.loads[i].mismatch.empty() && (!r.loads[i].checked_start || r.loads[i].started)) {
            o.loads = true;
            continue;
        }
        // Only the first program that did not load carries the run's failure and its time; those
        // after it are marked not reached, even if the bench lists a load for them.
        failed = true;
        o.emulated = true;
        o.failure = r.failure.empty() ? "it did not load" : r.failure;
        o.seconds = r.failure_seconds;
    }
    return out;
}
