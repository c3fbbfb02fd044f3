// Takes of one tape merged: the bytes a take read surely after its dropout lie at other
// addresses, and are taken only where they line up with another take's sure bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check/findings/takes.h"

namespace {

constexpr int START = 0x0800;
constexpr size_t SIZE = 200;

std::vector<uint8_t> tape_bytes() {
    std::vector<uint8_t> bytes(SIZE);
    for (size_t i = 0; i < SIZE; ++i) bytes[i] = static_cast<uint8_t>((i * 97 + 13) ^ (i >> 3));
    return bytes;
}

// A take that drops out at byte `at`, losing `lost` bytes: those after it read surely at
// addresses `lost` lower, the last `lost` garbage; garbled: the first bytes after the dropout
// misread, yet with their parity good.
findings take(size_t at, int lost, size_t garbled = 0) {
    const std::vector<uint8_t> want = tape_bytes();
    block_finding b;
    b.read = {true, START, START + static_cast<int>(SIZE) - 1, 0x80, 0, "T", want, "the recording"};
    for (size_t a = at; a < SIZE; ++a) {
        const size_t from = a + static_cast<size_t>(lost);
        b.read.data[a] = a < at + garbled ? static_cast<uint8_t>(~want[from]) : from < SIZE ? want[from] : 0x55;
        b.doubtful.push_back({START + static_cast<int>(a), "after a dropout", true});
    }
    findings f;
    f.blocks.push_back(b);
    return f;
}

struct merge_case {
    const char* what;
    std::vector<findings> takes;
    std::vector<int> doubtful;  // addresses (from START) left doubtful
};

TEST(Takes, BytesReadAfterADropoutAreTakenWhereTheyLineUp) {
    findings parity = take(80, 5);
    // A byte after the dropout that fails its parity is no sure byte at any address.
    parity.blocks[0].doubtful[160 - 80].displaced = false;
    findings nowhere = take(80, 5);
    for (size_t a = 80; a < SIZE; ++a) nowhere.blocks[0].read.data[a] = static_cast<uint8_t>(a * 31 + 7);
    const merge_case cases[] = {
        {"each after the other's dropout", {take(80, 5), take(150, 3)}, {}},
        {"misread bytes right after a dropout", {take(80, 5, 2), take(150, 3)}, {}},
        {"a byte after the dropout that fails its parity", {parity, take(150, 3)}, {165}},
        {"bytes that line up nowhere", {nowhere, take(150, 3)}, []() {
             std::vector<int> after;
             for (int a = 150; a < static_cast<int>(SIZE); ++a) after.push_back(a);
             return after;
         }()},
    };
    for (const merge_case& c : cases) {
        const merged_tape t = merge_takes(c.takes, {"take1", "take2"});
        ASSERT_TRUE(t.error.empty()) << c.what << ": " << t.error;
        ASSERT_EQ(t.programs.size(), 1u) << c.what;
        std::vector<int> doubtful;
        for (const doubtful_byte& d : t.programs[0].doubtful) doubtful.push_back(d.address - START);
        EXPECT_EQ(doubtful, c.doubtful) << c.what;
        const std::vector<uint8_t> want = tape_bytes();
        for (size_t a = 0; a < SIZE; ++a)
            if (std::find(doubtful.begin(), doubtful.end(), static_cast<int>(a)) == doubtful.end()) {
                EXPECT_EQ(t.programs[0].program.data[a], want[a]) << c.what << ", byte " << a;
            }
    }
}

}  // namespace
