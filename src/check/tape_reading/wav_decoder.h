// Reading back a WAV file that brisktone wrote: header, pulses, ROM-format frames, fast-format
// tokens and whole program blocks. Anything that breaks the format is reported with its sample.
// Exact timing takes every sample as written; measured timing classes periods in microseconds
// as the Oric does, for a file that a player has resampled, stretched or recorded.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/tape_reading/period_classes.h"

/// A break in the format: the sample (counted from the first sample after the header) and what was expected.
struct decode_error : std::runtime_error {
    /// Sample index, or byte offset for a header field.
    size_t sample;
    /// What was expected and found, without the sample.
    std::string detail;
    /// Builds the error with its full message, e.g. "sample N: what".
    decode_error(size_t sample, const std::string& message);
};

/// Checks every field of the 44-byte header against the file's length; returns the samples after it.
std::vector<unsigned char> wav_samples(const std::vector<unsigned char>& file);

/// What one stretch of samples is.
enum class event_kind {
    period,         ///< one low, two high, then low: a fast-format period or an F16 cell
    standard_cell,  ///< nine high, then nine or eighteen low
    silence,        ///< samples of the silence level
};

/// One pulse or one silence. The kind is kept after the numbers, where it shares their padding:
/// a stretch has an event for every period, on every thread judging one.
struct signal_event {
    /// An event of kind from sample start, length samples long.
    signal_event(event_kind kind_ = event_kind::period, size_t start_ = 0, size_t length_ = 0, double micros_ = 0.0,
                 bool open_ = false)
        : start(start_), length(length_), micros(micros_), kind(kind_), open(open_) {}
    size_t start;     ///< its first sample (the low one before the pulse, for a period)
    size_t length;    ///< samples up to the start of the next event
    double micros;    ///< measured period in microseconds; 0 when read sample-exact
    event_kind kind;  ///< what it is
    bool open;        ///< measured period that no pulse closes: the signal stops after it
};
static_assert(sizeof(signal_event) <= 4 * sizeof(double), "an event in four words");

/// How the periods of events are read.
enum class timing {
    exact,     ///< sample counts as brisktone writes them
    measured,  ///< microseconds, classed as the Oric's ROM and the loader class them
};

/// Splits samples into periods, standard-speed cells and silences; throws on a stray value or a malformed pulse.
std::vector<signal_event> signal_events(const std::vector<unsigned char>& samples);

/// Speed of the ROM-format stage.
enum class rom_speed { f16, standard };

/// A token of a compressed data stream.
struct data_token {
    enum kind_t { literal, dictionary, run, end } kind;  ///< which kind
    int value;                                           ///< byte, dico index, or run count n
    size_t start;                                        ///< its first sample
    size_t length;                                       ///< its samples
};

/// A measured ROM-format bit that the ROM may read as 1 or as 0, depending on the tape's phase.
struct unsure_bit {
    size_t sample = 0;       ///< its first sample
    double us = 0;           ///< its period
    bool start = false;      ///< a start bit
    double before_us = 0;    ///< the period before it
    std::string text;        ///< its role, period and the ROMs' limits, in words
};

/// Reads events in order as frames, periods and tokens; every read throws decode_error when the signal breaks the format.
class event_reader {
public:
    /// Reads events whose samples end at end_sample, with the given timing; measured ROM-format
    /// bits as a ROM of those limits reads them; the samples at rate Hz.
    event_reader(const std::vector<signal_event>& events, size_t end_sample, timing mode = timing::exact,
                 const rom_stage_limits& limits = stage_limits(true, true), int rate = 44100);
    /// True when periods are read as measured.
    bool measured() const;
    /// True when no event is left.
    bool at_end() const;
    /// First sample of the next event (end_sample at the end).
    size_t sample() const;
    /// Kind of the next event; only when not at_end().
    event_kind next_kind() const;
    /// The event ahead events after the next one, or null past the end.
    const signal_event* peek(size_t ahead) const;

