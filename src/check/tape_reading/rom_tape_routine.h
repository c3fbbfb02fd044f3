// The ROM's tape routine, step for step as both ROMs run it, played on the periods of a recording:
// what CLOAD"" (the fast format) or CLOAD"",S (the slow one) reads from them, byte by byte, and
// how sure each byte is. The routine itself is described in rom_tape_format.h.
#pragma once
#include <cstddef>
#include <vector>

#include "check/tape_reading/period_classes.h"
#include "check/tape_reading/tape_program.h"
#include "check/tape_reading/wav_decoder.h"
#include "check/tape_reading/tape_format_reader.h"

/// One period as the ROM times it, from a rising edge to the next.
struct rom_period {
    double us;       ///< its length at the player's speed
    size_t sample;   ///< the sample of its first edge
    bool silence;    ///< a silence lies in it: no edge for longer than any period written
};

/// The periods of events played at speed; a silence joins the period it ends.
std::vector<rom_period> rom_periods(const std::vector<signal_event>& events, int rate, double speed);

/// One byte as the ROM's byte reader takes it.
struct rom_byte {
    int value = 0;                        ///< what the ROM keeps
    size_t sample = 0;                    ///< the sample of its start bit
    byte_doubt doubt = byte_doubt::none;  ///< how sure it is
};

/// The tape routine reading periods in one format, with the limits of the ROMs judged.
class rom_tape_routine {
public:
    /// Reads periods from index from on; slow for the slow format.
    rom_tape_routine(const std::vector<rom_period>& periods, bool slow, const rom_stage_limits& limits, size_t from = 0);
    /// True once every period has been read.
    bool at_end() const { return next_ >= periods_.size(); }
    /// The index of the next period.
    size_t position() const { return next_; }
    /// Hunts the sync: a $16 bit by bit, then three framed (and, slow, the wait after the hunt);
    /// false when the periods run out first.
    bool find_sync();
    /// Reads one byte.
    rom_byte read_byte();
    /// After the sync: bytes up to a $24, the header, the name and the data; found false when
    /// no sync is left. The doubts of bytes after a dropout are at least lost.
    program_reading read_program(bool& found);

private:
    /// Reads one period: 1 when short; start for the periods a start bit is waited for with.
    bool period(bool start = false);
    /// What the routine makes of the periods after the one just read, whose value was first.
    bool rest_of_bit(bool first, bool start = false);
    /// Reads one bit.
    bool read_bit() { return rest_of_bit(period()); }
    /// Notes a doubt on the byte being read.
    void note(byte_doubt d);

    const std::vector<rom_period>& periods_;
    bool slow_;
    rom_stage_limits limits_;
    double odd_short_us_, odd_long_us_;  // beyond these a period is no length the format writes
    size_t next_;
    int reg_ = 0;                    // the byte the hunt and the reader shift bits into
    byte_doubt doubt_ = byte_doubt::none;  // the worst doubt of the byte being read
    bool gap_ = false;               // a silence was read since the byte before
};

/// Every program the routine reads in events played at speed, one after the other.
std::vector<program_reading> read_rom_programs(const std::vector<signal_event>& events, int rate, double speed, bool slow,
                                               const rom_stage_limits& limits);

/// The reader of one of the ROM's formats: the tape routine of CLOAD"" (fast) or CLOAD"",S (slow)
/// over the whole stretch, with the limits of the ROMs asked.
class rom_routine_reader : public tape_format_reader {
public:
    /// Reads the slow format when slow, else the fast one.
    explicit rom_routine_reader(bool slow) : slow_(slow) {}
    /// The format it reads.
    tape_format format() const override { return slow_ ? tape_format::rom_slow : tape_format::rom_fast; }
    /// Every program of that format in events.
    std::vector<program_reading> read(const std::vector<signal_event>& events, const reading_context& c) const override;

private:
    bool slow_;
};

