// The reader of the ROM's fast format: the tape routine of CLOAD"" over the whole stretch.
#include "check/tape_reading/rom_tape_format.h"
#include "check/tape_reading/rom_tape_routine.h"
#include "check/tape_reading/tape_format_reader.h"

namespace {

class rom_fast : public tape_format_reader {
public:
    tape_format format() const override { return tape_format::rom_fast; }
    std::vector<program_reading> read(const std::vector<signal_event>& events, const reading_context& c) const override {
        return read_rom_programs(events, c.rate, c.speed, false, rom_format_limits(false, c.rom_10, c.rom_11));
    }
};

}  // namespace

const tape_format_reader& rom_fast_reader() {
    static const rom_fast reader;
    return reader;
}
