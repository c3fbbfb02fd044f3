// The pages no Oric can run the loader in, and those it can.
#include "loader/refused_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RefusedPages, RefusesZeroPageWorkspaceIoStatusLineAndRom) {
    for (int page = 0; page < 256; ++page) {
        const bool refused = page == 0x00 || page == 0x02 || page == 0x03 || page == 0xBB || page >= 0xC0;
        EXPECT_EQ(refused_page_reason(page) != nullptr, refused) << "page " << page;
    }
    EXPECT_NE(std::string(refused_page_reason(0x03)).find("I/O"), std::string::npos);
    EXPECT_NE(std::string(refused_page_reason(0xBB)).find("status line"), std::string::npos);
    EXPECT_NE(std::string(refused_page_reason(0xFF)).find("ROM"), std::string::npos);
}

}  // namespace
