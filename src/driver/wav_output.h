// Where the WAV file goes: a new file, put in place of the one named only once the run has
// succeeded, so that a failed or interrupted run leaves what stood there as it was.
#pragma once

/// True when the WAV file name leads to a pipe, a socket or standard output's own file: the run's
/// messages then go to standard error.
bool wav_output_is_stream(const char* name);
/// Opens `out` for the WAV file name: a new file beside it (or under TMPDIR when its folder takes no
/// new file), the name itself for a device; false when nothing can be created.
bool open_wav_output(const char* name);
/// Puts the finished, closed WAV file in place of its name, or sends it down the pipe; false when
/// that fails (the new file is then removed).
bool commit_wav_output();
/// True when the last commit failed part-way through a copy over the old file, which then holds
/// part of the new one.
bool wav_output_damaged_old_file();
/// Closes `out` if it is open and removes the new file; what stood at the name is left as it was.
void discard_wav_output();
