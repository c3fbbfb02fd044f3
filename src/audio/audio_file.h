// Reading any audio file libsndfile knows (WAV, AIFF, FLAC, Ogg Vorbis, MP3, ...) into one channel.
#pragma once
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/recording.h"
#include "audio/sample_source.h"

/// An input that cannot be read as audio; the message says why, in words a user can act on.
struct unreadable_audio : std::runtime_error {
    /// Builds the error with its message.
    explicit unreadable_audio(const std::string& why);
};


/// Bytes of a pipe, FIFO or terminal held in memory; the rest of a longer one goes to a temporary file.
constexpr size_t PIPE_MEMORY = size_t(32) << 20;

/// An audio file opened once, read in order through libsndfile, every frame of every channel.
class audio_file_source : public sample_source {
public:
    struct input;  ///< the input and the decoder over it
    /// Takes an opened input; throws unreadable_audio when it holds no audio libsndfile reads.
    explicit audio_file_source(std::unique_ptr<input> in);
    ~audio_file_source() override;
    int rate() const override;                            ///< the file's sample rate
    int channels() const override;                        ///< the file's channels
    size_t read(float* interleaved, size_t frames) override;  ///< throws unreadable_audio where the audio breaks off
    void restart() override;                              ///< decodes again from the same bytes
    const std::string& format() const;                    ///< the container and its encoding, as libsndfile names them
    bool cut_short() const;                               ///< the file declares more audio than it holds

private:
    void open_decoder();
    std::unique_ptr<input> in_;
    std::string format_;
    bool cut_short_ = false;
};

/// Opens the audio file at path (a file, a pipe, a FIFO, /dev/stdin) once, for as many passes as
/// needed; a pipe is read to its end first. Throws unreadable_audio.
std::unique_ptr<audio_file_source> open_audio_file(const std::string& path);

/// Opens an audio file held in memory, which must outlive the source; throws unreadable_audio.
std::unique_ptr<audio_file_source> open_audio_bytes(const std::vector<unsigned char>& file);

/// Reads the audio file at path (a file, a pipe, a FIFO, /dev/stdin: opened once), keeping the
/// channel that reads best; throws unreadable_audio.
recording read_audio_file(const std::string& path);

/// Reads an audio file held in memory, keeping the channel that reads best; throws unreadable_audio.
recording read_audio_bytes(const std::vector<unsigned char>& file);
