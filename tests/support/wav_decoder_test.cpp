#include "check/tape_reading/wav_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "compress/byte_encoder.h"
#include "compress/dictionary.h"
#include "driver/command_line.h"
#include "driver/program_block.h"
#include "loader/loader_image.h"
#include "signal/fast_format.h"
#include "signal/rom_format.h"
#include "signal/wav_writer.h"
#include "support/capture.h"
#include "support/program_comparison.h"
#include "tape/tape_reader.h"

namespace {

using bytes = std::vector<unsigned char>;

// Samples built from the format's definition, independently of the encoders.
void add_period(bytes& s, int n) {
    s.push_back(48);
    s.push_back(208);
    s.push_back(208);
    s.insert(s.end(), static_cast<size_t>(n - 3), 48);
}
bytes periods(std::initializer_list<int> ns) {
    bytes s;
    for (int n : ns) add_period(s, n);
    return s;
}
void add_standard(bytes& s, int bit) {
    s.insert(s.end(), 9, 208);
    s.insert(s.end(), bit ? 9 : 18, 48);
}
void add_silence(bytes& s, size_t n) { s.insert(s.end(), n, 128); }

// Cells of a frame: start, 8 data bits, parity, stops; parity_flip and stops vary it.
std::vector<int> frame_bits(int value, int stops, bool parity_flip = false) {
    std::vector<int> bits{0};
    int ones = 0;
    for (int i = 0; i < 8; ++i) {
        bits.push_back((value >> i) & 1);
        ones += (value >> i) & 1;
    }
    bits.push_back(((1 + ones) & 1) ^ (parity_flip ? 1 : 0));
    bits.insert(bits.end(), static_cast<size_t>(stops), 1);
    return bits;
}
void add_frame(bytes& s, rom_speed speed, const std::vector<int>& bits) {
    for (int bit : bits) {
        if (speed == rom_speed::f16) add_period(s, bit ? 5 : 23);
        else add_standard(s, bit);
    }
}

// Samples back from events, so that tests can change one period or drop one.
bytes samples_of(const std::vector<signal_event>& events) {
    bytes s;
    for (const signal_event& e : events) {
        if (e.kind == event_kind::period) add_period(s, static_cast<int>(e.length));
        else if (e.kind == event_kind::silence) add_silence(s, e.length);
        else {
            s.insert(s.end(), 9, 208);
            s.insert(s.end(), e.length - 9, 48);
        }
    }
    return s;
}

bytes wav_file(const bytes& samples) {
    auto le32 = [](bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    uint32_t n = static_cast<uint32_t>(samples.size());
    bytes f{'R', 'I', 'F', 'F'};
    le32(f, n + 36);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0});
    le32(f, 44100);
    le32(f, 44100);
    f.insert(f.end(), {1, 0, 8, 0, 'd', 'a', 't', 'a'});
    le32(f, n);
    f.insert(f.end(), samples.begin(), samples.end());
    return f;
}

// The sample a decode error names, and its message; sample SIZE_MAX when nothing was refused.
struct refusal {
    size_t sample = SIZE_MAX;
    std::string message;
};
refusal refusal_of(const std::function<void()>& decode) {
    refusal r;
    try {
        decode();
    } catch (const decode_error& e) {
        r.sample = e.sample;
        r.message = e.what();
    }
    return r;
}

std::vector<int> event_lengths(const std::vector<signal_event>& events) {
    std::vector<int> lengths;
    for (const signal_event& e : events) lengths.push_back(static_cast<int>(e.length));
    return lengths;
}

}  // namespace

TEST(WavHeader, AcceptsAConsistentHeaderAndNamesEachWrongField) {
    bytes samples = periods({3, 5});
    EXPECT_EQ(wav_samples(wav_file(samples)), samples);
    struct change {
        size_t offset;
        unsigned char value;
    };
    // RIFF tag, RIFF size, WAVE, fmt, fmt size, PCM, mono, rate, byte rate, block align, bits, data, data size.
    for (change c : {change{0, 'X'}, change{4, 0}, change{8, 'w'}, change{12, 'F'}, change{16, 18}, change{20, 3},
                     change{22, 2}, change{24, 0x22}, change{28, 0x88}, change{32, 2}, change{34, 16}, change{36, 'D'},
                     change{40, 9}}) {
        bytes file = wav_file(samples);
        file[c.offset] = c.value;
        refusal r = refusal_of([&] { wav_samples(file); });
        EXPECT_EQ(r.sample, c.offset) << r.message;
        EXPECT_NE(r.message.find("header byte " + std::to_string(c.offset)), std::string::npos) << r.message;
    }
    bytes cut = wav_file(samples);
    cut.pop_back();
    EXPECT_EQ(refusal_of([&] { wav_samples(cut); }).sample, 4u);
    EXPECT_EQ(refusal_of([&] { wav_samples(bytes(43, 0)); }).sample, 43u);
}

