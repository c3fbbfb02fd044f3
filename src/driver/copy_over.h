// Copying a finished WAV file into an old one in place, for a folder that takes no new file: the
// old file is the only place the WAV can go, so the copy must not cost it more than it has to.
#pragma once

/// What a copy over an old file left of it.
enum class copy_result {
    done,       ///< the old file holds the new one, exactly
    untouched,  ///< the copy failed before a byte was written: the old file is as it was
    damaged,    ///< the copy failed part-way: the old file holds part of the new one
};

/// Writes the whole of the file `from` (from its start) into `to`; false when a read or a write fails.
bool copy_file_into(int from, int to);

/// Opens the file at path for writing in place, without emptying it, and waits until no other run
/// holds its lock (another copy over the same file), then holds it; -1 when it cannot be opened.
int open_locked_in_place(const char* path);

/// Copies `from` over the old file `to` (from open_locked_in_place) in place: the new size is
/// reserved on the disk before a byte is written, and the old file's tail is cut at the end. Closes `to`.
copy_result copy_over(int from, int to);
