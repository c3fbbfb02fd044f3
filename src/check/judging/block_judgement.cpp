#include "check/judging/block_judgement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "check/playing/parallel_runs.h"
#include "check/playing/start_phases.h"
#include "check/session/person_at_keyboard.h"

bool judgement::all_load() const {
    for (const block_outcome& o : outcome)
        if (!o.loads) return false;
    return true;
}

namespace {

// What one call of judge plays, and with what.
struct judging_call {
    const oric::TapeEdges& tape;
    const std::vector<signal_event>& input;
    double speed;
    const std::vector<oric::TapProgram>& programs;
    const std::vector<oric::TapProgram>& expected;
    const check_options& options;
    const oric_roms& roms;
    size_t blocks;
};

const block_outcome NOT_PLAYED{false, false, false, "", -1};

// Takes o as the outcome of blocks that loaded so far and not in o; true when one did not.
bool merge_outcomes(judgement& j, std::vector<block_outcome> o, const char* label, size_t blocks) {
    o.resize(blocks, NOT_PLAYED);
    bool any = false;
    for (size_t i = 0; i < blocks; ++i)
        if (j.outcome[i].loads && !o[i].loads) {
            j.outcome[i] = o[i];
            j.which[i] = label;
            any = true;
        }
    return any;
}

// The real ROMs' outcomes, as the whole session decided them.
void take_decided(judgement& j, const std::vector<decided_rom>& decided, size_t blocks) {
    for (const decided_rom& d : decided) {
        for (size_t i = 0; i < blocks; ++i) {
            j.phases[i].push_back({d.rom, d.phases, i < d.loaded.size() ? d.loaded[i] : 0});
            const block_outcome o = i < d.outcome.size() ? d.outcome[i] : NOT_PLAYED;
            if (j.outcome[i].loads && !o.loads) {
                j.outcome[i] = o;
                j.which[i] = d.rom + (i < d.which.size() && !d.which[i].empty() ? ", " + d.which[i] : "");
            }
        }
    }
}

// One stand-in ROM's runs at every phase played: the phases each block loaded at, and each
// block's first failure at its lowest phase.
void take_phases(judgement& j, std::vector<std::vector<block_outcome>>& runs, const char* label, size_t tried, size_t blocks) {
    for (size_t i = 0; i < blocks; ++i) j.phases[i].push_back({label, tried, 0});
    const uint64_t every = (uint64_t(1) << tried) - 1;
    for (size_t k = 0; k < runs.size(); ++k) {
        std::vector<block_outcome>& o = runs[k];
        o.resize(blocks, NOT_PLAYED);
        for (size_t i = 0; i < blocks; ++i) {
            if (o[i].loads) {
                j.phases[i].back().loaded |= runs.size() == 1 ? every : uint64_t(1) << k;
            } else if (j.outcome[i].loads || (!j.outcome[i].reached && o[i].reached)) {
                j.outcome[i] = o[i];
                j.which[i] = std::string(label) + (k ? ", start phase " + std::to_string(k + 1) + " of " + std::to_string(tried) : "");
            }
        }
    }
}

// Hiss in the silence between a block's first stage and its data: stray pulses, each an edge the
// loader meets in one state or another as the processor's phase falls.
bool strays_before_data(const std::vector<signal_event>& input, const found_block& f) {
    const size_t to = f.block.data_sample ? f.block.data_sample : f.block.end_sample;
    auto e = std::lower_bound(input.begin(), input.end(), f.fast_start, [](const signal_event& x, size_t s) { return x.start < s; });
    for (; e != input.end() && e->start < to; ++e)
        if (e->kind == event_kind::period && e->open) return true;
    return false;
}

// True when the phase may decide how the blocks read: a period near a class limit, or stray
// pulses ahead of the data.
bool phase_decides(const std::vector<found_block>& played, const judging_call& c) {
    for (size_t i = 0; i < played.size(); ++i) {
        const size_t end = i + 1 < played.size() ? played[i + 1].block.first_sample : c.tape.samples;
        if (nearest_class_limit(c.input, played[i].fast_start, end, c.speed).marginal()) return true;
        if (played[i].stage_read && strays_before_data(c.input, played[i])) return true;
    }
    return false;
}

// The stand-in's loader starts once the silence after its stage is found, which the phases spread
// like the real ROMs' start. Stray pulses there may meet a loader started where the ROMs run it,
// as the edge ending the stage's last bit goes by, otherwise: where that one fails, the block does
// not load at that phase, and where its handover leaves the stack elsewhere than the stage
// started, which sends the ROM's return astray, at no phase on that ROM.
void refuse_early_failures(judgement& j, const judging_call& c, const std::vector<found_block>& read,
                           const std::pair<oric::RomVersion, const char*>& rom) {
    const bool strays = std::any_of(read.begin(), read.end(), [&](const found_block& f) { return f.stage_read && strays_before_data(c.input, f); });
    if (!strays) return;
    std::vector<block_outcome> early = play_loader(c.tape, read, c.programs, rom.first, c.speed, 0, true);
    for (size_t i = 0; i < early.size() && i < c.blocks; ++i) {
        if (!early[i].emulated || early[i].loads || !j.phases[i].back().loaded) continue;
        if (early[i].stack_astray) j.phases[i].back().loaded = 0;
        else j.phases[i].back().loaded &= ~uint64_t(1);
        j.outcome[i] = early[i];
        j.which[i] = std::string(rom.second) + ", the first stage run as the ROM runs it";
    }
}

// Every start phase on each stand-in ROM, each reading the first stages as its own ROM does: a
// bit that ROM 1.0 may read either way ROM 1.1 reads surely. With no period near a limit and no
// stray pulse ahead of the data every phase reads alike: one stands for all.
void judge_every_phase(judgement& j, const judging_call& c, bool marginal) {
    const check_options& options = c.options;
    const size_t tried = std::clamp<size_t>(options.phases, 1, START_PHASES);
    std::vector<std::pair<oric::RomVersion, const char*>> asked;
    if (options.rom_10) asked.push_back({oric::RomVersion::v10, "ROM 1.0"});
    if (options.rom_11) asked.push_back({oric::RomVersion::v11, "ROM 1.1"});
    std::vector<std::vector<found_block>> read;
    for (const auto& a : asked) {
        const bool v10 = a.first == oric::RomVersion::v10;
        read.push_back(asked.size() > 1 ? find_blocks(c.input, c.tape.samples, static_cast<int>(c.tape.rate), c.speed, stage_limits(v10, !v10),
                                                                      false, true)
                                        : j.played);
        marginal = marginal || (asked.size() > 1 && phase_decides(read.back(), c));
    }
    const size_t played_phases = marginal ? tried : 1;
    // Every ROM's phases at once: run r * played_phases + k is phase k on ROM r.
    std::vector<std::vector<block_outcome>> all = run_parallel<std::vector<block_outcome>>(
        asked.size() * played_phases, options.jobs, [&](size_t run) {
            const size_t r = run / played_phases;
            return play_loader(c.tape, read[r], c.programs, asked[r].first, c.speed, phase_delay(run % played_phases));
        });
    for (size_t r = 0; r < asked.size(); ++r) {
        std::vector<std::vector<block_outcome>> runs(std::make_move_iterator(all.begin() + long(r * played_phases)),
                                                     std::make_move_iterator(all.begin() + long((r + 1) * played_phases)));
        take_phases(j, runs, asked[r].second, tried, c.blocks);
        if (marginal) refuse_early_failures(j, c, read[r], asked[r]);
    }
}

// Each ROM at the first phase (with stop_early, the first failure ends it), then on the stand-ins
// a few later tape starts where periods come near a class limit.
void judge_at_first_phase(judgement& j, const judging_call& c, bool marginal, bool stop_early) {
    struct rom_run {
        oric::RomVersion version;
        const std::vector<uint8_t>* rom;
        const char* label;
    };
    const check_options& options = c.options;
    std::vector<rom_run> asked;
    if (options.rom_10) asked.push_back({oric::RomVersion::v10, &c.roms.v10, "ROM 1.0"});
    if (options.rom_11) asked.push_back({oric::RomVersion::v11, &c.roms.v11, "ROM 1.1"});
    auto play_on = [&](size_t r) {
        const rom_run& a = asked[r];
        // A stretch may hold parts the session reached by the person's CLOAD"" at Ready (a booster
        // part joins the part before it): the same person types it here.
        if (!a.rom->empty()) return play_full(c.tape, *a.rom, c.expected, c.speed, retyping_of(person_of(options)));
        // Each stand-in reads the first stage as its own ROM does.
        const bool v10 = a.version == oric::RomVersion::v10, one = options.rom_10 != options.rom_11;
        return play_loader(c.tape,
                           one ? j.played
                               : find_blocks(c.input, c.tape.samples, static_cast<int>(c.tape.rate), c.speed, stage_limits(v10, !v10),
                                             false, true),
                           c.programs, a.version, c.speed);
    };
    if (stop_early && free_threads(options.jobs) == 0) {
        // No thread to spare: the first failure spares the other ROM its run.
        for (size_t r = 0; r < asked.size(); ++r)
            if (merge_outcomes(j, play_on(r), asked[r].label, c.blocks)) return;
    } else {
        // The ROMs side by side, their outcomes taken in order: with stop_early the first to fail ends it.
        std::vector<std::vector<block_outcome>> on_rom = run_parallel<std::vector<block_outcome>>(asked.size(), options.jobs, play_on);
        for (size_t r = 0; r < asked.size(); ++r)
            if (merge_outcomes(j, std::move(on_rom[r]), asked[r].label, c.blocks) && stop_early) return;
    }
    for (int phase = 1; marginal && phase <= PHASES && c.roms.v10.empty(); ++phase) {
        std::vector<found_block> later = j.played;
        for (found_block& f : later) f.fast_start += static_cast<size_t>(phase), f.loader_start += static_cast<size_t>(phase);
        bool v11 = options.rom_11 && (phase % 2 || !options.rom_10);
        bool failed = merge_outcomes(j, play_loader(c.tape, later, c.programs, v11 ? oric::RomVersion::v11 : oric::RomVersion::v10, c.speed),
                                     v11 ? "ROM 1.1, the tape started later" : "ROM 1.0, the tape started later", c.blocks);
        if (failed && stop_early) return;
    }
}

// The bits of block f's stage that a stand-in ROM of limits may read either way, the one told
// in first (the first data or parity bit, whose limits differ between the ROMs, else the first
// start bit), and the share of start phases at which it reads them all right. The ROM's reading
// turns from a 1 to a 0 half-way between its limits; a 0 there reads right at hardly any phase, at
// more and more of them up to the sure limit (a 1 the same below). The bits taken apart, the
// shares multiply. On our WAV with wow at 0.2 to 0.5%, against the bench with the real ROMs at 40
// phases, this keeps ROM 1.0 at 24 phases where it loads at 14, 9 where at 7, 1 where at 0;
// shares across the whole band kept 31, 19 and 1.
double stage_share(const found_block& f, const rom_stage_limits& limits, size_t& bits, const unsure_bit*& first) {
    double share = 1;
    bits = 0;
    first = nullptr;
    for (const unsure_bit& b : f.unsure) {
        if (rom_bit_of(b.us, limits, b.start, b.before_us) >= 0) continue;
        ++bits;
        if (!first || (first->start && !b.start)) first = &b;
        const double one = limits.sure_one_us, zero = rom_zero_limit_us(limits, b.start, b.before_us);
        const double mid = (one + zero) / 2;
        const bool as_zero = b.us >= mid;
        share *= std::clamp(as_zero ? (b.us - mid) / (zero - mid) : (mid - b.us) / (mid - one), 0.0, 1.0);
    }
    return share;
}

// Below this many phases reckoned to load, a stand-in ROM surely misreads the stage: our WAV with
// wow, which the bench with the real ROMs loaded at 3 of 40 phases where 0.01 was reckoned, at none
// where 0.0026, 0.00001 or less; a steady player 0.6% fast or more (hundreds of bits at the limit)
// leaves 1e-20 or less.
constexpr double SURELY_MISREAD = 0.001;

// Of the phases t loaded at, those a stage read right at a share of them keeps: never all, and
// none only where the ROM surely misreads it.
void keep_share(phase_tally& t, double share) {
    const size_t loaded = t.count();
    const double expected = share * static_cast<double>(loaded);
    size_t keep = static_cast<size_t>(std::lround(expected));
    if (keep == 0 && expected >= SURELY_MISREAD) keep = 1;
    keep = std::min(keep, std::max<size_t>(loaded, 2) - 1);
    uint64_t kept = 0;
    for (uint64_t m = t.loaded; m && keep > 0; m &= m - 1, --keep) kept |= m & (~m + 1);
    t.loaded = kept;
}

// Where a stand-in ROM may read bits of a block's stage either way, it loads that block at some
// start phases only, as keep_share has it. The stage comes first: its doubt is the first failure
// wherever the loader loads, and where the ROM surely misreads it.
void hold_unsure_stages(judgement& j, const check_options& options, int rate, bool stop_early) {
    const std::pair<bool, const char*> asked[] = {{options.rom_10, "ROM 1.0"}, {options.rom_11, "ROM 1.1"}};
    for (size_t i = 0; i < j.played.size() && i < j.outcome.size(); ++i) {
        for (size_t r = 0; r < 2; ++r) {
            size_t bits = 0;
            const unsure_bit* first = nullptr;
            const double share = stage_share(j.played[i], r == 0 ? ROM_10_STAGE : ROM_11_STAGE, bits, first);
            if (!asked[r].first || bits == 0) continue;
            bool some = false;
            for (phase_tally& t : j.phases[i])
                if (t.rom == asked[r].second && t.count() > 0) keep_share(t, share), some = some || t.count() > 0;
            const bool surely = share * static_cast<double>(START_PHASES) < SURELY_MISREAD;
            const bool told = j.outcome[i].failure.rfind(STAGE_AT_LIMIT, 0) == 0;
            if (!told && (j.outcome[i].loads || (j.outcome[i].reached && (some || surely || stop_early)))) {
                j.outcome[i] = block_outcome{false, true, false, STAGE_AT_LIMIT + first->text, static_cast<double>(first->sample) / rate};
                j.which[i] = asked[r].second;
            }
        }
    }
}

}  // namespace

