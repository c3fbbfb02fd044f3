// rom_tape_wav: writes the programs of a TAP file as a tape in the ROM's own format, fast (CSAVE)
// or slow (CSAVE ,S), a 16-bit WAV square wave, for the page's tests; the converter writes neither.
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/cassette_damage.h"
#include "support/rom_tape_writer.h"

int main(int argc, char** argv) {
    const std::string format = argc == 5 ? argv[1] : "";
    const int rate = argc == 5 ? std::atoi(argv[2]) : 0;
    if ((format != "fast" && format != "slow") || rate < 4800) {
        std::cerr << "usage: rom_tape_wav fast|slow RATE TAP WAV\n";
        return 2;
    }
    const std::vector<oric::TapProgram> programs = oric::read_tap(argv[3]);
    if (programs.empty()) {
        std::cerr << "rom_tape_wav: no program in " << argv[3] << "\n";
        return 2;
    }
    const rom_tape_format f = format == "slow" ? rom_tape_format::slow : rom_tape_format::fast;
    write_wav16(argv[4], periods_samples(rom_tape_periods(programs, f), static_cast<uint32_t>(rate)),
                static_cast<uint32_t>(rate));
    return 0;
}