TEST(SignalEvents, SplitsPeriodsCellsAndSilencesAtEveryJoin) {
    bytes s;
    add_silence(s, 7);
    add_period(s, 3);
    add_period(s, 9);
    add_period(s, 23);
    add_standard(s, 1);   // right after a period
    add_standard(s, 0);
    add_period(s, 3);     // its low sample follows the cell's 18 low
    add_standard(s, 0);   // its 9 high run on from the period's 2
    add_silence(s, 4);
    add_standard(s, 1);   // right after silence
    add_period(s, 4);     // closed by the end of the samples
    std::vector<signal_event> events = signal_events(s);
    using k = event_kind;
    std::vector<k> kinds;
    for (const signal_event& e : events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<k>{k::silence, k::period, k::period, k::period, k::standard_cell, k::standard_cell,
                                     k::period, k::standard_cell, k::silence, k::standard_cell, k::period}));
    EXPECT_EQ(event_lengths(events), (std::vector<int>{7, 3, 9, 23, 18, 27, 3, 27, 4, 18, 4}));
    size_t at = 0;
    for (const signal_event& e : events) {
        EXPECT_EQ(e.start, at);
        at += e.length;
    }
    EXPECT_EQ(samples_of(events), s);
}

TEST(SignalEvents, RefusesStrayValuesAndMalformedPulsesAtTheirSample) {
    struct bad_case {
        const char* what;
        bytes samples;
        size_t sample;
    };
    bytes stray = periods({3, 5, 5});
    stray[6] = 200;
    bytes wide = periods({3, 5});
    wide[6] = 208;  // the second pulse is 3 high wide
    bytes two_lows{128, 48, 48, 208, 208};
    bytes bare_pulse{128, 208, 208, 48, 48};
    bytes short_cell;
    add_standard(short_cell, 1);
    short_cell.resize(15);  // 9 high, 6 low
    short_cell.insert(short_cell.end(), 9, 208);
    bytes long_high;
    long_high.insert(long_high.end(), 10, 208);
    long_high.insert(long_high.end(), 9, 48);
    bytes cut{48, 208, 208, 48, 48};
    cut.push_back(48);
    cut.push_back(208);
    cut.push_back(48);  // the last pulse is one high sample
    for (const bad_case& c : {bad_case{"stray value", stray, 6}, bad_case{"pulse 3 wide", wide, 4},
                              bad_case{"two low samples ahead of a pulse", two_lows, 2},
                              bad_case{"pulse without its low sample", bare_pulse, 1},
                              bad_case{"cell with 6 low", short_cell, 9}, bad_case{"10 high", long_high, 0},
                              bad_case{"pulse of one sample", cut, 6}}) {
        refusal r = refusal_of([&] { signal_events(c.samples); });
        EXPECT_EQ(r.sample, c.sample) << c.what << ": " << r.message;
    }
}

TEST(RomFrames, EveryByteOfTheEncodersComesBackAtBothSpeeds) {
    for (rom_speed speed : {rom_speed::f16, rom_speed::standard}) {
        bytes s = capture_samples([&] {
            for (int v = 0; v < 256; ++v) speed == rom_speed::f16 ? emit_F16_byte(v) : emit_standard_byte(v);
        });
        std::vector<signal_event> events = signal_events(s);
        event_reader r(events, s.size());
        for (int v = 0; v < 256; ++v) ASSERT_EQ(r.rom_byte(speed), v);
        EXPECT_TRUE(r.at_end());
    }
}

TEST(RomFrames, ReadsFramesBuiltFromTheirDefinition) {
    for (rom_speed speed : {rom_speed::f16, rom_speed::standard}) {
        int stops = speed == rom_speed::f16 ? 2 : 3;
        bytes s;
        for (int v : {0x16, 0x24, 0x00, 0xFF, 0x80}) add_frame(s, speed, frame_bits(v, stops));
        std::vector<signal_event> events = signal_events(s);
        event_reader r(events, s.size());
        for (int v : {0x16, 0x24, 0x00, 0xFF, 0x80}) EXPECT_EQ(r.rom_byte(speed), v);
    }
}

