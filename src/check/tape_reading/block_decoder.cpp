// Reading whole program blocks and whole files from the events of a recording.
#include <algorithm>

#include "check/tape_reading/decoder_format.h"
#include "check/tape_reading/period_classes.h"
#include "check/tape_reading/rom_tape_format.h"
#include "check/tape_reading/wav_decoder.h"
#include "loader/loader_image.h"
#include "loader/stage_shapes.h"

std::array<unsigned char, 9> decoded_block::program_header() const {
    std::array<unsigned char, 9> h{};
    std::copy(descriptor.begin() + 1, descriptor.begin() + 10, h.begin());
    return h;
}

std::array<unsigned char, 16> decoded_block::descriptor_name() const {
    std::array<unsigned char, 16> n{};
    for (int i = 0; i < 16; ++i) n[static_cast<size_t>(i)] = descriptor[static_cast<size_t>(30 - i)];
    return n;
}

size_t pass_strays(event_reader& r, bool to_end) {
    const size_t from = r.sample();
    size_t run = 0, ahead = 0;
    for (const signal_event* e; (e = r.peek(ahead)) != nullptr && run < SIGNAL_RUN; ++ahead)
        run = e->kind == event_kind::period && !e->open ? run + 1 : 0;
    if (run < SIGNAL_RUN && !to_end) return 0;
    // After strays the run's first period begins at one, or part way into the signal's first pulse.
    const size_t keep = run < SIGNAL_RUN ? 0 : ahead > run ? run - 1 : run;
    for (size_t k = 0; k + keep < ahead; ++k) r.skip();
    return r.sample() - from;
}

