// Where the loader's first stage lies as the ROM loads it: machine code that starts itself, in the
// loader's page, one shape for the full stage and one for the smaller one the booster sends
// ahead of a later part. The converter writes these; the checker and the bench know a stage by them.
#pragma once

#include "loader/loader_image.h"

/// The page the loader is assembled for, and runs in unless the converter moves it.
constexpr int ASSEMBLED_PAGE = 1;

/// One shape of the first stage: its first address's low byte in the page, and its size.
struct loader_stage_shape {
    unsigned low;   ///< the low byte of its first address
    unsigned size;  ///< its bytes
    /// The low byte of its last address.
    constexpr unsigned last_low() const { return (low + size - 1) & 0xFF; }
};

/// The full first stage, from P:2E to P:B3: the loader as assembled.
constexpr loader_stage_shape FULL_STAGE{0x2E, sizeof loader_oric};
/// The booster's first stage, from P:8C to P:AE.
constexpr loader_stage_shape BOOSTER_STAGE{0x8C, sizeof loader_common_area_1bis};
/// Both, for a rule over either.
constexpr loader_stage_shape LOADER_STAGE_SHAPES[] = {FULL_STAGE, BOOSTER_STAGE};
static_assert(FULL_STAGE.low + FULL_STAGE.size <= 0x100 && BOOSTER_STAGE.low + BOOSTER_STAGE.size <= 0x100,
              "each stage lies within the loader's page");

/// True when a load from start to end has the addresses of either stage (in any page).
constexpr bool stage_addresses(unsigned start, unsigned end) {
    for (const loader_stage_shape& s : LOADER_STAGE_SHAPES)
        if ((start & 0xFF) == s.low && end >= start && end - start + 1 == s.size) return true;
    return false;
}
