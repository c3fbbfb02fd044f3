#include "audio/audio_file.h"

#include "audio/channel_choice.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

unreadable_audio::unreadable_audio(const std::string& why) : std::runtime_error(why) {}

namespace {

constexpr sf_count_t CHUNK_SAMPLES = 1 << 15;

struct closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using sound = std::unique_ptr<SNDFILE, closer>;

// Where libsndfile reads an input from, through its virtual I/O so that every input is read the
// same way and is seekable: bytes in memory (a pipe's, or a caller's), or a file descriptor read at
// offsets (a regular file, or the temporary file a long pipe was copied into).
struct source {
    const std::vector<unsigned char>* bytes = nullptr;  // in memory, or null
    int fd = -1;                                        // else read from here
    sf_count_t size = 0;
    sf_count_t at = 0;
};

sf_count_t source_length(void* user) { return static_cast<source*>(user)->size; }

sf_count_t source_seek(sf_count_t offset, int whence, void* user) {
    auto* s = static_cast<source*>(user);
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->at + offset : s->size + offset;
    if (to < 0 || to > s->size) return -1;
    return s->at = to;
}

sf_count_t source_read(void* ptr, sf_count_t count, void* user) {
    auto* s = static_cast<source*>(user);
    sf_count_t left = s->size - s->at;
    sf_count_t n = count < left ? count : left;
    if (n <= 0) return 0;
    if (s->bytes) {
        std::memcpy(ptr, s->bytes->data() + s->at, static_cast<size_t>(n));
        s->at += n;
        return n;
    }
    sf_count_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(s->fd, static_cast<char*>(ptr) + done, static_cast<size_t>(n - done), s->at + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the file shrank, or cannot be read: the decoder sees its end
        done += got;
    }
    s->at += done;
    return done;
}

sf_count_t source_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t source_tell(void* user) { return static_cast<source*>(user)->at; }

void write_all(int fd, const unsigned char* bytes, size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, bytes, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw unreadable_audio(std::string("cannot be held in a temporary file (") + std::strerror(errno) + ")");
        bytes += put;
        n -= static_cast<size_t>(put);
    }
}

struct fd_closer {
    int fd = -1;
    ~fd_closer() {
        if (fd >= 0) ::close(fd);
    }
};

const char* const NOT_AUDIO = "not an audio file (no WAV, AIFF, FLAC, Ogg, MP3 or other known audio format)";

// Bytes of a stream looked at before any of it goes further: more than any format's first bytes need.
constexpr size_t SNIFF_BYTES = size_t(1) << 16;

// Whether the first bytes of a stream start a file of a format the reader knows; an ID3 tag (the
// head of many MP3 files) hides the format until its end.
bool starts_audio(const std::vector<unsigned char>& head) {
    source s;
    s.bytes = &head;
    s.size = static_cast<sf_count_t>(head.size());
    SF_VIRTUAL_IO io{source_length, source_seek, source_read, source_write, source_tell};
    SF_INFO info{};
    sound decoder(sf_open_virtual(&io, SFM_READ, &info, &s));
    if (decoder) return true;
    const char* why = sf_strerror(nullptr);
    return why == nullptr || std::strstr(why, "not recognised") == nullptr;
}

// Where the head of a stream ends that must be seen before its format is known: past an ID3 tag.
size_t head_needed(const std::vector<unsigned char>& head) {
    if (head.size() < 10 || std::memcmp(head.data(), "ID3", 3) != 0) return SNIFF_BYTES;
    // The tag's size: four bytes of seven bits each, after its ten-byte header (and a footer of ten).
    const size_t tag = size_t(head[6] & 0x7F) << 21 | size_t(head[7] & 0x7F) << 14 | size_t(head[8] & 0x7F) << 7 |
                       size_t(head[9] & 0x7F);
    return std::min(PIPE_MEMORY, 10 + tag + ((head[5] & 0x10) ? 10 : 0) + SNIFF_BYTES);
}

