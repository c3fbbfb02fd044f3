// The reader of the ROM's fast format: the tape routine of CLOAD"" over the whole stretch.
#include "check/tape_reading/rom_tape_routine.h"
#include "check/tape_reading/tape_format_reader.h"

const tape_format_reader& rom_fast_reader() {
    static const rom_routine_reader reader(false);
    return reader;
}
