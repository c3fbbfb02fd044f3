// Checking one WAV file: will each program block load on an Oric, and how well is the timing kept.
#pragma once
#include <ostream>
#include <string>
#include <vector>

/// Exit status of a check.
enum check_status {
    CHECK_LOADS = 0,       ///< every block would load
    CHECK_FAILS = 1,       ///< a block would not load
    CHECK_UNREADABLE = 2,  ///< the file cannot be read as a WAV file
};

/// Checks the WAV file bytes named name and writes the report to out.
check_status check_wav(const std::string& name, const std::vector<unsigned char>& file, std::ostream& out);

/// Checks audio given as samples (-1 to 1, one channel) at rate Hz, named name, and writes the report to out.
check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate, std::ostream& out);

/// Reads and checks the WAV file at path; a file that cannot be opened is CHECK_UNREADABLE.
check_status check_wav_file(const std::string& path, std::ostream& out);
