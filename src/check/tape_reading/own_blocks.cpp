#include "check/tape_reading/own_blocks.h"

#include <algorithm>
#include <cstdio>

#include "check/tape_reading/decoder_format.h"

namespace {

// A block ends in 15000 samples of silence at 44.1 kHz; the silence inside a block lasts 500.
constexpr double BLOCK_GAP_SECONDS = 0.2;

size_t stage_bytes(const decoded_block& b) {
    const auto& h = b.loader_tape_header;
    return static_cast<size_t>(h[5] - h[7] + 1);
}

// Events after a break among which a stop of the signal is taken for its cause.
constexpr int DROPOUT_EVENTS = 3;

// The break at sample inside a block's fast data, named a dropout where the signal stops (for
// less than a block's closing silence) within a few events of it.
std::string with_dropout(const std::vector<signal_event>& events, size_t sample, int rate, const std::string& what) {
    auto e = std::lower_bound(events.begin(), events.end(), sample, [](const signal_event& x, size_t s) { return x.start < s; });
    if (e != events.begin()) --e;
    for (int k = 0; k <= DROPOUT_EVENTS && e != events.end(); ++k, ++e) {
        if (e->kind != event_kind::silence) continue;
        if (e->length >= static_cast<size_t>(BLOCK_GAP_SECONDS * rate)) break;
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.0f ms", static_cast<double>(e->length) * 1000 / rate);
        return "a dropout: the signal stops for " + std::string(ms) + " (" + std::to_string(e->length) + " samples) here, and then " + what;
    }
    return what;
}

}  // namespace

std::vector<found_block> find_blocks(const std::vector<signal_event>& events, size_t samples, int rate, double speed,
                                     const rom_stage_limits& limits, bool past_others, bool either_way) {
    // A faster player shortens every period the Oric measures.
    std::vector<signal_event> scaled;
    if (speed != 1) {
        scaled = events;
        for (signal_event& e : scaled) e.micros /= speed;
    }
    const std::vector<signal_event>& measured = speed != 1 ? scaled : events;
    const size_t gap = static_cast<size_t>(BLOCK_GAP_SECONDS * rate);

    std::vector<found_block> found;
    event_reader r(measured, samples, timing::measured, limits, rate);
    r.read_either_way(either_way);
    if (!r.at_end() && r.next_kind() == event_kind::silence) r.silence();
    while (!r.at_end()) {
        found_block f;
        pass_strays(r);
        const size_t unsure_before = r.unsure().size();
        try {
            decode_block_into(r, f.block);
            f.program_read = true;
        } catch (const decode_error& e) {
            f.error = e.detail;
            f.error_sample = e.sample;
        }
        f.unsure.assign(r.unsure().begin() + static_cast<long>(unsure_before), r.unsure().end());
        for (const signal_event& e : measured)
            if (e.kind == event_kind::silence && e.start > f.block.first_sample) {
                f.fast_start = e.start;
                break;
            }
        // The ROM runs the stage as soon as its last bit's period ends, ahead of the silence.
        f.loader_start = f.block.stage_end_sample > 0 && f.block.stage_end_sample < f.fast_start ? f.block.stage_end_sample + 1 : f.fast_start;
        if (!f.program_read && f.error_sample > f.fast_start && f.error.rfind("a dropout", 0) != 0)
            f.error = with_dropout(measured, f.error_sample, rate, f.error);
        f.stage_read = f.block.page > 0 && f.block.first_stage.size() == stage_bytes(f.block) &&
                       (f.program_read || f.error_sample >= f.fast_start);
        bool any = f.stage_read || f.block.page > 0 || !f.block.rom_name.empty();
        if (!f.program_read) {
            // Read on from the next block's silence.
            while (!r.at_end() && !(r.next_kind() == event_kind::silence && r.peek(0)->length >= gap)) r.skip();
            if (!r.at_end()) r.silence();
        }
        // What follows the last block reads as no block at all; past_others reads on after it.
        if (any || (found.empty() && !past_others)) found.push_back(f);
        if (!any && !past_others) break;
    }
    return found;
}

oric::TapProgram carried_program(const decoded_block& b) {
    auto h = b.program_header();
    oric::TapProgram p;
    p.end = static_cast<uint16_t>(h[4] << 8 | h[5]);
    p.start = static_cast<uint16_t>(h[6] << 8 | h[7]);
    p.type = h[2];
    p.autorun = h[3];
    for (unsigned char c : b.descriptor_name())
        if (c) p.name += static_cast<char>(c);
    p.data.assign(b.data.begin(), b.data.end());
    return p;
}


program_reading own_program(const found_block& f, int index) {
    const decoded_block& b = f.block;
    program_reading p;
    p.format = tape_format::own;
    p.own_block = index;
    p.first_sample = b.first_sample;
    p.data_sample = b.data_sample;
    p.end_sample = b.end_sample;
    p.header_read = f.program_read || b.data_sample > 0;
    if (p.header_read) p.header = b.program_header();
    for (unsigned char c : b.descriptor_name())
        if (c) p.name.push_back(c);
    p.data.assign(b.data.begin(), b.data.end());
    // The fast format carries no check: what was read whole is taken as it stands.
    p.doubts.assign(p.data.size(), f.program_read ? byte_doubt::none : byte_doubt::missing);
    p.whole = f.program_read;
    p.error = f.error;
    p.error_sample = f.error_sample;
    return p;
}