TEST(RomFrames, RefusesABrokenFrameAtItsBrokenCell) {
    for (rom_speed speed : {rom_speed::f16, rom_speed::standard}) {
        const int stops = speed == rom_speed::f16 ? 2 : 3;
        const size_t cell_of_1 = speed == rom_speed::f16 ? 5 : 18;
        const size_t cell_of_0 = speed == rom_speed::f16 ? 23 : 27;
        // 0x0F: start 0, bits 1111 0000, parity 1; cell k starts at the sum of the cells before it.
        auto cell_start = [&](int k) {
            std::vector<int> bits = frame_bits(0x0F, stops);
            size_t at = 0;
            for (int i = 0; i < k; ++i) at += bits[static_cast<size_t>(i)] ? cell_of_1 : cell_of_0;
            return at;
        };
        struct bad_case {
            const char* what;
            std::vector<int> bits;
            size_t sample;
        };
        std::vector<int> start_1 = frame_bits(0x0F, stops);
        start_1[0] = 1;
        std::vector<int> no_stop = frame_bits(0x0F, stops - 1);
        for (int bit : frame_bits(0x0F, stops)) no_stop.push_back(bit);
        for (const bad_case& c : {bad_case{"start bit 1", start_1, 0},
                                  bad_case{"parity", frame_bits(0x0F, stops, true), cell_start(9)},
                                  bad_case{"missing stop bit", no_stop, cell_start(9 + stops)}}) {
            bytes s;
            add_frame(s, speed, c.bits);
            std::vector<signal_event> events = signal_events(s);
            event_reader r(events, s.size());
            refusal got = refusal_of([&] { r.rom_byte(speed); });
            EXPECT_EQ(got.sample, c.sample) << c.what << ": " << got.message;
        }
    }
    // An F16 cell of neither length.
    bytes s = periods({23, 5, 5, 9});
    std::vector<signal_event> events = signal_events(s);
    event_reader r(events, s.size());
    refusal got = refusal_of([&] { r.rom_byte(rom_speed::f16); });
    EXPECT_EQ(got.sample, 33u) << got.message;
    // A frame cut short by the end of the samples.
    s.clear();
    add_frame(s, rom_speed::f16, frame_bits(0x55, 1));
    events = signal_events(s);
    event_reader cut(events, s.size());
    EXPECT_EQ(refusal_of([&] { cut.rom_byte(rom_speed::f16); }).sample, s.size());
}

TEST(FastTokens, EveryLiteralOfTheEncoderComesBack) {
    bytes s = capture_samples([] {
        for (int v = 0; v < 256; ++v) emit_synchro_byte(v);
    });
    std::vector<signal_event> events = signal_events(s);
    event_reader r(events, s.size());
    for (int v = 0; v < 256; ++v) ASSERT_EQ(r.literal(), v);
    EXPECT_TRUE(r.at_end());
}

TEST(FastTokens, LiteralsAreReadOnlyInTheirOwnEncoding) {
    struct literal_case {
        bytes samples;
        int value;        // -1: refused
        size_t sample;    // where, when refused
    };
    for (const literal_case& c : {
             literal_case{periods({5, 3, 3, 3, 3}), 0x00, 0}, literal_case{periods({5, 3, 4, 5, 6}), 0x1B, 0},
             literal_case{periods({5, 7, 7}), 0xFF, 0}, literal_case{periods({5, 7, 6, 3}), 0xFC, 0},
             literal_case{periods({5, 3, 7, 6}), 0x3F, 0}, literal_case{periods({5, 6, 3, 7}), 0xCF, 0},
             literal_case{periods({5, 6, 6, 6, 3}), -1, 0},  // $FC without its pair period
             literal_case{periods({5, 6, 6, 7}), -1, 0},     // $FF with one pair period
             literal_case{periods({5, 3, 8, 3}), -1, 8},     // 8 is no group period
             literal_case{periods({5, 3, 3, 3, 7}), -1, 14}, // four bits where two are left
             literal_case{periods({4, 3, 3, 3, 3}), -1, 0},  // a token begins with 5
             literal_case{periods({5, 3, 3}), -1, 11},       // cut short
         }) {
        std::vector<signal_event> events = signal_events(c.samples);
        event_reader r(events, c.samples.size());
        if (c.value >= 0) {
            EXPECT_EQ(r.literal(), c.value);
        } else {
            refusal got = refusal_of([&] { r.literal(); });
            EXPECT_EQ(got.sample, c.sample) << got.message;
        }
    }
}