    /// Passes over the next event.
    void skip();
    /// Measured, reads a ROM-format bit the ROM may read either way as the nearer value and notes
    /// it, instead of refusing it.
    void read_either_way(bool on);
    /// The bits so read, in order.
    const std::vector<unsure_bit>& unsure() const;
    /// Forgets the bits so read from the from-th to before the to-th.
    void forget_unsure(size_t from, size_t to);
    /// Reads one ROM-format frame and returns its byte; start, parity and stop bits are checked.
    /// Measured, the stop bits of the last byte the ROM reads are left unread: it reads no more;
    /// a bit the ROM may read either way is read as the nearer value with read_either_way, else,
    /// at the edge of the band, taken as the frame needs it (one such among the data and parity
    /// bits, which the parity then settles).
    int rom_byte(rom_speed speed, bool last = false);
    /// Reads one fast-format period and returns its length in samples.
    int period();
    /// Reads n periods, each of length samples.
    void expect_periods(int n, int length, const char* what);
    /// Reads every period of 3 up to the next other event and returns how many there were.
    int periods_of_3();
    /// Reads a silence and returns its length.
    size_t silence();
    /// Reads one literal token and returns its byte; a token other than the byte's own encoding is refused.
    int literal();
    /// Reads one token of a compressed data stream.
    data_token token();

private:
    /// Takes the next event, which must be of kind (what names it in the error).
    const signal_event& take(event_kind kind, const char* what);
    /// The period of a fast-format event: its samples, or the loader's class of its microseconds.
    int fast_length(const signal_event& e) const;
    /// The last event taken, as the message of an error names it.
    std::string seen() const;
    /// The events read.
    const std::vector<signal_event>& events_;
    /// Index of the next event.
    size_t next_ = 0;
    /// Sample just past the last event.
    size_t end_sample_;
    /// How periods are read.
    timing mode_;
    /// How the ROM reads measured ROM-format bits.
    rom_stage_limits limits_;
    int rate_;  ///< the samples' rate, Hz
    bool either_way_ = false;          ///< read_either_way is on
    std::vector<unsure_bit> unsure_;   ///< the bits read either way
};

/// Which first loader stage a block carries.
enum class block_variant { full, booster };

/// Per-block counts of the data tokens.
struct token_counts {
    int literals = 0;      ///< literal tokens
    int dictionary = 0;    ///< dictionary tokens
    int runs = 0;          ///< run tokens
    int run_bytes = 0;     ///< bytes covered by run tokens
    size_t samples = 0;    ///< samples of the data tokens, end marker not included
};

/// Everything a program block carries, each loader piece in memory order and unmasked.
struct decoded_block {
    block_variant variant = block_variant::full;       ///< from the loader tape header
    rom_speed speed = rom_speed::f16;                  ///< speed of the ROM-format stage
    int page = 0;                                      ///< loader page, bytes 4 and 6 of the loader tape header
    std::array<unsigned char, 9> loader_tape_header{}; ///< as sent
    std::vector<unsigned char> rom_name;               ///< name bytes of the ROM-format stage, without the 0
    std::vector<unsigned char> first_stage;            ///< loader_oric unmasked, or loader_common_area_1bis
    std::vector<unsigned char> area_0;                 ///< loader_common_area_0 (full variant only)
    std::vector<unsigned char> area_0a;                ///< loader_common_area_0a after it (full variant only)
    std::vector<unsigned char> area_2;                 ///< loader_common_area_2
    std::vector<unsigned char> area_0b;                ///< loader_common_area_0b
    std::vector<unsigned char> area_3;                 ///< loader_common_area_3
    std::vector<unsigned char> area_4;                 ///< loader_common_area_4
    std::vector<unsigned char> closing_0a;             ///< loader_common_area_0a at the end of the block
    std::array<unsigned char, 32> descriptor{};        ///< program descriptor, in the order sent
    std::array<unsigned char, 14> dictionary{};        ///< dictionary value by dico entry index
    std::vector<unsigned char> data;                   ///< the program's bytes, tokens expanded
    std::vector<size_t> data_starts;                   ///< per byte of data, the first sample of the token that gave it
    token_counts counts;                               ///< data token counts
    size_t first_sample = 0;                           ///< first sample of the block
    size_t data_sample = 0;                            ///< first sample of the data tokens
    size_t end_sample = 0;                             ///< one past its last sample (its silence included)
    size_t trailing_silence = 0;                       ///< samples of its closing silence
    size_t stage_end_sample = 0;                       ///< measured: where the ROM has read the stage's last bit and runs it

    /// The program's tape header, descriptor bytes 1 to 9.
    std::array<unsigned char, 9> program_header() const;
    /// The 16 name bytes of the descriptor, in name order.
    std::array<unsigned char, 16> descriptor_name() const;
};

/// Reads one program block at the reader's position into b, which keeps what was read when it throws.
void decode_block_into(event_reader& reader, decoded_block& b);

/// Reads one program block at the reader's position; measured timing holds it to what the Oric
/// needs (any gap length, any silence, at least three sync bytes) instead of the exact layout.
decoded_block decode_block(event_reader& reader);

/// A whole WAV file read back.
struct decoded_wav {
    std::string error;                  ///< empty when the whole file follows the format
    size_t error_sample = 0;            ///< where it breaks, when error is set
    std::string error_detail;           ///< the error without its sample
    size_t data_size = 0;               ///< samples after the header
    size_t lead_silence = 0;            ///< silence ahead of the first block
    std::vector<decoded_block> blocks;  ///< the blocks read before any error
    decoded_block broken;               ///< the block being read when the error struck, as far as it got
    bool has_broken = false;            ///< true when an error struck inside a block
};

/// Reads a WAV file: header, 3000 samples of lead silence, then program blocks up to its end.
decoded_wav decode_wav(const std::vector<unsigned char>& file);

/// Reads program blocks from events up to end_sample; measured timing allows any lead silence
/// and stops at a closing silence.
decoded_wav decode_events(const std::vector<signal_event>& events, size_t end_sample, timing mode);
