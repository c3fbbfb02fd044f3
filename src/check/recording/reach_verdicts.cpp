#include "check/recording/reach_verdicts.h"

#include <string>
#include <vector>

#include "check/session/reach_without_roms.h"

namespace {

// How badly a program is reached: 2 it will not load, 1 it may not, 0 it is.
int severity(const program_reach& r) {
    if (r.how == program_reach::late || r.how == program_reach::never_found) return 2;
    return r.how == program_reach::near || r.how == program_reach::unseen || r.how == program_reach::unread ||
                   r.how == program_reach::format_unseen
               ? 1
               : 0;
}

// "ROM 1.0 and ROM 1.1": the ROMs of reached whose block i is reached with that severity.
std::string roms_at(const std::vector<stand_in_reach>& reached, size_t i, int worst) {
    std::string list;
    for (const stand_in_reach& r : reached)
        if (severity(r.programs[i]) == worst) list += (list.empty() ? "" : " and ") + r.rom;
    return list;
}

// Block i is reached as it is on the ROMs where that is worst; the same words for them all.
void judge_block_reach(findings& f, size_t i, const person_figures& person) {
    int worst = 0;
    const program_reach* told = nullptr;
    for (const stand_in_reach& r : f.reached)
        if (severity(r.programs[i]) > worst) worst = severity(r.programs[i]), told = &r.programs[i];
    block_finding& b = f.blocks[i];
    if (!told || (b.verdict != verdict_kind::loads && b.verdict != verdict_kind::only_just)) return;
    b.verdict = worst == 2 ? verdict_kind::fails : verdict_kind::may_fail;
    b.cause = told->how == program_reach::never_found ? cause_kind::never_asked
              : told->how == program_reach::unseen || told->how == program_reach::unread || told->how == program_reach::format_unseen
                  ? cause_kind::asker_unseen
                  : cause_kind::typed_late;
    b.at_seconds = b.from_seconds;
    b.program = "program " + std::to_string(b.number) + (b.name.empty() ? "" : " " + b.name);
    b.what = reach_failure(roms_at(f.reached, i, worst), *told, b.number, f.blocks, person);
}

}  // namespace

void judge_reach(findings& f, const check_options& options) {
    if (f.blocks.size() < 2) return;
    const person_figures person = person_of(options);
    for (const std::string& rom : f.roms)
        f.reached.push_back({rom, reach_without_roms(f.blocks, rom == "ROM 1.0", options.speed, person)});
    bool failed = false;
    for (size_t i = 0; i < f.blocks.size(); ++i) {
        block_finding& b = f.blocks[i];
        if (failed && (b.verdict == verdict_kind::loads || b.verdict == verdict_kind::only_just)) {
            b.verdict = verdict_kind::not_reached;
            continue;
        }
        judge_block_reach(f, i, person);
        failed = failed || b.verdict == verdict_kind::fails;
    }
    // A ROM on which a program is typed for too late loads the file at no phase.
    for (const stand_in_reach& r : f.reached)
        for (const program_reach& p : r.programs) {
            if (severity(p) == 2)
                for (phase_tally& t : f.phases)
                    if (t.rom == r.rom) t.loaded = 0;
            if (r.rom == "ROM 1.0" && p.stopped && severity(p) > 0) f.rom_10_may_stop = true;
        }
    bool all_load = !f.blocks.empty();
    for (const block_finding& b : f.blocks)
        all_load = all_load && (b.verdict == verdict_kind::loads || b.verdict == verdict_kind::only_just);
    // Margins are those of a file that loads.
    if (f.all_load && !all_load) f.margins.state = margin_finding::not_found;
    f.all_load = all_load;
}
