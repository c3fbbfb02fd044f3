// Choosing the channel of a multichannel recording that carries the tape signal best: the one whose
// pulses come at regular periods of a tape's lengths, not merely the loudest (a loud hum, tone or
// noise loses to a clean signal). Free of any file reading, so that the page can choose the same way.
#pragma once
#include <cstddef>
#include <vector>

/// Which channel of an interleaved recording the checker judges, and why.
struct channel_choice {
    int channel = 0;         ///< the channel judged (0 the first)
    bool identical = false;  ///< every channel holds the same samples: they are one
};

/// Judges channels block by block, so that a recording too long to hold can be chosen from as it is read.
class channel_judge {
public:
    /// Judges channels channels (1 or more) at rate Hz.
    channel_judge(int channels, int rate);
    /// Takes the next frames of the recording, interleaved.
    void add(const float* interleaved, size_t frames);
    /// The choice for every frame taken so far.
    channel_choice choice() const;

private:
    /// Bins of the period lengths a tape signal uses, each a few percent wide.
    static constexpr int LENGTH_BINS = 64;

    // What one channel has shown so far.
    struct tally {
        float peak = 0;             ///< largest absolute sample
        double energy = 0;          ///< sum of squared samples
        double regular = 0;         ///< periods close to one of the periods just before
        double irregular = 0;       ///< periods unlike any of them
        double last_edge = -1;      ///< frame (fractional) of the last rising edge; -1 for none
        double previous = 0;        ///< the sample before, for edges between blocks
        bool high = false;          ///< the comparator's state
        double recent[6] = {};      ///< the last periods, in microseconds
        int recent_count = 0;       ///< how many of recent are set
        int recent_next = 0;        ///< where the next period goes
        float largest_difference = 0;  ///< largest difference from the first channel's sample
        double above = 0, below = 0;   ///< samples above the comparator's +H, and below -H
        double lengths[LENGTH_BINS] = {};  ///< regular periods of a tape's lengths, by length
    };

    /// Whether a channel's regular periods come in more than one length, as a tape's data does.
    static bool several_lengths(const tally& t);

    int channels_;
    double us_per_frame_;
    double frames_seen_ = 0;
    std::vector<tally> tallies_;
};

/// The channel whose signal reads best (not only the louder); identical channels are one.
channel_choice choose_channel(const float* interleaved, size_t frames, int channels, int rate);