judgement judge(const oric::TapeEdges& tape, const std::vector<signal_event>& input, double speed,
                const std::vector<oric::TapProgram>& programs, const std::vector<oric::TapProgram>& expected,
                const check_options& options, const oric_roms& roms, size_t blocks, bool stop_early, bool sure,
                const std::vector<decided_rom>* decided) {
    judgement j;
    const size_t n = tape.samples;
    // The stand-ins read a stage bit at the ROM's limit as the nearer value, and hold it below.
    const bool stand_in = roms.v10.empty() && !decided;
    j.played = find_blocks(input, n, static_cast<int>(tape.rate), speed, stage_limits(options.rom_10, options.rom_11), false, stand_in);
    blocks = std::max(blocks, j.played.size());
    j.outcome.assign(blocks, block_outcome{true, true, false, "", -1});
    j.which.assign(blocks, "");
    j.nearest.assign(blocks, nearest_limit());
    j.phases.assign(blocks, {});
    for (size_t i = 0; i < j.played.size(); ++i) {
        size_t end = i + 1 < j.played.size() ? j.played[i + 1].block.first_sample : n;
        j.nearest[i] = nearest_class_limit(input, j.played[i].fast_start, end, speed);
    }
    const bool near_limit = std::any_of(j.nearest.begin(), j.nearest.end(), [](const nearest_limit& l) { return l.marginal(); });
    const bool strays = std::any_of(j.played.begin(), j.played.end(), [&](const found_block& f) { return f.stage_read && strays_before_data(input, f); });
    const bool marginal = near_limit || strays;
    if (sure && near_limit && roms.v10.empty()) {
        // Loading by the luck of the processor's phase is no sure load.
        j.outcome[0] = block_outcome{false, true, false, "a period comes near a class limit", -1};
        return j;
    }
    const judging_call call{tape, input, speed, programs, expected, options, roms, blocks};
    if (decided) take_decided(j, *decided, blocks);
    // Stray pulses ahead of the data are met in one state or another as the phase falls: a sure
    // load loads at every phase.
    else if ((!stop_early || (sure && strays)) && roms.v10.empty()) judge_every_phase(j, call, marginal);
    else judge_at_first_phase(j, call, marginal, stop_early);
    if (stand_in) hold_unsure_stages(j, options, static_cast<int>(tape.rate), stop_early);
    return j;
}
