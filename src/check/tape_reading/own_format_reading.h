// The sample-exact reading of a file in the converter's own 8-bit format, fed the samples in
// order: it holds only the block being read, so that any length of file can be read this way.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

/// A silence at least this long closes a block of the converter's format (its closing silence is
/// 15000 samples or more; no silence inside a block is longer than 500).
constexpr size_t OWN_BLOCK_SILENCE = 15000;
/// Samples held without such a silence after which the reading gives up: no block the converter
/// writes is this long.
constexpr size_t OWN_BLOCK_LIMIT = size_t(1) << 22;

/// Reads samples handed over in order as the converter's own format and finds where it first differs.
class own_format_reading {
public:
    /// For a recording at rate Hz; only 44100 Hz can be the converter's.
    explicit own_format_reading(int rate);
    /// Takes the next n samples.
    void add(const float* samples, size_t n);
    /// Reads what is held after the last sample; call once, before own() and the difference.
    void finish();
    /// Every sample but one in a thousand or fewer is one of the converter's values.
    bool own() const;
    /// Where the file first differs from what the converter writes; empty when nowhere (or not own).
    const std::string& difference() const { return difference_; }
    /// The sample where it does.
    size_t difference_sample() const { return difference_sample_; }

private:
    /// A break found, at sample.
    struct break_at {
        bool found = false;
        size_t sample = 0;
        std::string what;
    };
    /// Reads the held block, whose first sample is held_from_.
    void read_held();

    bool reading_;            ///< still reading (no stray value, no block too long)
    size_t samples_ = 0;      ///< samples taken
    size_t own_values_ = 0;   ///< of them, the converter's three values
    std::vector<unsigned char> held_;  ///< the block being read, as the converter's bytes
    size_t held_from_ = 0;    ///< its first sample
    size_t silent_run_ = 0;   ///< silent samples at the end of what is held
    bool first_ = true;       ///< the held part starts the file, its lead silence first
    bool gave_up_ = false;    ///< a block too long: no finding beyond the stray values
    break_at stray_;          ///< the first sample of no value the format has: told before any other break
    break_at pulse_;          ///< the first malformed pulse: told before any break of the layout
    break_at layout_;         ///< the first break of the block layout
    std::string difference_;
    size_t difference_sample_ = 0;
};
