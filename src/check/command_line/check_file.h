// Checking an audio file as a user names it: read it, then check the channel that reads best.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "check/recording/check_report.h"

/// Reads and checks the audio file at path; a file that cannot be read is CHECK_UNREADABLE, and says why.
check_status check_file(const std::string& path, const check_options& options, std::ostream& out);

/// Reads and judges the audio file at path into findings, printing nothing; why it cannot be read in their error.
findings judge_file(const std::string& path, const check_options& options);

/// Checks an audio file held in memory, named name in the report.
check_status check_audio_bytes(const std::string& name, const std::vector<unsigned char>& file,
                               const check_options& options, std::ostream& out);
