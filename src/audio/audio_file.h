// Reading any audio file libsndfile knows (WAV, AIFF, FLAC, Ogg Vorbis, MP3, ...) into one channel.
#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/recording.h"

/// An input that cannot be read as audio; the message says why, in words a user can act on.
struct unreadable_audio : std::runtime_error {
    /// Builds the error with its message.
    explicit unreadable_audio(const std::string& why);
};


/// Bytes of a pipe, FIFO or terminal held in memory; the rest of a longer one goes to a temporary file.
constexpr size_t PIPE_MEMORY = size_t(32) << 20;

/// Reads the audio file at path (a file, a pipe, a FIFO, /dev/stdin: opened once), keeping the
/// channel that reads best; throws unreadable_audio.
recording read_audio_file(const std::string& path);

/// Reads an audio file held in memory, keeping the channel that reads best; throws unreadable_audio.
recording read_audio_bytes(const std::vector<unsigned char>& file);
