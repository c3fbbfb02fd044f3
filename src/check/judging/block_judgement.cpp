#include "check/judging/block_judgement.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "check/playing/parallel_runs.h"
#include "check/playing/start_phases.h"

bool judgement::all_load() const {
    for (const block_outcome& o : outcome)
        if (!o.loads) return false;
    return true;
}

judgement judge(const oric::TapeEdges& tape, const std::vector<signal_event>& input, double speed,
                const std::vector<oric::TapProgram>& programs, const std::vector<oric::TapProgram>& expected,
                const check_options& options, const oric_roms& roms, size_t blocks, bool stop_early, bool sure,
                const std::vector<decided_rom>* decided) {
    judgement j;
    const size_t n = tape.samples;
    j.played = find_blocks(input, n, static_cast<int>(tape.rate), speed, stage_limits(options.rom_10, options.rom_11));
    blocks = std::max(blocks, j.played.size());
    j.outcome.assign(blocks, block_outcome{true, true, false, "", -1});
    j.which.assign(blocks, "");
    j.nearest.assign(blocks, nearest_limit());
    j.phases.assign(blocks, {});
    for (size_t i = 0; i < j.played.size(); ++i) {
        size_t end = i + 1 < j.played.size() ? j.played[i + 1].block.first_sample : n;
        j.nearest[i] = nearest_class_limit(input, j.played[i].fast_start, end, speed);
    }
    bool marginal = std::any_of(j.nearest.begin(), j.nearest.end(), [](const nearest_limit& l) { return l.marginal(); });
    if (sure && marginal && roms.v10.empty()) {
        // Loading by the luck of the processor's phase is no sure load.
        j.outcome[0] = block_outcome{false, true, false, "a period comes near a class limit", -1};
        return j;
    }
    auto merge = [&](std::vector<block_outcome> o, const char* label) {
        o.resize(blocks, block_outcome{false, false, false, "", -1});
        bool any = false;
        for (size_t i = 0; i < blocks; ++i)
            if (j.outcome[i].loads && !o[i].loads) {
                j.outcome[i] = o[i];
                j.which[i] = label;
                any = true;
            }
        return any;
    };
    if (decided) {
        for (const decided_rom& d : *decided) {
            for (size_t i = 0; i < blocks; ++i) {
                j.phases[i].push_back({d.rom, d.phases, i < d.loaded.size() ? d.loaded[i] : 0});
                const block_outcome o = i < d.outcome.size() ? d.outcome[i] : block_outcome{false, false, false, "", -1};
                if (j.outcome[i].loads && !o.loads) {
                    j.outcome[i] = o;
                    j.which[i] = d.rom + (i < d.which.size() && !d.which[i].empty() ? ", " + d.which[i] : "");
                }
            }
        }
        return j;
    }
    if (!stop_early && roms.v10.empty()) {
        // Every start phase on each stand-in ROM; each block's first failure at its lowest phase.
        // With no period near a limit every phase reads alike: one stands for all.
        const size_t tried = std::clamp<size_t>(options.phases, 1, START_PHASES);
        const size_t played_phases = marginal ? tried : 1;
        std::vector<std::pair<oric::RomVersion, const char*>> asked;
        if (options.rom_10) asked.push_back({oric::RomVersion::v10, "ROM 1.0"});
        if (options.rom_11) asked.push_back({oric::RomVersion::v11, "ROM 1.1"});
        // Every ROM's phases at once: run r * played_phases + k is phase k on ROM r.
        std::vector<std::vector<block_outcome>> all = run_parallel<std::vector<block_outcome>>(
            asked.size() * played_phases, options.jobs, [&](size_t run) {
                return play_loader(tape, j.played, programs, asked[run / played_phases].first, speed,
                                   phase_delay(run % played_phases));
            });
        for (size_t r = 0; r < asked.size(); ++r) {
            const char* label = asked[r].second;
            std::vector<std::vector<block_outcome>> runs(std::make_move_iterator(all.begin() + long(r * played_phases)),
                                                         std::make_move_iterator(all.begin() + long((r + 1) * played_phases)));
            for (size_t i = 0; i < blocks; ++i) j.phases[i].push_back({label, tried, 0});
            const uint64_t every = (uint64_t(1) << tried) - 1;
            for (size_t k = 0; k < runs.size(); ++k) {
                std::vector<block_outcome>& o = runs[k];
                o.resize(blocks, block_outcome{false, false, false, "", -1});
                for (size_t i = 0; i < blocks; ++i) {
                    if (o[i].loads) {
                        j.phases[i].back().loaded |= runs.size() == 1 ? every : uint64_t(1) << k;
                    } else if (j.outcome[i].loads || (!j.outcome[i].reached && o[i].reached)) {
                        j.outcome[i] = o[i];
                        j.which[i] = std::string(label) + (k ? ", start phase " + std::to_string(k + 1) + " of " +
                                                                   std::to_string(tried)
                                                             : "");
                    }
                }
            }
        }
        return j;
    }
    struct rom_run {
        oric::RomVersion version;
        const std::vector<uint8_t>* rom;
        const char* label;
    };
    std::vector<rom_run> asked;
    if (options.rom_10) asked.push_back({oric::RomVersion::v10, &roms.v10, "ROM 1.0"});
    if (options.rom_11) asked.push_back({oric::RomVersion::v11, &roms.v11, "ROM 1.1"});
    auto play_on = [&](size_t r) {
        const rom_run& a = asked[r];
        if (!a.rom->empty()) return play_full(tape, *a.rom, expected, speed);
        // Each stand-in reads the first stage as its own ROM does.
        const bool v10 = a.version == oric::RomVersion::v10, one = options.rom_10 != options.rom_11;
        return play_loader(tape,
                           one ? j.played : find_blocks(input, n, static_cast<int>(tape.rate), speed, stage_limits(v10, !v10)),
                           programs, a.version, speed);
    };
    if (stop_early && free_threads(options.jobs) == 0) {
        // No thread to spare: the first failure spares the other ROM its run.
        for (size_t r = 0; r < asked.size(); ++r)
            if (merge(play_on(r), asked[r].label)) return j;
    } else {
        // The ROMs side by side, their outcomes taken in order: with stop_early the first to fail ends it.
        std::vector<std::vector<block_outcome>> on_rom =
            run_parallel<std::vector<block_outcome>>(asked.size(), options.jobs, play_on);
        for (size_t r = 0; r < asked.size(); ++r)
            if (merge(std::move(on_rom[r]), asked[r].label) && stop_early) return j;
    }
    for (int phase = 1; marginal && phase <= PHASES && roms.v10.empty(); ++phase) {
        std::vector<found_block> later = j.played;
        for (found_block& f : later) f.fast_start += static_cast<size_t>(phase);
        bool v11 = options.rom_11 && (phase % 2 || !options.rom_10);
        bool failed = merge(play_loader(tape, later, programs, v11 ? oric::RomVersion::v11 : oric::RomVersion::v10, speed),
                            v11 ? "ROM 1.1, the tape started later" : "ROM 1.0, the tape started later");
        if (failed && stop_early) return j;
    }
    return j;
}