// A pipe, FIFO or terminal is read once, to its end, so that the writer never meets a closed
// reader: into memory up to PIPE_MEMORY bytes, and beyond that into a temporary file, removed
// from its folder as soon as it is made. Its first bytes are looked at before any of it goes to
// that file: a stream that is no audio (/dev/zero, text) is refused at once.
void read_stream(int fd, std::vector<unsigned char>& memory, fd_closer& spill, sf_count_t& size) {
    std::vector<unsigned char> chunk(1 << 16);
    size = 0;
    bool known = false;
    for (;;) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw unreadable_audio(std::string("cannot be read (") + std::strerror(errno) + ")");
        if (got == 0) return;
        const bool spilling = spill.fd < 0 && memory.size() + static_cast<size_t>(got) > PIPE_MEMORY;
        if (!known && (spilling || memory.size() >= head_needed(memory))) {
            if (!starts_audio(memory)) throw unreadable_audio(NOT_AUDIO);
            known = true;
        }
        if (spilling) {
            std::error_code no_tmpdir;
            std::filesystem::path folder = std::filesystem::temp_directory_path(no_tmpdir);
            std::string name = ((no_tmpdir ? std::filesystem::path("/tmp") : folder) / "brisktone-check.XXXXXX").string();
            spill.fd = ::mkstemp(name.data());
            if (spill.fd < 0)
                throw unreadable_audio("longer than " + std::to_string(PIPE_MEMORY >> 20) +
                                       " MiB, and no temporary file can be made for the rest (" + std::strerror(errno) + ")");
            ::unlink(name.c_str());
            write_all(spill.fd, memory.data(), memory.size());
            memory = std::vector<unsigned char>();
        }
        if (spill.fd >= 0) write_all(spill.fd, chunk.data(), static_cast<size_t>(got));
        else memory.insert(memory.end(), chunk.begin(), chunk.begin() + got);
        size += got;
    }
}

std::string format_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "?";
    return info.name;
}

uint32_t le32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

// Up to count bytes of the input from offset, its reading position left as it was.
std::vector<unsigned char> bytes_at(source& s, sf_count_t offset, size_t count) {
    std::vector<unsigned char> bytes(count);
    const sf_count_t was = s.at;
    s.at = offset < s.size ? offset : s.size;
    bytes.resize(static_cast<size_t>(source_read(bytes.data(), static_cast<sf_count_t>(count), &s)));
    s.at = was;
    return bytes;
}

// A RIFF WAVE file refused by the reader: what its chunks show that a WAV file should not have, in
// a user's words; empty when it is no such file, or its chunks look as they should.
std::string wav_layout_problem(source& s) {
    const std::vector<unsigned char> head = bytes_at(s, 0, 12);
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return "";
    int data_chunks = 0;
    std::string declares;
    bool cut = false;  // a chunk other than the samples' runs past the end of the file
    sf_count_t at = 12;
    for (int chunks = 0; chunks < 100000 && at < s.size; ++chunks) {
        const std::vector<unsigned char> chunk = bytes_at(s, at, 8);
        if (chunk.size() < 8) {
            cut = true;
            break;
        }
        const uint32_t size = le32(chunk.data() + 4);
        const bool data = std::memcmp(chunk.data(), "data", 4) == 0;
        data_chunks += data;
        cut = cut || (!data && at + 8 + static_cast<sf_count_t>(size) > s.size);
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0 && declares.empty()) {
            const std::vector<unsigned char> fmt = bytes_at(s, at + 8, 8);
            if (fmt.size() == 8) {
                const unsigned channels = fmt[2] | fmt[3] << 8;
                declares = std::to_string(le32(fmt.data() + 4)) + " Hz, " + std::to_string(channels) +
                           (channels == 1 ? " channel" : " channels");
            }
        }
        at += 8 + static_cast<sf_count_t>(size) + (size & 1);
    }
    if (data_chunks > 1)
        return "a WAV file of " + declares + ", but with " + std::to_string(data_chunks) +
               " data chunks where a WAV file has one: it is not read";
    if (cut && data_chunks == 0)
        return "a WAV file cut short inside its header, at " + std::to_string(s.size) + " bytes, before its samples";
    if (declares.empty()) return "a WAV file without its fmt chunk, which gives the sample rate and channels";
    if (data_chunks == 0) return "a WAV file (" + declares + ") without a data chunk: it holds no samples";
    return "";
}

