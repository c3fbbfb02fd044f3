#include "check/recording/stretch_programs.h"

#include <algorithm>

#include "check/judging/period_timing.h"
#include "check/playing/emulated_load.h"

stretch_programs programs_of_stretch(const oric::TapeEdges& tape, const std::vector<signal_event>& events,
                                     const check_options& options) {
    stretch_programs s;
    const size_t periods = static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [](const signal_event& e) { return e.kind == event_kind::period; }));
    // A click or a stretch of hiss is no block, whatever a reader makes of it.
    if (periods < MIN_BLOCK_PERIODS) return s;
    const int rate = static_cast<int>(tape.rate);
    // Without the ROMs a stage bit at the ROM's limit is the stand-in judging's concern: the block
    // is read on past it. With them the real ROMs read the stage, and a block they load that the
    // reading cannot place is the session's.
    s.found = find_blocks(events, tape.samples, rate, 1, stage_limits(true, true), false, options.roms_dir.empty());
    reading_context c;
    c.samples = tape.samples;
    c.rate = rate;
    c.speed = options.speed;
    c.rom_10 = options.rom_10;
    c.rom_11 = options.rom_11;
    const bool own = std::any_of(s.found.begin(), s.found.end(), [](const found_block& f) { return f.block.page > 0; });
    // With no block of the converter's the whole stretch is read for every format.
    const tape_reading t = own ? read_tape(events, c, s.found) : read_tape(events, c);
    for (const program_reading& p : t.programs)
        if (p.format != tape_format::own) s.rom.push_back(p);
    if (!own && s.rom.empty()) {
        // A slow tape upside down is found by the ROM only where its leader happens to start
        // right (a fast one either way up): read from the other edge, with a header read surely,
        // it tells the user what is there and what to do.
        for (program_reading& p : rom_slow_reader().read(input_events(tape, true), c))
            if (p.header_read && p.header_doubt == byte_doubt::none && p.declared() >= 1) {
                p.upside_down = true;
                s.rom.push_back(std::move(p));
            }
    }
    // Noise, music or speech: no block however the reading goes. Below 44.1 kHz even a tape's
    // periods do not keep their length.
    if (rate >= 44100 && !has_steady_run(events) && s.rom.empty()) {
        s.found.clear();
        s.sound = true;
        return s;
    }
    if (!own && !s.rom.empty()) {
        s.found.clear();
        for (const found_block& f : t.own_blocks)
            if (f.block.page > 0) s.found.push_back(f);
    }
    s.tape = true;
    return s;
}
