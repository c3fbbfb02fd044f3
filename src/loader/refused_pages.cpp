// Measured on the emulated Oric with both real ROMs: a small program far from the page loads
// with the loader in every page but these.
#include "loader/refused_pages.h"

const char* refused_page_reason(int page) {
    if (page == 0x00) return "it is the 6502's zero page, the ROM's own workspace";
    if (page == 0x02) return "the ROM keeps its tape header and variables there";
    if (page == 0x03) return "it is the I/O page (the VIA at $0300)";
    // The status line is the top row of the text screen: "Searching ..", "Loading ..".
    if (page == 0xBB) return "the ROM writes its status line over $BB80-$BBA7 while it loads";
    if (page >= 0xC0 && page <= 0xFF) return "it is ROM, where the loader cannot be written";
    return nullptr;
}