TEST(FastTokens, ReadsEachKindOfDataToken) {
    bytes s = periods({6, 3, 7, 9, 7, 5, 8, 4, 8, 3, 3, 4, 5, 3, 4, 3, 3, 9, 9});
    std::vector<signal_event> events = signal_events(s);
    event_reader r(events, s.size());
    struct expected_token {
        data_token::kind_t kind;
        int value;
        size_t length;
    };
    for (expected_token e : {expected_token{data_token::dictionary, 0, 9}, expected_token{data_token::dictionary, 13, 16},
                             expected_token{data_token::dictionary, 5, 12}, expected_token{data_token::run, 1, 12},
                             expected_token{data_token::run, 3, 18}, expected_token{data_token::literal, 0x10, 18},
                             expected_token{data_token::end, 0, 18}}) {
        data_token t = r.token();
        EXPECT_EQ(t.kind, e.kind);
        EXPECT_EQ(t.value, e.value);
        EXPECT_EQ(t.length, e.length);
    }
    EXPECT_TRUE(r.at_end());
    struct bad_token {
        bytes samples;
        size_t sample;
    };
    for (const bad_token& c : {bad_token{periods({4, 3}), 0}, bad_token{periods({3, 3}), 0}, bad_token{periods({9, 8}), 9},
                               bad_token{periods({8, 3, 5}), 11}, bad_token{periods({6, 10}), 6}}) {
        std::vector<signal_event> ev = signal_events(c.samples);
        event_reader rb(ev, c.samples.size());
        refusal got = refusal_of([&] { rb.token(); });
        EXPECT_EQ(got.sample, c.sample) << got.message;
    }
}

namespace {

struct block_setup {
    bytes data;
    std::string name;
    int32_t program = 1;   // prognum before the block
    int32_t booster = 0;
    int32_t standard = 0;
    int32_t pause = 0;
};

// One block written in-process by the converter's own block writer.
bytes block_samples(const block_setup& b) {
    reset_run_settings();
    reset_byte_encoder();
    reset_loader_tape_header();
    patch_loader(1);
    prognum = b.program - 1;
    multipartbooster = b.booster;
    noF16speed = b.standard;
    longpause = b.pause;
    std::memset(name, 0, sizeof name);
    std::copy(b.name.begin(), b.name.end(), name);
    std::copy(b.data.begin(), b.data.end(), Mem);
    prog_size = static_cast<int32_t>(b.data.size());
    start = 0x0500;
    end = 0x0500 + prog_size - 1;
    unsigned char h[9] = {0x00, 0x00, 0x80, 0x00, static_cast<unsigned char>(end >> 8),
                          static_cast<unsigned char>(end & 0xFF), 0x05, 0x00, 0x00};
    std::memcpy(header, h, sizeof h);
    testing::internal::CaptureStdout();
    bytes s = capture_samples(write_program_block);
    testing::internal::GetCapturedStdout();
    return s;
}

bytes piece(const unsigned char* p, size_t n) { return bytes(p, p + n); }

const bytes& worked = worked_program;

}  // namespace

