// Converting generated TAP files with the real executable and reading every block back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/alc_filter.h"
#include "loader/loader_image.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"
#include "support/program_comparison.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes piece(const unsigned char* p, size_t n) { return bytes(p, p + n); }

// The eight pieces as the converter must send them for a page.
struct loader_pieces {
    bytes oric, booster, area_0, area_0a, area_2, area_0b, area_3, area_4;
};
loader_pieces pieces_for(int page) {
    patch_loader(page);
    loader_pieces p{piece(loader_oric, sizeof loader_oric), piece(loader_common_area_1bis, sizeof loader_common_area_1bis),
                    piece(loader_common_area_0, sizeof loader_common_area_0), piece(loader_common_area_0a, sizeof loader_common_area_0a),
                    piece(loader_common_area_2, sizeof loader_common_area_2), piece(loader_common_area_0b, sizeof loader_common_area_0b),
                    piece(loader_common_area_3, sizeof loader_common_area_3), piece(loader_common_area_4, sizeof loader_common_area_4)};
    patch_loader(1);
    return p;
}

class RoundTrip : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Converts the programs and decodes the WAV file; fails the test when either goes wrong.
    decoded_wav convert(const std::vector<tap_program>& programs, std::vector<std::string> options) {
        cli_result result = convert_in(dir, tap_file(programs), options);
        output = result.output;
        EXPECT_EQ(result.status, 0) << result.output;
        decoded_wav wav = decode_wav(read_file_bytes(dir + "/out.wav"));
        EXPECT_EQ(wav.error, "");
        return wav;
    }

    std::string dir;
    std::string output;
};

const bytes& worked = worked_program;

}  // namespace

