// Picks the loader page: page 1 unless a program loads there, then $98, $9F, then the lowest free
// page of $05 to $BF that an Oric can run the loader in.
#include "loader/page_selection.h"

#include "loader/loader_image.h"
#include "loader/refused_pages.h"
#include "tape/run_settings.h"
#include "tape/tape_reader.h"

int32_t memorymap[256];

// Pages 0 and 2 to 4 belong to the system, $C0 up is ROM; page 1 is the first choice. A page no
// Oric can run the loader in ($BB, under the ROM's status line) is never chosen either.
static void set_initial_weights() {
    for (int32_t page = 0; page < 256; ++page)
        memorymap[page] = (page >= 0x05 && page <= 0xBF && !refused_page_reason(page)) ? 1 : 0;
    memorymap[0x01] = 3;
    memorymap[0x9F] = 2;
    memorymap[0x98] = 2;
}

// Rules out every page from the start address's page to the end address's. The data is passed
// over by its declared count, so its bytes are never taken for a sync pair.
static void rule_out_loaded_pages() {
    while (find_sync()) {
        read_tape_header();
        for (int32_t page = header[6]; page <= header[4]; ++page)
            memorymap[page] = 0;
        read_name();
        read_data();
    }
}

// Highest weight wins, the lowest page among equals; 0 when every page has weight 0.
static int32_t best_page() {
    int32_t best_weight = 0;
    int32_t page_taken = 0;
    for (int32_t page = 0; page < 256; ++page) {
        if (memorymap[page] > best_weight) {
            best_weight = memorymap[page];
            page_taken = page;
        }
    }
    return page_taken;
}

void relocate() {
    set_initial_weights();
    if (userrelocate == 0) {
        rewind_tap();
        rule_out_loaded_pages();
        userrelocate = best_page();
    }
    rewind_tap();
    // Page 0 would put the loader over the 6502's zero page: leave the pieces alone and let
    // the driver report that no page is free.
    if (userrelocate > 0)
        patch_loader(userrelocate);
}
