/*
 * Plays one tape to an emulated Oric once per ROM and start phase, and counts the runs in which
 * each program loads. The WAV is read and reduced to edges once, and the parallel runs then share
 * those edges and the ROM images. The yes-or-no answer is made from the counts: a program passes
 * when it reaches START_PHASES on both ROMs.
 */
#include "support/phase_bench.h"

#include <algorithm>
#include <cmath>

#include "check/playing/emulated_load.h"
#include "check/playing/parallel_runs.h"
#include "check/playing/start_phases.h"
#include "check/session/person_at_keyboard.h"
#include "oric/full_bench.h"
#include "oric/tape_input.h"

std::vector<std::vector<size_t>> bench_phases_loaded(const std::string& path, const std::vector<oric::TapProgram>& want,
                                                     bool slow, const std::string& roms_dir, double speed,
                                                     const person_figures& person) {
    oric::TapeAudio audio;
    std::string error;
    const std::vector<uint8_t> images[] = {oric::read_rom(roms_dir + "/basic10.rom"), oric::read_rom(roms_dir + "/basic11b.rom")};
    if (!oric::read_tape_wav(path, audio, error) || images[0].empty() || images[1].empty()) return {};
    float peak = 0;
    for (float x : audio.samples) peak = std::max(peak, std::fabs(x));
    const oric::TapeEdges edges = edges_of(audio.samples, static_cast<int>(audio.rate), peak, input_model{});
    // The runs need the edges alone, so the samples' memory is given back before they start.
    audio.samples = std::vector<float>();
    // Per run, per program: it loaded right, and every program before it did.
    const std::vector<std::vector<bool>> runs = run_parallel<std::vector<bool>>(2 * START_PHASES, 6, [&](size_t run) {
        oric::FullBenchOptions bench;
        bench.expected = want;
        bench.analog.speed = speed;
        bench.slow.assign(want.size(), slow);
        bench.retype = retyping_of(person);
        // The run number holds both choices: were START_PHASES 8, run 11 would be the second ROM
        // (11 / 8) at phase 3 (11 % 8).
        bench.tape_delay = phase_delay(run % START_PHASES);
        const oric::FullBenchResult r = oric::run_full_bench(images[run / START_PHASES], edges, bench);
        std::vector<bool> loaded(want.size(), false);
        // A run may report fewer loads than want has programs; those without a report stay false.
        for (size_t i = 0; i < want.size() && i < r.loads.size(); ++i) {
            const oric::LoadReport& l = r.loads[i];
            // Stopping here leaves the later programs false as well, even if they loaded, since a
            // count includes the programs before.
            if (!l.mismatch.empty() || (l.checked_start && !l.started)) break;
            loaded[i] = true;
        }
        return loaded;
    });
    std::vector<std::vector<size_t>> counts(2, std::vector<size_t>(want.size(), 0));
    for (size_t run = 0; run < runs.size(); ++run)
        for (size_t i = 0; i < want.size(); ++i) counts[run / START_PHASES][i] += runs[run][i];
    return counts;
}

std::vector<bool> bench_loads_at_every_phase(const std::string& path, const std::vector<oric::TapProgram>& want, bool slow,
                                             const std::string& roms_dir, double speed) {
    const std::vector<std::vector<size_t>> counts = bench_phases_loaded(path, want, slow, roms_dir, speed);
    // An unreadable WAV or ROM must be passed on as empty; the loop below would otherwise leave
    // every program true.
    if (counts.empty()) return {};
    std::vector<bool> every(want.size(), true);
    for (const std::vector<size_t>& rom : counts)
        for (size_t i = 0; i < want.size(); ++i) every[i] = every[i] && rom[i] == START_PHASES;
    return every;
}
