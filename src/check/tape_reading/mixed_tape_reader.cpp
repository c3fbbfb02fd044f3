// Reading a tape that may mix the formats: every reader over the whole, the programs merged.
#include <algorithm>

#include "check/tape_reading/tape_format_reader.h"
#include "loader/stage_shapes.h"

namespace {

// The converter's loader tape header: 00 00 80 C7 P .. P .. FF (a first loader stage).
bool loader_header(const program_reading& p) {
    const auto& h = p.header;
    return h[0] == 0 && h[1] == 0 && h[2] == 0x80 && h[3] == 0xC7 && h[8] == 0xFF && h[4] == h[6] &&
           stage_addresses(h[6] << 8 | h[7], h[4] << 8 | h[5]);
}

bool overlap(const program_reading& a, const program_reading& b) {
    return a.first_sample < std::max(b.end_sample, b.first_sample + 1) &&
           b.first_sample < std::max(a.end_sample, a.first_sample + 1);
}

// The surer of two readings of one stretch: more bytes read surely, then a sure header.
bool surer(const program_reading& a, const program_reading& b) {
    const size_t sa = a.data.size() - a.doubtful(), sb = b.data.size() - b.doubtful();
    if (sa != sb) return sa > sb;
    return a.header_doubt < b.header_doubt;
}

}  // namespace

tape_reading read_tape(const std::vector<signal_event>& events, const reading_context& c) {
    return read_tape(events, c, find_blocks(events, c.samples, c.rate, c.speed, stage_limits(c.rom_10, c.rom_11), true));
}

tape_reading read_tape(const std::vector<signal_event>& events, const reading_context& c, std::vector<found_block> own_blocks) {
    tape_reading t;
    t.own_blocks = std::move(own_blocks);
    for (size_t i = 0; i < t.own_blocks.size(); ++i)
        if (t.own_blocks[i].block.page > 0) t.programs.push_back(own_program(t.own_blocks[i], static_cast<int>(i)));
    // A block of the converter's spans from its first sample to the next block's, the last one
    // as far as it was read.
    std::vector<program_reading> spans = t.programs;
    for (size_t k = 0; k < spans.size(); ++k)
        spans[k].end_sample = k + 1 < spans.size() ? spans[k + 1].first_sample
                                                   : std::max(spans[k].end_sample, spans[k].error_sample);
    std::vector<program_reading> rom;
    for (const tape_format_reader* r : {&rom_fast_reader(), &rom_slow_reader()})
        for (program_reading& p : r->read(events, c)) {
            // Addresses the wrong way round are what noise, or the other format, makes of a header.
            if (loader_header(p) || p.declared() < 1) continue;
            if (std::any_of(spans.begin(), spans.end(), [&](const program_reading& o) { return overlap(o, p); })) continue;
            rom.push_back(std::move(p));
        }
    std::vector<program_reading> kept;
    for (program_reading& p : rom) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const program_reading& k) { return overlap(k, p); });
        if (same == kept.end()) kept.push_back(std::move(p));
        else if (surer(p, *same)) *same = std::move(p);
    }
    for (program_reading& p : kept) t.programs.push_back(std::move(p));
    std::stable_sort(t.programs.begin(), t.programs.end(),
                     [](const program_reading& a, const program_reading& b) { return a.first_sample < b.first_sample; });
    return t;
}
