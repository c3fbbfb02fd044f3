// Checking one recording: will each program block load on an Oric, and how well is the timing kept;
// judged into findings, then written by the text or the JSON reporter.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "audio/recording.h"
#include "audio/sample_source.h"
#include "check/findings/findings.h"
#include "check/playing/check_options.h"

/// Checks samples (one channel, full scale at -1 and 1) at rate Hz with the default model and writes the report to out.
check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate, std::ostream& out);

/// Checks samples at rate Hz under options and writes the report to out.
check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate,
                           const check_options& options, std::ostream& out);

/// Checks a recording read from a file, naming its format and channel first.
check_status check_recording(const std::string& name, const recording& r, const check_options& options, std::ostream& out);

/// Judges samples at rate Hz under options into findings, printing nothing.
findings judge_samples(const std::string& name, const std::vector<float>& samples, int rate, const check_options& options);

/// Judges a recording read from a file into findings, its format and channel included.
findings judge_recording(const std::string& name, const recording& r, const check_options& options);

/// Samples after which a stretch with no long silence in it is cut anyway (95 s at 44.1 kHz, 87 s
/// at 48 kHz): longer than any block, and what bounds the memory a stretch takes.
constexpr size_t STRETCH_LIMIT = size_t(1) << 22;
/// Seconds a stretch always holds before it is cut anyway, whatever the rate: longer than any block.
constexpr size_t LONGEST_BLOCK_SECONDS = 60;
/// Samples after which a stretch at rate Hz is cut anyway: STRETCH_LIMIT, or a minute where that
/// is more (above 69.9 kHz), so that a block is never cut in two.
inline size_t stretch_limit(int rate) {
    const size_t minute = LONGEST_BLOCK_SECONDS * static_cast<size_t>(rate > 0 ? rate : 0);
    return minute > STRETCH_LIMIT ? minute : STRETCH_LIMIT;
}
/// Samples of stretches read ahead to be made into edges at once on several threads, at most (or one stretch).
constexpr size_t IN_FLIGHT_SAMPLES = size_t(1) << 21;
/// Samples of stretches read but not yet judged, and being judged, at most (or what one stretch
/// needs): the reader waits beyond it.
constexpr size_t HELD_SAMPLES = size_t(1) << 22;

/// Judges the recording source gives, a file of that format (cut short: it declares more than
/// it holds), reading it in passes and holding only the stretches being judged: the channel that
/// reads best, its level, then its stretches. Throws what the source throws.
findings judge_source(const std::string& name, sample_source& source, const std::string& format, bool cut_short,
                      const check_options& options);

/// Writes findings as the options ask (text or JSON) and returns the exit status they call for.
check_status write_report(const findings& f, const check_options& options, std::ostream& out);

/// The exit status findings call for.
check_status status_of(const findings& f);
