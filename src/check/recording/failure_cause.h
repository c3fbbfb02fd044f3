// Why a block fails, in plain words: the damage itself, a page no Oric runs the loader in, the
// ROM's misreading, the loader's, the processor's phase, the file ending, another program.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "check/findings/findings.h"
#include "check/judging/block_judgement.h"
#include "check/recording/judge_stretch.h"

/// What every block of one stretch is judged against.
struct stretch_view {
    const recording_context& file;            ///< the recording
    size_t offset;                            ///< the stretch's first sample in it
    size_t samples;                           ///< the stretch's length
    const std::vector<signal_event>& events;  ///< the periods as the Oric's input hands them on
    const std::vector<found_block>& found;    ///< the blocks the file carries
    const judgement& j;                       ///< what the emulated Oric made of them
    const std::vector<decided_rom>& decided;  ///< with the real ROMs, their sessions' outcomes
    double stretch;                           ///< how much longer than written the periods last
    std::string cause;                        ///< what the timing says of the way to the Oric, if anything
    /// Seconds into the recording of a sample of the stretch.
    double time_of(size_t sample) const { return static_cast<double>(sample + offset) / file.rate; }
};

/// A failure's cause, as told.
struct told_cause {
    cause_kind kind = cause_kind::emulated;  ///< its kind
    double at = 0;                           ///< where, in seconds into the recording
    std::string what;                        ///< in words
};

/// Why block i of the stretch (b, described as bf, its stretch ending at block_end) fails;
/// damaged when the sample-exact reading found it broken, refused_page the reason when its
/// loader's page can run on no Oric.
told_cause failure_cause(const stretch_view& s, size_t i, const decoded_block& b, const block_finding& bf, bool damaged,
                         const char* refused_page, size_t block_end);

/// Why a block loads at some start phases only where bits of its stage lie at the ROM's limit:
/// bit, the first such in words, at seconds; timing_cause what the timing says (a fast player,
/// a codec), else the player's wandering speed.
std::string stage_at_limit_words(const std::string& bit, double seconds, const std::string& timing_cause);
