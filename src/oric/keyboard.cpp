#include "oric/keyboard.h"

namespace oric {

namespace {
// What each key types, indexed by column * 8 + row, as the ROMs' key tables give it
// (unshifted, then with SHIFT); '\0' where a key types nothing printable.
constexpr char UNSHIFTED[65] =
    "7JMK UY8"
    "NT69,IHL"
    "5RB;.OG0"
    "VF4-\0PE/"
    "\0\0\0\0\0\0\0\0"
    "1\0Z\0\0\0A\r"
    "XQ2\\\0]S\0"
    "3DC'\0[W=";
constexpr char SHIFTED[65] =
    "&JMK UY*"
    "NT^(<IHL"
    "%RB:>OG)"
    "VF$_\0PE?"
    "\0\0\0\0\0\0\0\0"
    "!\0Z\0\0\0A\r"
    "XQ@|\0}S\0"
    "#DC\"\0{W+";
}  // namespace

bool Keyboard::key_for(char c, Key& key, bool& shift) {
    if (c == '\0') return false;
    for (int pass = 0; pass < 2; ++pass) {
        const char* table = pass == 0 ? UNSHIFTED : SHIFTED;
        for (int i = 0; i < 64; ++i) {
            if (table[i] == c) {
                key = Key{uint8_t(i / 8), uint8_t(i % 8)};
                shift = pass == 1;
                return true;
            }
        }
    }
    return false;
}

}  // namespace oric