// What a refusal to open means for the user.
std::string open_failure(const char* reason, source& s) {
    std::string why = reason ? reason : "";
    if (why.find("not recognised") != std::string::npos) return NOT_AUDIO;
    const std::string layout = wav_layout_problem(s);
    if (!layout.empty()) return layout;
    if (why.find("Channel count is zero") != std::string::npos) return "the file declares 0 channels";
    if (why.find("SF_INFO struct incomplete") != std::string::npos)
        return "the file declares no usable sample rate or channel count";
    // The reader's words for a decoder that found nothing to decode; the input is there, and seekable.
    if (why.find("not a regular file") != std::string::npos)
        return "its audio cannot be decoded from its " + std::to_string(s.size) +
               " bytes: the file is cut short, or damaged, before its first whole frame";
    return "not readable as audio (" + why + ")";
}

// The file's header declares a longer data chunk than follows it.
bool declares_more(SNDFILE* f) {
    std::vector<char> log(8192);
    sf_command(f, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const char* text = log.data();
    for (const char* line = text; line && *line; line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : nullptr)
        if (std::strncmp(line, "data", 4) == 0) {
            const char* end = std::strchr(line, '\n');
            std::string data_line(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
            if (data_line.find("should be") != std::string::npos) return true;
        }
    return false;
}

// The first libsndfile open fails with the reason in its global error.
[[noreturn]] void refuse_open(source& s) { throw unreadable_audio(open_failure(sf_strerror(nullptr), s)); }

}  // namespace

// What one open of the user's input holds: the input itself (a file read at offsets, or a pipe's
// bytes in memory or in a temporary file), and libsndfile's decoder over it, made again for each pass.
struct audio_file_source::input {
    fd_closer file;                            // the path opened once
    std::vector<unsigned char> memory;         // a pipe's bytes
    fd_closer spill;                           // or the temporary file beyond PIPE_MEMORY
    source bytes;                              // where libsndfile reads from
    SF_VIRTUAL_IO io{source_length, source_seek, source_read, source_write, source_tell};
    SF_INFO info{};
    sound decoder;
    sf_count_t frames_read = 0;                // in this pass, for the message of a break
};

audio_file_source::audio_file_source(std::unique_ptr<input> in) : in_(std::move(in)) {
    open_decoder();
    const SF_INFO& info = in_->info;
    if (info.channels <= 0) throw unreadable_audio("the file declares 0 channels");
    if (info.samplerate < LOWEST_RATE || info.samplerate > HIGHEST_RATE)
        throw unreadable_audio(refused_rate(info.samplerate));
    format_ = format_name(info.format & SF_FORMAT_TYPEMASK) + ", " + format_name(info.format & SF_FORMAT_SUBMASK);
    cut_short_ = declares_more(in_->decoder.get());
    // One frame tells an empty file apart, before any judging starts.
    std::vector<float> frame(static_cast<size_t>(info.channels));
    if (read(frame.data(), 1) == 0) throw unreadable_audio("the file holds no audio");
    restart();
}

audio_file_source::~audio_file_source() = default;

void audio_file_source::open_decoder() {
    in_->decoder.reset();
    in_->info = SF_INFO{};
    in_->bytes.at = 0;
    in_->frames_read = 0;
    in_->decoder.reset(sf_open_virtual(&in_->io, SFM_READ, &in_->info, &in_->bytes));
    if (!in_->decoder) refuse_open(in_->bytes);
}

int audio_file_source::rate() const { return in_->info.samplerate; }

int audio_file_source::channels() const { return in_->info.channels; }

size_t audio_file_source::read(float* interleaved, size_t frames) {
    SNDFILE* f = in_->decoder.get();
    sf_count_t n = sf_readf_float(f, interleaved, static_cast<sf_count_t>(frames));
    // A decoder reports a broken stream on the read that meets it, and clears it on the next.
    if (sf_error(f) != SF_ERR_NO_ERROR) {
        char at[32];
        std::snprintf(at, sizeof at, "%.3f s", static_cast<double>(in_->frames_read + (n > 0 ? n : 0)) / in_->info.samplerate);
        throw unreadable_audio(std::string("the audio breaks off at ") + at + " (" + sf_strerror(f) + ")");
    }
    if (n <= 0) return 0;
    in_->frames_read += n;
    return static_cast<size_t>(n);
}

// The decoder is made again over the same bytes: exact for every format, where a seek in a
// compressed stream may not be, and the user's input is never opened or read again.
void audio_file_source::restart() {
    const SF_INFO before = in_->info;
    open_decoder();
    if (in_->info.channels != before.channels || in_->info.samplerate != before.samplerate)
        throw unreadable_audio("reads differently a second time");
}

const std::string& audio_file_source::format() const { return format_; }

bool audio_file_source::cut_short() const { return cut_short_; }

std::unique_ptr<audio_file_source> open_audio_file(const std::string& path) {
    auto in = std::make_unique<audio_file_source::input>();
    // One open: whatever the input is, it is opened here once and never again.
    in->file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in->file.fd < 0) {
        if (errno == ENOENT) throw unreadable_audio("no such file");
        throw unreadable_audio(std::string("cannot be opened (") + std::strerror(errno) + ")");
    }
    struct stat status{};
    if (::fstat(in->file.fd, &status) != 0) throw unreadable_audio(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (S_ISDIR(status.st_mode)) throw unreadable_audio("a directory, not an audio file");
    source& s = in->bytes;
    if (S_ISREG(status.st_mode)) {
        s.fd = in->file.fd;
        s.size = status.st_size;
    } else {
        read_stream(in->file.fd, in->memory, in->spill, s.size);
        if (in->spill.fd >= 0) s.fd = in->spill.fd;
        else s.bytes = &in->memory;
    }
    if (s.size == 0) throw unreadable_audio("the file is empty");
    return std::unique_ptr<audio_file_source>(new audio_file_source(std::move(in)));
}

std::unique_ptr<audio_file_source> open_audio_bytes(const std::vector<unsigned char>& file) {
    if (file.empty()) throw unreadable_audio("the file is empty");
    auto in = std::make_unique<audio_file_source::input>();
    in->bytes.bytes = &file;
    in->bytes.size = static_cast<sf_count_t>(file.size());
    return std::unique_ptr<audio_file_source>(new audio_file_source(std::move(in)));
}

namespace {

// Every frame of source into one channel, the one that reads best; grown as read, never reserved
// from a header's frame count: a header may claim anything.
recording read_whole(audio_file_source& source) {
    recording r;
    r.rate = source.rate();
    r.channels = source.channels();
    r.format = source.format();
    r.cut_short = source.cut_short();
    const size_t channels = static_cast<size_t>(r.channels);
    const size_t frames = std::max<size_t>(1, CHUNK_SAMPLES / channels);
    std::vector<float> chunk(frames * channels);
    if (channels > 1) {
        channel_judge judge(r.channels, r.rate);
        for (size_t n; (n = source.read(chunk.data(), frames)) > 0;) judge.add(chunk.data(), n);
        channel_choice choice = judge.choice();
        r.channel = choice.channel;
        r.identical_channels = choice.identical;
        source.restart();
    }
    const size_t channel = static_cast<size_t>(r.channel);
    for (size_t n; (n = source.read(chunk.data(), frames)) > 0;)
        // A float file may hold values that are no number; they stand for nothing a player puts out.
        for (size_t i = 0; i < n; ++i) {
            float x = chunk[i * channels + channel];
            r.samples.push_back(std::isfinite(x) ? x : 0.0f);
        }
    return r;
}

}  // namespace

recording read_audio_file(const std::string& path) { return read_whole(*open_audio_file(path)); }

recording read_audio_bytes(const std::vector<unsigned char>& file) { return read_whole(*open_audio_bytes(file)); }
