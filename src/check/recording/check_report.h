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

/// Judges the recording source gives, a file of that format (cut short: it declares more than
/// it holds), reading it in passes and holding only the stretches being judged: the channel that
/// reads best, its level, then its stretches. Throws what the source throws.
findings judge_source(const std::string& name, sample_source& source, const std::string& format, bool cut_short,
                      const check_options& options);

/// Writes findings as the options ask (text or JSON) and returns the exit status they call for.
check_status write_report(const findings& f, const check_options& options, std::ostream& out);

/// The exit status findings call for.
check_status status_of(const findings& f);