TEST(ProgramBlock, RecoversEveryPieceOfBothVariantsAtBothSpeeds) {
    struct variant_case {
        block_setup setup;
        block_variant variant;
        rom_speed speed;
        size_t silence;
    };
    for (const variant_case& c : {
             variant_case{{worked, "GAME", 1, 0, 0, 0}, block_variant::full, rom_speed::f16, 15000},
             variant_case{{worked, "A LONGER NAME THAN SIXTEEN", 2, 1, 1, 1}, block_variant::booster, rom_speed::standard, 220000},
             variant_case{{{}, "", 2, 0, 1, 0}, block_variant::full, rom_speed::standard, 15000},
             variant_case{{bytes(1000, 0xEA), "RUN", 3, 1, 0, 0}, block_variant::booster, rom_speed::f16, 15000},
         }) {
        bytes s = block_samples(c.setup);
        std::vector<signal_event> events = signal_events(s);
        event_reader r(events, s.size());
        decoded_block b = decode_block(r);
        EXPECT_TRUE(r.at_end());
        EXPECT_EQ(b.variant, c.variant);
        EXPECT_EQ(b.speed, c.speed);
        EXPECT_EQ(b.page, 1);
        bool full = c.variant == block_variant::full;
        EXPECT_EQ(bytes(b.loader_tape_header.begin(), b.loader_tape_header.end()),
                  (bytes{0x00, 0x00, 0x80, 0xC7, 0x01, static_cast<unsigned char>(full ? 0xB3 : 0xAE), 0x01,
                         static_cast<unsigned char>(full ? 0x2E : 0x8C), 0xFF}));
        EXPECT_EQ(b.rom_name, bytes(c.setup.name.begin(), c.setup.name.begin() + static_cast<long>(std::min<size_t>(16, c.setup.name.size()))));
        if (full) {
            EXPECT_EQ(b.first_stage, piece(loader_oric, sizeof loader_oric));
            EXPECT_EQ(b.area_0, piece(loader_common_area_0, sizeof loader_common_area_0));
            EXPECT_EQ(b.area_0a, piece(loader_common_area_0a, sizeof loader_common_area_0a));
        } else {
            EXPECT_EQ(b.first_stage, piece(loader_common_area_1bis, sizeof loader_common_area_1bis));
            EXPECT_TRUE(b.area_0.empty() && b.area_0a.empty());
        }
        EXPECT_EQ(b.area_2, piece(loader_common_area_2, sizeof loader_common_area_2));
        EXPECT_EQ(b.area_0b, piece(loader_common_area_0b, sizeof loader_common_area_0b));
        EXPECT_EQ(b.area_3, piece(loader_common_area_3, sizeof loader_common_area_3));
        EXPECT_EQ(b.area_4, piece(loader_common_area_4, sizeof loader_common_area_4));
        EXPECT_EQ(b.closing_0a, piece(loader_common_area_0a, sizeof loader_common_area_0a));
        std::array<unsigned char, 9> program_header = b.program_header();
        EXPECT_EQ(bytes(program_header.begin(), program_header.end()), bytes(header, header + 9));
        for (int i = 0; i < DICO_SIZE; ++i) EXPECT_EQ(b.dictionary[static_cast<size_t>(i)], dico[i].value) << i;
        EXPECT_EQ(b.data, c.setup.data);
        EXPECT_EQ(static_cast<size_t>(b.counts.literals + b.counts.dictionary + b.counts.run_bytes), c.setup.data.size());
        EXPECT_EQ(b.trailing_silence, c.silence);
        EXPECT_EQ(b.first_sample, 0u);
        EXPECT_EQ(b.end_sample, s.size());
    }
}

TEST(ProgramBlock, TheWorkedProgramGivesItsTwentyOneTokens) {
    bytes s = block_samples({worked, "", 1, 0, 0, 0});
    std::vector<signal_event> events = signal_events(s);
    event_reader r(events, s.size());
    decoded_block b = decode_block(r);
    EXPECT_EQ(b.counts.literals, 0);
    EXPECT_EQ(b.counts.dictionary, 18);
    EXPECT_EQ(b.counts.runs, 3);
    EXPECT_EQ(b.counts.run_bytes, 6);
    EXPECT_EQ(b.counts.samples, 231u);
    EXPECT_EQ(bytes(b.dictionary.begin(), b.dictionary.end()),
              (bytes{0x00, 0xA9, 0x85, 0x60, 0x01, 0xEA, 0x20, 0xFF, 0, 0, 0, 0, 0, 0}));
}

