// Recognising the ALC correction program by its first 62 data bytes.
#include "driver/alc_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tape/tape_reader.h"

namespace {

int32_t test_program(const std::vector<unsigned char>& data) {
    if (!data.empty()) std::memcpy(Mem, data.data(), data.size());
    prog_size = static_cast<int32_t>(data.size());
    ALC = 1;  // the test must set it either way
    test_ALC();
    return ALC;
}

// The first 62 bytes of the ALC correction program, written out here so that a slip in the
// filter's own table shows.
std::vector<unsigned char> signature() {
    return {0x08, 0x78, 0xAD, 0xF9, 0xFF, 0xC9, 0x01, 0xD0, 0x28, 0xAD, 0xB6, 0xE4, 0xC9, 0xA2, 0xD0, 0x15,
            0xA0, 0x09, 0xB9, 0xB5, 0x02, 0x99, 0x21, 0x02, 0x88, 0x10, 0xF7, 0xA9, 0x21, 0x8D, 0x45, 0x02,
            0xA9, 0x02, 0x8D, 0x46, 0x02, 0x4C, 0x67, 0xE8, 0x81, 0x02, 0xBF, 0x02, 0xC7, 0x80, 0x90, 0x49,
            0x00, 0x4C, 0xB6, 0xE7, 0x48, 0xA9, 0x00, 0x8D, 0xB1, 0x02, 0x68, 0x4C, 0x22, 0xEE};
}

TEST(AlcFilter, RecognisesTheSignatureWhateverFollowsOrStandsAt46And47) {
    std::vector<unsigned char> exact = signature();
    EXPECT_EQ(test_program(exact), 1);

    std::vector<unsigned char> other_46_47 = signature();
    other_46_47[46] = 0x12;
    other_46_47[47] = 0x34;
    EXPECT_EQ(test_program(other_46_47), 1);

    std::vector<unsigned char> longer = signature();
    longer.resize(300, 0xEA);
    EXPECT_EQ(test_program(longer), 1);
}

TEST(AlcFilter, AnyOtherComparedByteOrAShortProgramIsNotIt) {
    for (int index = 0; index < 62; ++index) {
        if (index == 46 || index == 47) continue;
        std::vector<unsigned char> data = signature();
        data[index] ^= 0x01;
        EXPECT_EQ(test_program(data), 0) << "index " << index;
    }
    std::vector<unsigned char> short_copy = signature();
    short_copy.pop_back();
    EXPECT_EQ(test_program(short_copy), 0);
    EXPECT_EQ(test_program({}), 0);
}

}  // namespace
