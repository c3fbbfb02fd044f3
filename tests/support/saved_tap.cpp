/*
 * Compares saved programs with the wanted ones in two ways: strictly, field by field through test
 * expectations, or leniently, by counting the wrong bytes that the report does not list. The
 * lenient count gathers the listed addresses from all blocks first, then looks up each differing
 * byte by its address.
 */
#include "support/saved_tap.h"

#include <gtest/gtest.h>

#include <algorithm>

void expect_same_programs(const std::vector<oric::TapProgram>& got, const std::vector<oric::TapProgram>& want,
                          const std::string& what) {
    // A fatal check, because the loop indexes want by got's size; it leaves this function only,
    // and the caller goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, want[i].start) << what << ", program " << i + 1;
        EXPECT_EQ(got[i].end, want[i].end) << what << ", program " << i + 1;
        EXPECT_EQ(got[i].type, want[i].type) << what << ", program " << i + 1;
        EXPECT_EQ(got[i].autorun, want[i].autorun) << what << ", program " << i + 1;
        EXPECT_EQ(got[i].name, want[i].name) << what << ", program " << i + 1;
        EXPECT_TRUE(got[i].data == want[i].data) << what << ", program " << i + 1;
    }
}

std::vector<int> listed_addresses(const json_value& blocks) {
    std::vector<int> listed;
    for (const json_value& b : blocks.items)
        if (b.has("doubtful_bytes"))
            for (const json_value& d : b["doubtful_bytes"].items) listed.push_back(static_cast<int>(d["address"].n));
    return listed;
}

size_t unlisted_wrong_bytes(const std::vector<oric::TapProgram>& saved, const std::vector<oric::TapProgram>& want,
                            const json_value& blocks) {
    const std::vector<int> listed = listed_addresses(blocks);
    size_t wrong = 0;
    for (const oric::TapProgram& s : saved)
        for (const oric::TapProgram& w : want) {
            // Programs are paired by start address, not by position, so a saved one without a
            // partner adds nothing.
            if (s.start != w.start) continue;
            for (size_t i = 0; i < s.data.size(); ++i) {
                // Addresses wrap at 16 bits: the byte after $FFFF is looked up as $0000.
                const int address = (s.start + static_cast<int>(i)) & 0xFFFF;
                if ((i >= w.data.size() || s.data[i] != w.data[i]) && std::find(listed.begin(), listed.end(), address) == listed.end())
                    ++wrong;
            }
        }
    return wrong;
}