TEST(ProgramBlock, RefusesACorruptedBlockAtTheCorruptedSample) {
    bytes clean = block_samples({worked, "NAME", 1, 0, 0, 0});
    const std::vector<signal_event> events = signal_events(clean);
    size_t data_sample;
    {
        event_reader r(events, clean.size());
        data_sample = decode_block(r).data_sample;
    }
    size_t data_event = 0;
    while (events[data_event].start != data_sample) ++data_event;
    size_t silence_event = 0;
    while (events[silence_event].kind != event_kind::silence) ++silence_event;
    size_t end_event = data_event;  // the worked program uses no period of 9 before its end marker
    while (events[end_event].length != 9) ++end_event;
    struct corruption {
        const char* what;
        std::function<void(std::vector<signal_event>&)> change;
        size_t event;  // whose start the refusal names
    };
    for (const corruption& c : {
             corruption{"parity of the first sync byte", [](auto& e) { e[9].length = 5; }, 9},
             corruption{"missing stop bit", [](auto& e) { e.erase(e.begin() + 10); }, 11},
             corruption{"start bit of the second sync byte", [](auto& e) { e[12].length = 5; }, 12},
             corruption{"sync byte changed to $17", [](auto& e) { e[1].length = 5; e[9].length = 5; }, 0},
             corruption{"first data token", [&](auto& e) { e[data_event].length = 4; }, data_event},
             corruption{"short first-stage silence", [&](auto& e) { e[silence_event].length = 499; }, silence_event},
             corruption{"gap one short", [&](auto& e) { e.erase(e.begin() + static_cast<long>(silence_event) + 1); }, silence_event + 1},
             corruption{"end marker 9 8", [&](auto& e) { e[end_event + 1].length = 8; }, end_event + 1},
         }) {
        std::vector<signal_event> changed = events;
        c.change(changed);
        bytes s = samples_of(changed);
        refusal got = refusal_of([&] {
            std::vector<signal_event> ev = signal_events(s);
            event_reader r(ev, s.size());
            decode_block(r);
        });
        std::vector<signal_event> ev = signal_events(s);
        EXPECT_EQ(got.sample, ev[c.event].start) << c.what << ": " << got.message;
    }
    // A wrong sample value, and the file cut short in the data.
    bytes stray = clean;
    stray[data_sample + 1] = 209;
    EXPECT_EQ(refusal_of([&] { signal_events(stray); }).sample, data_sample + 1);
    bytes cut(clean.begin(), clean.begin() + static_cast<long>(events[data_event + 5].start));
    refusal got = refusal_of([&] {
        std::vector<signal_event> ev = signal_events(cut);
        event_reader r(ev, cut.size());
        decode_block(r);
    });
    EXPECT_EQ(got.sample, cut.size()) << got.message;
}

TEST(ProgramBlock, RefusesDataTokensOutOfTheEncodersOrder) {
    // Builds the block by hand around a chosen token stream, with the real pieces.
    auto block_with = [](const std::vector<std::vector<int>>& tokens) {
        bytes s = capture_samples([&] {
            for (int i = 0; i < 30; ++i) emit_F16_byte(0x16);
            emit_F16_byte(0x24);
            for (unsigned char v : {0x00, 0x00, 0x80, 0xC7, 0x01, 0xB3, 0x01, 0x2E, 0xFF}) emit_F16_byte(v);
            emit_F16_byte(0);
            emit_gap();
            for (int i = 0; i < 134; ++i) emit_F16_byte(i >= 13 ? loader_oric[i] ^ LOADER_MASK : loader_oric[i]);
            emit_silence(500);
            emit_gap();
            for (int i = 38; i >= 0; --i) emit_synchro_byte(loader_common_area_0[i]);
            for (int i = 21; i >= 0; --i) emit_synchro_byte(loader_common_area_0a[i]);
            for (int i = 0; i < 30; ++i) emit_bit(3);
            emit_gap();
            for (int i = 0; i < 32; ++i) emit_synchro_byte(0);
            for (int i = 59; i >= 0; --i) emit_synchro_byte(loader_common_area_2[i]);
            emit_gap();
            for (int i = 4; i >= 0; --i) emit_synchro_byte(loader_common_area_0b[i]);
            // Entries 0..13 hold 0x10 + index.
            for (int i = 1; i < 14; i += 2) emit_synchro_byte(0x10 + i);
            for (int i = 0; i < 14; i += 2) emit_synchro_byte(0x10 + i);
            for (int i = 60; i >= 0; --i) emit_synchro_byte(loader_common_area_3[i]);
            for (const auto& token : tokens)
                for (int p : token) emit_bit(p);
            emit_bit(9);
            emit_bit(9);
            emit_gap();
            for (int i = 62; i >= 0; --i) emit_synchro_byte(loader_common_area_4[i]);
            for (int i = 21; i >= 0; --i) emit_synchro_byte(loader_common_area_0a[i]);
            emit_bit(3);
            emit_bit(3);
            emit_silence(15000);
        });
        std::vector<signal_event> ev = signal_events(s);
        event_reader r(ev, s.size());
        return refusal_of([&] {
            decoded_block b = decode_block(r);
            if (b.data != bytes{0x10, 0x10, 0x10, 0x1D, 0x41, 0x41, 0x1A}) throw decode_error(0, "data differs");
        });
    };
    // Entry 0 ($10), run of 2, entry 13, literal $41, run of 1, entry 10.
    EXPECT_EQ(block_with({{6, 3}, {8, 3, 4}, {7, 9}, {5, 4, 3, 3, 4}, {8, 4}, {6, 8}}).sample, SIZE_MAX);
    struct order_case {
        const char* what;
        std::vector<std::vector<int>> tokens;
    };
    for (const order_case& c : {
             order_case{"run first", {{8, 4}, {6, 3}}},
             order_case{"two runs", {{5, 4, 3, 3, 4}, {8, 4}, {8, 4}}},
             order_case{"literal repeats", {{5, 4, 3, 3, 4}, {5, 4, 3, 3, 4}}},
             order_case{"run of 1 after entry 0", {{6, 3}, {8, 4}}},
             order_case{"entry 5 sent again", {{7, 5}, {7, 5}}},
             order_case{"entry 0 sent three times", {{6, 3}, {6, 3}, {6, 3}}},
             order_case{"run after a repeated entry", {{6, 3}, {6, 3}, {8, 4}}},
         }) {
        refusal got = block_with(c.tokens);
        EXPECT_NE(got.sample, SIZE_MAX) << c.what;
        EXPECT_NE(got.sample, 0u) << c.what << ": " << got.message;
    }
}

