/*
 * Compares a decoded block's loader with the converter's stored pieces and puts the first mismatch
 * into words. The stored pieces are shared and changed in place: they are patched for the block's
 * page, compared, then set back to page 1. Nothing else may use them in between.
 */
#include "check/judging/loader_identity.h"

#include <vector>

#include "check/findings/report_words.h"
#include "loader/loader_image.h"

namespace {

// A loader piece as read, and the converter's own.
struct piece_check {
    const char* name;
    // Both pointers borrow, got from the block and expected from the stored arrays, so the
    // comparison sees the patched bytes.
    const std::vector<unsigned char>* got;
    const unsigned char* expected;
    size_t size;
};

// The first loader piece that differs from the converter's pieces as they stand.
std::string first_loader_difference(const decoded_block& b) {
    std::vector<piece_check> pieces;
    // A full block is also checked for areas 0 and 0a; another variant's first stage is held
    // against area 1bis.
    if (b.variant == block_variant::full) {
        pieces.push_back({"first stage", &b.first_stage, loader_oric, sizeof loader_oric});
        pieces.push_back({"area 0", &b.area_0, loader_common_area_0, sizeof loader_common_area_0});
        pieces.push_back({"area 0a", &b.area_0a, loader_common_area_0a, sizeof loader_common_area_0a});
    } else {
        pieces.push_back({"first stage", &b.first_stage, loader_common_area_1bis, sizeof loader_common_area_1bis});
    }
    pieces.push_back({"area 2", &b.area_2, loader_common_area_2, sizeof loader_common_area_2});
    pieces.push_back({"area 0b", &b.area_0b, loader_common_area_0b, sizeof loader_common_area_0b});
    pieces.push_back({"area 3", &b.area_3, loader_common_area_3, sizeof loader_common_area_3});
    pieces.push_back({"area 4", &b.area_4, loader_common_area_4, sizeof loader_common_area_4});
    pieces.push_back({"closing area 0a", &b.closing_0a, loader_common_area_0a, sizeof loader_common_area_0a});
    for (const piece_check& p : pieces) {
        // The length is settled first, so the byte loop can index both sides up to p.size.
        if (p.got->size() != p.size) return std::string("loader ") + p.name + " has the wrong length";
        for (size_t i = 0; i < p.size; ++i)
            if ((*p.got)[i] != p.expected[i])
                return std::string("loader ") + p.name + " byte " + std::to_string(i) + " reads " +
                       hex2((*p.got)[i]) + ", expected " + hex2(p.expected[i]);
    }
    return "";
}

}  // namespace

std::string loader_difference(const decoded_block& b) {
    patch_loader(b.page);
    std::string difference = first_loader_difference(b);
    patch_loader(1);  // the pieces as stored, for any conversion in the same process
    return difference;
}
