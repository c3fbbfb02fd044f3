// The reader of the ROM's slow format: the tape routine of CLOAD"",S over the whole stretch.
#include "check/tape_reading/rom_tape_routine.h"
#include "check/tape_reading/tape_format_reader.h"

const tape_format_reader& rom_slow_reader() {
    static const rom_routine_reader reader(true);
    return reader;
}