namespace {

void expect_gap(event_reader& r, int periods, const char* what) {
    size_t at = r.sample();
    int got = r.periods_of_3();
    // The loader needs one pulse to sync on; it passes over any number of periods of 3.
    if (r.measured() ? got < 1 : got != periods)
        throw fail(at, std::string(what) + ": " + std::to_string(got) + " periods of 3, expected " + std::to_string(periods));
}

// A piece sent last byte first, put back in memory order.
std::vector<unsigned char> reversed_piece(event_reader& r, int bytes) {
    std::vector<unsigned char> piece(static_cast<size_t>(bytes));
    for (int i = bytes - 1; i >= 0; --i) piece[static_cast<size_t>(i)] = static_cast<unsigned char>(r.literal());
    return piece;
}

// Expands the tokens, holding them to the order the encoder keeps: no run first or after a run,
// no literal for a repeated byte, a single repeat of entries 0 to 4 as their token once more.
void decode_data(event_reader& r, decoded_block& b) {
    enum { none, literal, dictionary, repeated, run } before = none;
    int before_index = -1;
    for (;;) {
        data_token t = r.token();
        int last = b.data.empty() ? -1 : b.data.back();
        switch (t.kind) {
        case data_token::end:
            return;
        case data_token::literal:
            if (t.value == last) throw fail(t.start, "literal token repeats the byte before it, " + hex_byte(last));
            b.data.push_back(static_cast<unsigned char>(t.value));
            b.data_starts.push_back(t.start);
            ++b.counts.literals;
            before = literal;
            break;
        case data_token::dictionary: {
            int value = b.dictionary[static_cast<size_t>(t.value)];
            if (value == last) {
                if (before != dictionary || before_index != t.value || t.value > 4)
                    throw fail(t.start, "dictionary token " + std::to_string(t.value) + " repeats the byte before it, " + hex_byte(last));
                before = repeated;
            } else {
                before = dictionary;
            }
            before_index = t.value;
            b.data.push_back(static_cast<unsigned char>(value));
            b.data_starts.push_back(t.start);
            ++b.counts.dictionary;
            break;
        }
        case data_token::run:
            if (before == none) throw fail(t.start, "run token with no byte before it");
            if (before == run || before == repeated) throw fail(t.start, "run token where a different byte must follow");
            if (t.value == 1 && before == dictionary && before_index <= 4)
                throw fail(t.start, "run of 1 after dictionary token " + std::to_string(before_index) + ", which goes again instead");
            b.data.insert(b.data.end(), static_cast<size_t>(t.value), static_cast<unsigned char>(last));
            b.data_starts.insert(b.data_starts.end(), static_cast<size_t>(t.value), t.start);
            ++b.counts.runs;
            b.counts.run_bytes += t.value;
            before = run;
            break;
        }
        b.counts.samples += t.length;
    }
}

// A byte of the ROM-format stage at the block's speed, which must be expected when that is 0 or
// more; last for the last byte the ROM reads.
int rom_value(event_reader& r, const decoded_block& b, int expected, const std::string& what, bool last = false) {
    size_t at = r.sample();
    int value = r.rom_byte(b.speed, last);
    if (expected >= 0 && value != expected) throw fail(at, what + " is " + hex_byte(value) + ", expected " + hex_byte(expected));
    return value;
}

// The block's speed, from its first periods.
void read_speed(event_reader& r, decoded_block& b) {
    b.speed = r.next_kind() == event_kind::standard_cell ? rom_speed::standard : rom_speed::f16;
    if (r.measured()) {
        // A 1 at F16 speed lasts 113 us, at standard speed 408 us; the first sync byte has three
        // ones, where a stray short pulse ahead of it has one.
        int short_ones = 0;
        for (size_t i = 0; i < 12; ++i)
            if (const signal_event* e = r.peek(i); e && e->kind == event_kind::period && !e->open && e->micros < 260)
                ++short_ones;
        b.speed = short_ones >= 2 ? rom_speed::f16 : rom_speed::standard;
    }
}

// The sync bytes and the $24 after them.
void read_sync(event_reader& r, decoded_block& b) {
    if (r.measured()) {
        // The ROM waits for a 0 and settles for a few sync bytes; a short pulse where the
        // signal starts may come first.
        for (int i = 0; i < 2; ++i)
            if (const signal_event* e = r.peek(0); e && e->kind == event_kind::period && (e->open || e->micros < 300))
                r.skip();
        // The ROM hunts for its sync byte bit by bit: a pulse lost or gained where the signal
        // starts puts the frames elsewhere, not out of reach.
        for (int k = 0; k < SYNC_HUNT; ++k) {
            event_reader attempt(r);
            for (int j = 0; j < k; ++j) attempt.skip();
            try {
                int found = 0, next = 0;
                while ((next = attempt.rom_byte(b.speed)) == 0x16) ++found;
                if (found >= 3 && next == 0x24) {
                    for (int j = 0; j < k; ++j) r.skip();
                    break;
                }
            } catch (const decode_error&) {
            }
        }
        int syncs = 0, byte = 0;
        size_t at = r.sample();
        std::vector<size_t> marks;  // the unsure bits noted before each sync byte
        while (marks.push_back(r.unsure().size()), (byte = rom_value(r, b, -1, "")) == 0x16) {
            ++syncs;
            at = r.sample();
        }
        // A sync byte the ROM misreads costs it one of many, but not one of the last it needs.
        if (syncs > ROM_SYNC_NEEDED) r.forget_unsure(marks.front(), marks[static_cast<size_t>(syncs - ROM_SYNC_NEEDED)]);
        if (syncs < 3) throw fail(at, std::to_string(syncs) + " sync bytes, expected at least 3");
        if (byte != 0x24) throw fail(at, "byte after the sync bytes is " + hex_byte(byte) + ", expected $24");
    } else {
        for (int i = 0; i < 30; ++i) rom_value(r, b, 0x16, "sync byte " + std::to_string(i + 1));
        rom_value(r, b, 0x24, "byte after the sync bytes");
    }
}

// The ROM-format stage after the sync: the loader's tape header, its name and the first stage.
void read_first_stage(event_reader& r, decoded_block& b) {
    size_t header_at = r.sample();
    for (auto& byte : b.loader_tape_header) byte = static_cast<unsigned char>(rom_value(r, b, -1, ""));
    const auto& h = b.loader_tape_header;
    if (h[0] != 0 || h[1] != 0 || h[2] != 0x80 || h[3] != 0xC7 || h[8] != 0xFF || h[4] != h[6])
        throw fail(header_at, "loader tape header is not 00 00 80 C7 P .. P .. FF");
    if (h[5] == FULL_STAGE.last_low() && h[7] == FULL_STAGE.low) b.variant = block_variant::full;
    else if (h[5] == BOOSTER_STAGE.last_low() && h[7] == BOOSTER_STAGE.low) b.variant = block_variant::booster;
    else throw fail(header_at, "loader tape header declares neither first loader stage: " + hex_byte(h[5]) + " " + hex_byte(h[7]));
    b.page = h[4];
    for (;;) {
        int byte = rom_value(r, b, -1, "");
        if (byte == 0) break;
        b.rom_name.push_back(static_cast<unsigned char>(byte));
    }
    expect_gap(r, GAP_PERIODS, "gap after the name");

    int stage_bytes = h[5] - h[7] + 1;
    for (int i = 0; i < stage_bytes; ++i) {
        int byte = rom_value(r, b, -1, "", i + 1 == stage_bytes);
        if (b.variant == block_variant::full && i >= LOADER_MASK_FIRST && i <= LOADER_MASK_LAST) byte ^= LOADER_MASK;
        b.first_stage.push_back(static_cast<unsigned char>(byte));
    }
    size_t at = r.sample();
    b.stage_end_sample = at;
    const std::string no_silence = "expected silence after the " + std::to_string(stage_bytes) + " bytes of the first loader stage";
    if (r.measured()) {
        // The ROM has stopped reading: the last byte's stop bits, the pulse the signal's fall into
        // silence makes and any hiss in the silence go by, up to the loader's gap.
        if (pass_strays(r) == 0) throw fail(at, no_silence);
        return;
    }
    if (r.at_end() || r.next_kind() != event_kind::silence) throw fail(at, no_silence);
    if (size_t got = r.silence(); got != LOADER_SILENCE)
        throw fail(at, "silence of " + std::to_string(got) + " samples after the first loader stage; the converter writes 500");
}

// The fast-format pieces: the loader's areas, the descriptor, the dictionary and the data.
void read_fast_pieces(event_reader& r, decoded_block& b) {
    if (b.variant == block_variant::full) {
        expect_gap(r, GAP_PERIODS, "gap after the silence");
        b.area_0 = reversed_piece(r, 39);
        b.area_0a = reversed_piece(r, 22);
        expect_gap(r, 30 + GAP_PERIODS, "lead and gap ahead of the descriptor");
    } else {
        expect_gap(r, GAP_PERIODS + 30 + GAP_PERIODS, "gaps and lead ahead of the descriptor");
    }
    const size_t at = r.sample();
    for (auto& byte : b.descriptor) byte = static_cast<unsigned char>(r.literal());
    for (size_t i : {0, 10, 11, 12, 13, 14, 31})
        if (b.descriptor[i] != 0) throw fail(at, "descriptor byte " + std::to_string(i) + " is " + hex_byte(b.descriptor[i]) + ", expected 0");
    b.area_2 = reversed_piece(r, 60);
    expect_gap(r, GAP_PERIODS, "gap ahead of the dictionary stage");
    b.area_0b = reversed_piece(r, 5);
    // Odd entries first, then even ones.
    for (size_t k = 0; k < 7; ++k) b.dictionary[2 * k + 1] = static_cast<unsigned char>(r.literal());
    for (size_t k = 0; k < 7; ++k) b.dictionary[2 * k] = static_cast<unsigned char>(r.literal());
    b.area_3 = reversed_piece(r, 61);
    b.data_sample = r.sample();
    decode_data(r, b);
    expect_gap(r, GAP_PERIODS, "gap after the end marker");
    b.area_4 = reversed_piece(r, 63);
    b.closing_0a = reversed_piece(r, 22);
    expect_gap(r, 2, "closing periods");
}

// The closing periods and silence.
void read_closing(event_reader& r, decoded_block& b) {
    const size_t at = r.sample();
    if (r.measured() && r.at_end()) {
        b.end_sample = r.sample();
        return;
    }
    b.trailing_silence = r.silence();
    // Hiss in the silence: it lasts up to the next signal.
    if (r.measured()) b.trailing_silence += pass_strays(r, true);
    if (!r.measured() && b.trailing_silence != BLOCK_SILENCE && b.trailing_silence != BLOCK_SILENCE + LONG_PAUSE)
        throw fail(at, "closing silence of " + std::to_string(b.trailing_silence) + " samples; the converter writes " +
                           (b.trailing_silence < (BLOCK_SILENCE + BLOCK_SILENCE + LONG_PAUSE) / 2 ? "15000" : "220000"));
    b.end_sample = r.sample();
}

}  // namespace