TEST(WavFile, ReadsHeaderLeadSilenceAndBlocksToTheEnd) {
    bytes one = block_samples({worked, "ONE", 1, 0, 0, 0});
    bytes two = block_samples({bytes{1, 2, 3}, "TWO", 2, 1, 0, 1});
    bytes samples(3000, 128);
    samples.insert(samples.end(), one.begin(), one.end());
    samples.insert(samples.end(), two.begin(), two.end());
    decoded_wav w = decode_wav(wav_file(samples));
    ASSERT_EQ(w.error, "");
    ASSERT_EQ(w.blocks.size(), 2u);
    EXPECT_EQ(w.lead_silence, 3000u);
    EXPECT_EQ(w.blocks[0].first_sample, 3000u);
    EXPECT_EQ(w.blocks[1].first_sample, 3000u + one.size());
    EXPECT_EQ(w.blocks[1].end_sample, samples.size());
    EXPECT_EQ(w.blocks[1].variant, block_variant::booster);
    EXPECT_EQ(w.blocks[1].data, (bytes{1, 2, 3}));

    EXPECT_EQ(decode_wav(wav_file(bytes(3000, 128))).error, "");
    decoded_wav short_lead = decode_wav(wav_file(bytes(2999, 128)));
    EXPECT_NE(short_lead.error.find("lead silence of 2999"), std::string::npos) << short_lead.error;
    samples.resize(samples.size() - 1);
    decoded_wav cut = decode_wav(wav_file(samples));
    EXPECT_EQ(cut.blocks.size(), 1u);
    EXPECT_EQ(cut.error_sample, samples.size() - (15000 + 205000 - 1)) << cut.error;
}

TEST(WavFile, ComparesBlocksWithTheirPrograms) {
    bytes one = block_samples({worked, "A NAME OF TWENTY BYTES", 1, 0, 0, 0});
    bytes samples(3000, 128);
    samples.insert(samples.end(), one.begin(), one.end());
    decoded_wav w = decode_wav(wav_file(samples));
    ASSERT_EQ(w.error, "");
    tap_program p;
    p.start = 0x0500;
    p.data = worked;
    p.name = "A NAME OF TWENTY BYTES";
    p.autorun = 0x00;
    EXPECT_EQ(compare_with_programs(w.blocks, {p}), "");
    tap_program other_byte = p;
    other_byte.data[7] ^= 1;
    EXPECT_NE(compare_with_programs(w.blocks, {other_byte}).find("data byte 7"), std::string::npos);
    tap_program other_name = p;
    other_name.name[3] = 'X';
    EXPECT_NE(compare_with_programs(w.blocks, {other_name}), "");
    tap_program other_header = p;
    other_header.type = 0x00;
    EXPECT_NE(compare_with_programs(w.blocks, {other_header}), "");
    EXPECT_NE(compare_with_programs(w.blocks, {p, p}), "");
}
