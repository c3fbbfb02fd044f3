// Choosing the loader page from the programs of a TAP file, or from -r.
#include "loader/page_selection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "loader/loader_image.h"
#include "tape/run_settings.h"
#include "tape/tape_reader.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One program as the ROM writes it: leader, sync, header, name "P", then `data`.
Bytes program_with_data(int32_t start_address, int32_t end_address, const Bytes& data)
{
    Bytes tap{0x16, 0x16, 0x16, 0x24,
              0x00, 0x00, 0x80, 0x00,
              static_cast<unsigned char>(end_address >> 8), static_cast<unsigned char>(end_address & 0xFF),
              static_cast<unsigned char>(start_address >> 8), static_cast<unsigned char>(start_address & 0xFF),
              0x00, 'P', 0x00};
    tap.insert(tap.end(), data.begin(), data.end());
    return tap;
}

// A program with all its declared bytes (0x55), or only the first `kept` of them.
Bytes program(int32_t start_address, int32_t end_address, int32_t kept = -1)
{
    const int32_t count = end_address - start_address + 1;
    const int32_t size = kept >= 0 ? kept : (count > 0 ? count : 0);
    return program_with_data(start_address, end_address, Bytes(static_cast<size_t>(size), 0x55));
}

Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Data that holds a sync pair and a header for $0100-$01FF: taken for a program, it would rule
// out page 1.
Bytes data_with_sync_pair()
{
    Bytes data{0x16, 0x24, 0x00, 0x00, 0x80, 0x00, 0x01, 0xFF, 0x01, 0x00, 0x00, 'X', 0x00};
    data.resize(16, 0x00);
    return data;
}

class PageSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_run_settings();
        patch_loader(1);
    }
    void TearDown() override
    {
        if (in != nullptr)
            std::fclose(in);
        in = nullptr;
        reset_run_settings();
        patch_loader(1);
    }

    void open_tap(const Bytes& tap)
    {
        in = std::tmpfile();
        ASSERT_NE(in, nullptr);
        reset_tape_reader();
        if (!tap.empty()) {
            ASSERT_EQ(std::fwrite(tap.data(), 1, tap.size(), in), tap.size());
        }
        // Leave the file at its end with the EOF flag set, as a finished read would.
        std::fseek(in, 0, SEEK_END);
        std::fgetc(in);
        ASSERT_TRUE(std::feof(in));
        std::rewind(in);
    }

    // The file is back at its first byte with the EOF flag clear.
    void expect_rewound(const Bytes& tap)
    {
        EXPECT_EQ(std::ftell(in), 0);
        EXPECT_FALSE(std::feof(in));
        EXPECT_EQ(std::fgetc(in), tap.empty() ? EOF : tap[0]);
    }

    static void expect_patched_for(int32_t page)
    {
        for (const relocation_point& point : relocation_points)
            ASSERT_EQ(point.piece[point.offset], (page + point.page_delta) & 0xFF)
                << "offset " << point.offset << " for page " << page;
    }
};

TEST_F(PageSelection, ChoosesTheBestFreePage)
{
    struct Case {
        const char* what;
        Bytes tap;
        int32_t page;
    };
    const std::vector<Case> cases{
        {"no program", {}, 0x01},
        {"bytes but no sync pair", {0x24, 0x16, 0x00, 0x16}, 0x01},
        {"$0500-$1FFF", program(0x0500, 0x1FFF), 0x01},
        {"$0100-$03FF", program(0x0100, 0x03FF), 0x98},
        {"$04F0-$0510 with page 1 taken", program(0x04F0, 0x0510) + program(0x0100, 0x0100) +
                                              program(0x9800, 0x9800) + program(0x9F00, 0x9F00),
         0x06},
        {"pages 1 and $98 taken", program(0x0100, 0x01FF) + program(0x9800, 0x98FF), 0x9F},
        {"one program over $01-$98", program(0x0180, 0x9810), 0x9F},
        {"pages 1, $98, $9F taken, $05 free",
         program(0x0100, 0x01FF) + program(0x9800, 0x98FF) + program(0x9F00, 0x9FFF), 0x05},
        {"end page below start page rules out nothing", program(0x9800, 0x0100), 0x01},
        {"start $0510 end $0500 still rules out $05",
         program(0x0100, 0x01FF) + program(0x9800, 0x98FF) + program(0x9F00, 0x9FFF) +
             program(0x0510, 0x0500),
         0x06},
        {"data holding 16 24 is passed over", program_with_data(0x0500, 0x050F, data_with_sync_pair()),
         0x01},
        {"data cut short still counts", program(0x0100, 0x03FF, 10), 0x98},
        {"header cut short rules out nothing", {0x16, 0x24, 0x00, 0x00, 0x80, 0x00, 0x01}, 0x01},
        {"$BB is passed over: the ROM's status line", program(0x0100, 0x01FF) + program(0x0500, 0xBAFF), 0xBC},
        {"program after a trailing byte", program(0x0500, 0x0500) + Bytes{0xAA} + program(0x0100, 0x0100),
         0x98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        open_tap(c.tap);
        relocate();
        EXPECT_EQ(userrelocate, c.page);
        expect_patched_for(c.page);
        expect_rewound(c.tap);
    }
}

TEST_F(PageSelection, WeightsAfterThePreScan)
{
    const Bytes tap = program(0x0100, 0x03FF) + program(0x0510, 0x0500) +
                      program_with_data(0x0600, 0x060F, data_with_sync_pair());
    open_tap(tap);
    relocate();
    for (int32_t page = 0; page < 256; ++page) {
        int32_t weight = (page >= 0x05 && page <= 0xBF && page != 0xBB) ? 1 : 0;
        if (page == 0x98 || page == 0x9F)
            weight = 2;
        if (page == 0x01 || page == 0x05 || page == 0x06)
            weight = 0;
        EXPECT_EQ(memorymap[page], weight) << "page " << page;
    }
}

TEST_F(PageSelection, PageFromTheCommandLineTakesNoPreScan)
{
    const Bytes tap = program(0x0100, 0x03FF) + program(0x9F00, 0x9FFF);
    for (int32_t page : {0x9F, 0x01, 0x03}) {
        SCOPED_TRACE(page);
        patch_loader(0x42);
        open_tap(tap);
        // Even from the end of the file, with its EOF flag set.
        std::fseek(in, 0, SEEK_END);
        std::fgetc(in);
        userrelocate = page;
        relocate();
        EXPECT_EQ(userrelocate, page);
        // Page 1 keeps its first-choice weight: the file's programs were not looked at.
        EXPECT_EQ(memorymap[0x01], 3);
        EXPECT_EQ(memorymap[0x9F], 2);
        expect_patched_for(page);
        expect_rewound(tap);
        std::fclose(in);
        in = nullptr;
    }
}

TEST_F(PageSelection, NoFreePageLeavesTheLoaderAlone)
{
    const Bytes tap = program(0x0100, 0x01FF) + program(0x0500, 0xBFFF);
    patch_loader(0x42);
    open_tap(tap);
    relocate();
    EXPECT_EQ(userrelocate, 0);
    expect_patched_for(0x42);
    expect_rewound(tap);
}

TEST_F(PageSelection, ConversionReadsTheFirstProgramAfterwards)
{
    const Bytes tap = program(0x0500, 0x0503) + program(0x0100, 0x0101);
    open_tap(tap);
    relocate();
    ASSERT_EQ(userrelocate, 0x98);
    ASSERT_TRUE(find_sync());
    read_tape_header();
    EXPECT_EQ(start, 0x0500);
    EXPECT_EQ(end, 0x0503);
}

}  // namespace