decoded_block decode_block(event_reader& r) {
    decoded_block b;
    decode_block_into(r, b);
    return b;
}

void decode_block_into(event_reader& r, decoded_block& b) {
    b = decoded_block();
    b.first_sample = r.sample();
    if (r.at_end()) throw fail(b.first_sample, "the file ends; expected a program block");
    read_speed(r, b);
    read_sync(r, b);
    read_first_stage(r, b);
    read_fast_pieces(r, b);
    read_closing(r, b);
}

decoded_wav decode_events(const std::vector<signal_event>& events, size_t end_sample, timing mode) {
    decoded_wav w;
    w.data_size = end_sample;
    try {
        event_reader r(events, end_sample, mode);
        if (mode == timing::exact) {
            w.lead_silence = r.silence();
            if (w.lead_silence != LEAD_SILENCE)
                throw fail(0, "lead silence of " + std::to_string(w.lead_silence) + " samples; the converter writes 3000");
        } else if (!r.at_end() && r.next_kind() == event_kind::silence) {
            w.lead_silence = r.silence();
        }
        while (!r.at_end()) {
            w.has_broken = true;
            decode_block_into(r, w.broken);
            w.blocks.push_back(w.broken);
            w.has_broken = false;
        }
    } catch (const decode_error& e) {
        w.error = e.what();
        w.error_detail = e.detail;
        w.error_sample = e.sample;
    }
    return w;
}

decoded_wav decode_wav(const std::vector<unsigned char>& file) {
    size_t data_size = 0;
    try {
        std::vector<unsigned char> samples = wav_samples(file);
        data_size = samples.size();
        return decode_events(signal_events(samples), samples.size(), timing::exact);
    } catch (const decode_error& e) {
        decoded_wav w;
        w.data_size = data_size;
        w.error = e.what();
        w.error_detail = e.detail;
        w.error_sample = e.sample;
        return w;
    }
}
