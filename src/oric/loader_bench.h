// The loader bench: the converter's loader on a stand-in ROM, fed the fast part of each block.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "oric/oric_machine.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"

namespace oric {

/// A 16K ROM of our own for version: the bytes the loader reads, the tape set-up routine
/// with the ROM's VIA writes, RTS for the other routines the loader calls; KIL everywhere
/// else, so that any other call or jump into it jams the processor.
std::vector<uint8_t> stand_in_rom(RomVersion version);

/// The outcome of playing one WAV file's blocks into the loader.
struct LoaderBenchResult {
    std::string failure;         ///< empty when every block loaded and handed over as it should
    int blocks = 0;              ///< blocks that loaded and handed over
    uint64_t cycles = 0;         ///< cycles emulated in all
    double wav_seconds = 0;      ///< length of the WAV
    std::string failed_stage;    ///< the loader stage or "handover" where a block failed
    double failure_seconds = 0;  ///< where in the recording (at its nominal rate) the failure showed
    bool stack_astray = false;   ///< the failure is a handover whose stack is not where the stage started
};

/// What the ROM would have left of one block's ROM-format stage, and where the fast part begins.
struct LoaderStage {
    std::vector<uint8_t> image;     ///< the first loader stage as the ROM stores it (masked, for a full one)
    uint16_t load_address = 0;      ///< where the ROM stores it, P:2E or P:8C
    bool booster = false;           ///< the short stage of a later block, not the full first stage
    uint64_t fast_start_sample = 0; ///< sample at which the fast part of the block begins
    uint64_t end_sample = 0;        ///< one past the block's last sample
    std::optional<std::array<uint8_t, 32>> descriptor;  ///< when given, page 2 must hold it at the handover
};

/// Places each stage in memory as the ROM would have, starts it at its load address and plays
/// the block's fast part through the analog model; checks each program in expected (one per
/// stage, in order) at the handover.
LoaderBenchResult run_loader_bench(const TapeAudio& audio, RomVersion version, const std::vector<LoaderStage>& stages,
                                   const std::vector<TapProgram>& expected, const AnalogModel& analog = {});
/// The same with the comparator's edges found already, played at speed, every edge delay cycles
/// later against the moment each block's loader starts (the tape's phase against the processor).
LoaderBenchResult run_loader_bench(const TapeEdges& edges, RomVersion version, const std::vector<LoaderStage>& stages,
                                   const std::vector<TapProgram>& expected, double speed = 1.0, double delay = 0);

}  // namespace oric
