// Reading programs out of TAP file images.
#include "tape/tape_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tape/run_settings.h"

namespace {

using bytes = std::vector<unsigned char>;

// What one read_program call left in the program record.
struct read_result {
    int start;
    int end;
    std::string name;
    bytes data;
    std::string output;  // the size warning, if any
};

std::vector<read_result> read_all(const bytes& tap) {
    reset_run_settings();
    in = std::tmpfile();
    if (!tap.empty()) std::fwrite(tap.data(), 1, tap.size(), in);
    reset_tape_reader();
    std::rewind(in);
    std::vector<read_result> programs;
    for (;;) {
        testing::internal::CaptureStdout();
        bool found = read_program();
        std::string output = testing::internal::GetCapturedStdout();
        if (!found) {
            EXPECT_EQ(output, "");
            break;
        }
        programs.push_back({start, end, reinterpret_cast<const char*>(name),
                            bytes(Mem, Mem + prog_size), output});
        EXPECT_EQ(name[39], 0);
        ++prognum;  // as if each program were converted
    }
    std::fclose(in);
    in = nullptr;
    return programs;
}

const std::string warning0 = "\n*Warning*: program 0 size does not match the addresses difference.\n";

// Header with the given addresses: bytes 4-5 end, 6-7 start, big-endian.
bytes head(int start_address, int end_address) {
    return {0x16, 0x24, 0x00, 0x00, 0x80, 0xC7,
            static_cast<unsigned char>(end_address >> 8), static_cast<unsigned char>(end_address),
            static_cast<unsigned char>(start_address >> 8), static_cast<unsigned char>(start_address), 0x00};
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(TapeReader, FindsProgramsBehindSyncPairs) {
    struct tap_case {
        const char* what;
        bytes tap;
        std::vector<read_result> expected;
    };
    const std::vector<tap_case> cases = {
        {"several 0x16 before the 0x24", cat({{0x16, 0x16}, head(0x500, 0x501), {'A', 0, 7, 8}}),
         {{0x500, 0x501, "A", {7, 8}, ""}}},
        {"0x41 read again after a failed pair", cat({{0x16, 0x41}, head(0x500, 0x500), {0, 9}}),
         {{0x500, 0x500, "", {9}, ""}}},
        {"junk before the pair is skipped", cat({{0x24, 0x00, 0x16, 0x16, 0x41}, head(0x600, 0x600), {0, 1}}),
         {{0x600, 0x600, "", {1}, ""}}},
        {"a lone 0x24 is no sync pair", {0x24, 0x00, 0x00}, {}},
        {"0x16 then the end of the file", {0x00, 0x16}, {}},
        {"empty file", {}, {}},
        {"end = start - 1: no data, no warning", cat({head(0x500, 0x4FF), {'N', 0}}), {{0x500, 0x4FF, "N", {}, ""}}},
        {"end below start: warning, next search after the name",
         cat({head(0x510, 0x500), {0}, head(0x700, 0x700), {0, 5}}),
         {{0x510, 0x500, "", {}, warning0},
          {0x700, 0x700, "", {5},
           ""}}},
        {"trailing bytes after the data are skipped", cat({head(0x500, 0x500), {0, 1, 0xAA, 0x24}}),
         {{0x500, 0x500, "", {1}, ""}}},
        {"data cut short", cat({head(0x500, 0x503), {0, 1, 2}}), {{0x500, 0x503, "", {1, 2}, warning0}}},
        {"file ends inside the name", cat({head(0x500, 0x503), {'A', 'B'}}),
         {{0x500, 0x503, "AB\xFF", {}, warning0}}},
        {"file ends inside the header", {0x16, 0x24, 0x00, 0x00, 0x80},
         {{0xFFFF, 0xFFFF, "\xFF", {}, warning0}}},
        {"second program warned with the count converted before it",
         cat({head(0x500, 0x500), {0, 1}, head(0x600, 0x605), {0, 1}}),
         {{0x500, 0x500, "", {1}, ""},
          {0x600, 0x605, "", {1},
           "\n*Warning*: program 1 size does not match the addresses difference.\n"}}},
    };
    for (const tap_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<read_result> got = read_all(c.tap);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.expected[i].start);
            EXPECT_EQ(got[i].end, c.expected[i].end);
            EXPECT_EQ(got[i].name, c.expected[i].name);
            EXPECT_EQ(got[i].data, c.expected[i].data);
            EXPECT_EQ(got[i].output, c.expected[i].output);
        }
    }
}

TEST(TapeReader, FullMemoryProgramFillsMem) {
    bytes data(65536);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    std::vector<read_result> got = read_all(cat({head(0x0000, 0xFFFF), {'M', 0}, data}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, data);
    EXPECT_EQ(got[0].output, "");
}

TEST(TapeReader, LongNameKeepsItsFirst39BytesAndDataStartsAfterItsZero) {
    std::string long_name(45, 'N');
    long_name[0] = 'A';
    long_name[38] = 'Z';
    bytes tap = head(0x500, 0x501);
    tap.insert(tap.end(), long_name.begin(), long_name.end());
    tap.insert(tap.end(), {0, 0x11, 0x22});
    std::vector<read_result> got = read_all(tap);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, long_name.substr(0, 39));
    EXPECT_EQ(got[0].data, (bytes{0x11, 0x22}));
}

}  // namespace
