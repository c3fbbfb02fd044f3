// The reader of the ROM's slow format: the tape routine of CLOAD"",S over the whole stretch.
#include "check/tape_reading/rom_tape_format.h"
#include "check/tape_reading/rom_tape_routine.h"
#include "check/tape_reading/tape_format_reader.h"

namespace {

class rom_slow : public tape_format_reader {
public:
    tape_format format() const override { return tape_format::rom_slow; }
    std::vector<program_reading> read(const std::vector<signal_event>& events, const reading_context& c) const override {
        return read_rom_programs(events, c.rate, c.speed, true, rom_format_limits(true, c.rom_10, c.rom_11));
    }
};

}  // namespace

const tape_format_reader& rom_slow_reader() {
    static const rom_slow reader;
    return reader;
}
