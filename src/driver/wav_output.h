// Where the WAV file goes: a new file beside the one named, put in its place only once the run
// has succeeded, so that a failed or interrupted run leaves what stood there as it was.
#pragma once

/// Opens `out` for the WAV file name: a new file beside it for a regular file or a name not yet
/// taken, the name itself for a device or a pipe; false when nothing can be created.
bool open_wav_output(const char* name);
/// Puts the finished, closed WAV file in place of its name; false when that fails (the new file is then removed).
bool commit_wav_output();
/// Closes `out` if it is open and removes the new file; what stood at the name is left as it was.
void discard_wav_output();