TEST_F(RoundTrip, TypicalRunGivesExactlyTheBlockItDescribes) {
    decoded_wav wav = convert({{0x0500, worked, "DEMO"}}, {});
    ASSERT_EQ(wav.blocks.size(), 1u);
    const decoded_block& b = wav.blocks[0];
    EXPECT_EQ(wav.lead_silence, 3000u);
    EXPECT_EQ(b.first_sample, 3000u);
    EXPECT_EQ(b.speed, rom_speed::f16);
    EXPECT_EQ(b.variant, block_variant::full);
    EXPECT_EQ(bytes(b.loader_tape_header.begin(), b.loader_tape_header.end()),
              (bytes{0x00, 0x00, 0x80, 0xC7, 0x01, 0xB3, 0x01, 0x2E, 0xFF}));
    EXPECT_EQ(b.rom_name, (bytes{'D', 'E', 'M', 'O'}));
    // Page 1: every piece exactly as stored; the first stage arrives masked (the decoder unmasks it).
    EXPECT_EQ(b.first_stage, piece(loader_oric, sizeof loader_oric));
    EXPECT_EQ(b.area_0, piece(loader_common_area_0, sizeof loader_common_area_0));
    EXPECT_EQ(b.area_0a, piece(loader_common_area_0a, sizeof loader_common_area_0a));
    EXPECT_EQ(b.area_2, piece(loader_common_area_2, sizeof loader_common_area_2));
    EXPECT_EQ(b.area_0b, piece(loader_common_area_0b, sizeof loader_common_area_0b));
    EXPECT_EQ(b.area_3, piece(loader_common_area_3, sizeof loader_common_area_3));
    EXPECT_EQ(b.area_4, piece(loader_common_area_4, sizeof loader_common_area_4));
    EXPECT_EQ(b.closing_0a, piece(loader_common_area_0a, sizeof loader_common_area_0a));
    bytes descriptor(32, 0);
    bytes tape_header{0x00, 0x00, 0x80, 0xC7, 0x05, 0x17, 0x05, 0x00, 0x00};
    std::copy(tape_header.begin(), tape_header.end(), descriptor.begin() + 1);
    descriptor[30] = 'D';
    descriptor[29] = 'E';
    descriptor[28] = 'M';
    descriptor[27] = 'O';
    EXPECT_EQ(bytes(b.descriptor.begin(), b.descriptor.end()), descriptor);
    EXPECT_EQ(bytes(b.dictionary.begin(), b.dictionary.end()),
              (bytes{0x00, 0xA9, 0x85, 0x60, 0x01, 0xEA, 0x20, 0xFF, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b.data, worked);
    // 21 tokens: 18 dictionary tokens and 3 runs covering 6 bytes, 231 samples.
    EXPECT_EQ(b.counts.literals, 0);
    EXPECT_EQ(b.counts.dictionary, 18);
    EXPECT_EQ(b.counts.runs, 3);
    EXPECT_EQ(b.counts.run_bytes, 6);
    EXPECT_EQ(b.counts.samples, 231u);
    EXPECT_EQ(b.trailing_silence, 15000u);
    EXPECT_EQ(b.end_sample, wav.data_size);
    EXPECT_NE(output.find(" --- File converted, using page #01.\n"), std::string::npos) << output;
}

namespace {

struct trip_case {
    const char* what;
    std::vector<tap_program> programs;
    std::vector<std::string> options;
    int page;
};

// Several programs with names of every length class, across memory, with runs.
std::vector<tap_program> mixed_programs(uint32_t seed) {
    std::mt19937 random(seed);
    const char* names[] = {"", "A", "SIXTEEN BYTES OK", "A NAME OF TWENTY-FIVE BYTES"};
    std::vector<tap_program> programs;
    uint16_t starts[] = {0x0500, 0x1234, 0x8000, 0xB000};
    for (int i = 0; i < 4; ++i) {
        size_t size = 1 + random() % 1500;
        programs.push_back({starts[i], varied_bytes(size, seed + static_cast<uint32_t>(i)), names[(i + seed) % 4]});
    }
    programs[1].type = 0x00;
    programs[1].autorun = 0x00;
    return programs;
}

}  // namespace

TEST_F(RoundTrip, EveryProgramComesBackExactlyWithEachOption) {
    bytes long_run(3000, 0xEA);
    long_run[0] = 0x20;
    std::vector<tap_program> empty_and_runs = {{0x0600, {}, "EMPTY"}, {0x0700, long_run, "RUN"}, {0x9000, {0x42}, "ONE"}};
    std::vector<tap_program> page_1 = {{0x0100, varied_bytes(200, 7), "IN PAGE 1"}, {0x0400, {1, 2, 3}, ""}};
    std::vector<tap_program> pages_1_98 = {{0x01F0, varied_bytes(40, 8), "P1"}, {0x9800, varied_bytes(300, 9), "P98"}};
    std::vector<tap_program> whole_memory = {{0x0000, varied_bytes(65536, 10), "ALL OF MEMORY"}};
    for (const trip_case& c : {
             trip_case{"mixed, no option", mixed_programs(1), {}, 0x01},
             trip_case{"mixed, standard speed", mixed_programs(2), {"-s"}, 0x01},
             trip_case{"mixed, long pause", mixed_programs(3), {"-p"}, 0x01},
             trip_case{"mixed, booster", mixed_programs(4), {"-m"}, 0x01},
             trip_case{"mixed, relocated", mixed_programs(5), {"-rA5"}, 0xA5},
             trip_case{"mixed, every option", mixed_programs(6), {"-s", "-p", "-m", "-r05"}, 0x05},
             trip_case{"empty program and runs", empty_and_runs, {"-m"}, 0x01},
             trip_case{"page 1 taken", page_1, {}, 0x98},
             trip_case{"pages 1 and $98 taken", pages_1_98, {"-s"}, 0x9F},
             trip_case{"64 KB", whole_memory, {"-r9F"}, 0x9F},
         }) {
        SCOPED_TRACE(c.what);
        decoded_wav wav = convert(c.programs, c.options);
        ASSERT_EQ(wav.error, "");
        EXPECT_EQ(compare_with_programs(wav.blocks, c.programs), "");
        auto has = [&](const char* option) { return std::find(c.options.begin(), c.options.end(), option) != c.options.end(); };
        loader_pieces expected = pieces_for(c.page);
        size_t samples = wav.lead_silence;
        for (size_t i = 0; i < wav.blocks.size(); ++i) {
            const decoded_block& b = wav.blocks[i];
            SCOPED_TRACE("block " + std::to_string(i + 1));
            bool booster = has("-m") && i > 0;
            EXPECT_EQ(b.variant, booster ? block_variant::booster : block_variant::full);
            EXPECT_EQ(b.speed, has("-s") ? rom_speed::standard : rom_speed::f16);
            EXPECT_EQ(b.page, c.page);
            EXPECT_EQ(b.first_stage, booster ? expected.booster : expected.oric);
            if (!booster) {
                EXPECT_EQ(b.area_0, expected.area_0);
                EXPECT_EQ(b.area_0a, expected.area_0a);
            }
            EXPECT_EQ(b.area_2, expected.area_2);
            EXPECT_EQ(b.area_0b, expected.area_0b);
            EXPECT_EQ(b.area_3, expected.area_3);
            EXPECT_EQ(b.area_4, expected.area_4);
            EXPECT_EQ(b.closing_0a, expected.area_0a);
            EXPECT_EQ(b.trailing_silence, has("-p") ? 220000u : 15000u);
            EXPECT_EQ(static_cast<size_t>(b.counts.literals + b.counts.dictionary + b.counts.run_bytes), b.data.size());
            // Blocks follow one another with nothing in between.
            EXPECT_EQ(b.first_sample, samples);
            samples = b.end_sample;
        }
        EXPECT_EQ(samples, wav.data_size);
        char closing[64];
        std::snprintf(closing, sizeof closing, "using page #%02X.\n", c.page);
        EXPECT_NE(output.find(closing), std::string::npos);
    }
}

namespace {

// A program of a real tape image, read by the format's rules, not by the converter's reader.
struct image_program {
    bytes header, name, data;
};

std::vector<image_program> programs_in(const bytes& f) {
    std::vector<image_program> programs;
    size_t i = 0;
    for (;;) {
        while (i + 1 < f.size() && !(f[i] == 0x16 && f[i + 1] == 0x24)) ++i;
        if (i + 11 > f.size()) break;
        i += 2;
        image_program p;
        p.header.assign(f.begin() + static_cast<long>(i), f.begin() + static_cast<long>(i) + 9);
        i += 9;
        while (i < f.size() && f[i] != 0) p.name.push_back(f[i++]);
        ++i;
        long count = (p.header[4] * 256 + p.header[5]) - (p.header[6] * 256 + p.header[7]) + 1;
        size_t taken = i >= f.size() ? 0 : std::min(f.size() - i, static_cast<size_t>(std::max(0L, count)));
        p.data.assign(f.begin() + static_cast<long>(i), f.begin() + static_cast<long>(i + taken));
        i += taken;
        bool alc = p.data.size() >= 62;
        for (size_t k = 0; k < 62 && alc; ++k) alc = k == 46 || k == 47 || p.data[k] == ALC_patch[k];
        if (!alc) programs.push_back(p);
    }
    return programs;
}

}  // namespace

TEST_F(RoundTrip, EveryCorpusTapeComesBackExactly) {
    // A clone away from the shared folder has no corpus; one that is there must be whole (below).
    const std::string corpus = std::string(BRISKTONE_SHARED_DIR) + "/corpus";
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus of TAP files in " << corpus;
    int tapes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() != ".tap") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++tapes;
        bytes tape = read_file_bytes(entry.path().string());
        std::vector<image_program> programs = programs_in(tape);
        write_file_bytes(dir + "/in.tap", tape);
        cli_result result = run_brisktone({"in.tap", "out.wav"}, dir);
        ASSERT_EQ(result.status, 0) << result.output;
        decoded_wav wav = decode_wav(read_file_bytes(dir + "/out.wav"));
        ASSERT_EQ(wav.error, "");
        ASSERT_EQ(wav.blocks.size(), programs.size());
        for (size_t i = 0; i < programs.size(); ++i) {
            const decoded_block& b = wav.blocks[i];
            const image_program& p = programs[i];
            std::array<unsigned char, 9> h = b.program_header();
            EXPECT_EQ(bytes(h.begin(), h.end()), p.header);
            bytes first(p.name.begin(), p.name.begin() + static_cast<long>(std::min<size_t>(16, p.name.size())));
            EXPECT_EQ(b.rom_name, first);
            std::array<unsigned char, 16> n = b.descriptor_name();
            first.resize(16, 0);
            EXPECT_EQ(bytes(n.begin(), n.end()), first);
            EXPECT_EQ(b.data, p.data);
            char closing[32];
            std::snprintf(closing, sizeof closing, "using page #%02X.\n", b.page);
            EXPECT_NE(result.output.find(closing), std::string::npos);
        }
    }
    EXPECT_GE(tapes, 13);
}
