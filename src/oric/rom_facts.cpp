#include "oric/rom_facts.h"

namespace oric {

const RomFacts& rom_facts(RomVersion version) {
    // ROM 1.0 keeps the header of the file just loaded in page 0, ROM 1.1 in page 2. ROM 1.1's
    // byte reader rotates a failed parity or start bit into $02B1 (cleared at the $24 that opens
    // a header) and prints "Errors found" at the end; ROM 1.0 checks no parity and abandons the
    // load ("LOAD ABORTED") at a failed start bit among the data, so it keeps no flag. The name
    // read off the tape is kept at $0049 by ROM 1.0 and at $0293 by ROM 1.1 (found on the bench).
    static const RomFacts v10{0xE6CA, 0xE7C0, 0xE905, 0xC5FA, 0x0228, 0x005F, 0, {0xE576, 0xF82F, 0xE563, 0xE807}, 0x0049};
    static const RomFacts v11{0xE76A, 0xE8D6, 0xEB78, 0xC5EA, 0x0244, 0x02A9, 0x02B1, {0xE5A0, 0xE93D}, 0x0293};
    return version == RomVersion::v10 ? v10 : v11;
}

RomVersion rom_version_of(const std::vector<uint8_t>& rom) {
    return rom.size() > 0x76 && rom[0x76] == 0 ? RomVersion::v10 : RomVersion::v11;
}

}  // namespace oric
