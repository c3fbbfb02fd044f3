#include "audio/audio_file.h"

#include "audio/channel_choice.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

unreadable_audio::unreadable_audio(const std::string& why) : std::runtime_error(why) {}

namespace {

constexpr sf_count_t CHUNK_FRAMES = 1 << 14;

struct closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using sound = std::unique_ptr<SNDFILE, closer>;

// An audio file in memory, as libsndfile's virtual I/O reads it.
struct memory_file {
    const std::vector<unsigned char>* bytes;
    sf_count_t at = 0;
};

sf_count_t mem_length(void* user) { return static_cast<sf_count_t>(static_cast<memory_file*>(user)->bytes->size()); }

sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<memory_file*>(user);
    sf_count_t size = static_cast<sf_count_t>(m->bytes->size());
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : size + offset;
    if (to < 0 || to > size) return -1;
    return m->at = to;
}

sf_count_t mem_read(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<memory_file*>(user);
    sf_count_t left = static_cast<sf_count_t>(m->bytes->size()) - m->at;
    sf_count_t n = count < left ? count : left;
    if (n <= 0) return 0;
    std::memcpy(ptr, m->bytes->data() + m->at, static_cast<size_t>(n));
    m->at += n;
    return n;
}

sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t mem_tell(void* user) { return static_cast<memory_file*>(user)->at; }

std::string format_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "?";
    return info.name;
}

// What a refusal to open means for the user.
std::string open_failure(const char* reason) {
    std::string why = reason ? reason : "";
    if (why.find("not recognised") != std::string::npos)
        return "not an audio file (no WAV, AIFF, FLAC, Ogg, MP3 or other known audio format)";
    if (why.find("Channel count is zero") != std::string::npos) return "the file declares 0 channels";
    if (why.find("SF_INFO struct incomplete") != std::string::npos)
        return "the file declares no usable sample rate or channel count";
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

// Reads every frame in chunks, handing each to take(frames, count).
template <class Take>
void read_frames(SNDFILE* f, const SF_INFO& info, Take take) {
    std::vector<float> chunk(static_cast<size_t>(CHUNK_FRAMES) * static_cast<size_t>(info.channels));
    sf_count_t total = 0;
    for (;;) {
        sf_count_t n = sf_readf_float(f, chunk.data(), CHUNK_FRAMES);
        // A decoder reports a broken stream on the read that meets it, and clears it on the next.
        if (sf_error(f) != SF_ERR_NO_ERROR) {
            char at[32];
            std::snprintf(at, sizeof at, "%.3f s", static_cast<double>(total + (n > 0 ? n : 0)) / info.samplerate);
            throw unreadable_audio(std::string("the audio breaks off at ") + at + " (" + sf_strerror(f) + ")");
        }
        if (n <= 0) break;
        take(chunk.data(), static_cast<size_t>(n));
        total += n;
    }
}

// Opens again at the first frame, as open() does.
template <class Open>
recording read_with(Open open) {
    SF_INFO info{};
    sound f(open(info));
    if (!f) throw unreadable_audio(open_failure(sf_strerror(nullptr)));
    if (info.channels <= 0) throw unreadable_audio("the file declares 0 channels");
    if (info.samplerate < LOWEST_RATE || info.samplerate > HIGHEST_RATE)
        throw unreadable_audio("the file declares a sample rate of " + std::to_string(info.samplerate) +
                               " Hz; audio runs from " + std::to_string(LOWEST_RATE) + " to " +
                               std::to_string(HIGHEST_RATE) + " Hz");
    recording r;
    r.rate = info.samplerate;
    r.channels = info.channels;
    r.format = format_name(info.format & SF_FORMAT_TYPEMASK) + ", " + format_name(info.format & SF_FORMAT_SUBMASK);
    r.cut_short = declares_more(f.get());
    const size_t channels = static_cast<size_t>(info.channels);

    if (channels > 1) {
        channel_judge judge(info.channels, info.samplerate);
        read_frames(f.get(), info, [&](const float* frames, size_t n) { judge.add(frames, n); });
        channel_choice choice = judge.choice();
        r.channel = choice.channel;
        r.identical_channels = choice.identical;
        if (sf_seek(f.get(), 0, SEEK_SET) != 0) {
            f.reset(open(info));
            if (!f) throw unreadable_audio(open_failure(sf_strerror(nullptr)));
        }
    }
    // Grown as read, never reserved from the header's frame count: a header may claim anything.
    const size_t channel = static_cast<size_t>(r.channel);
    read_frames(f.get(), info, [&](const float* frames, size_t n) {
        // A float file may hold values that are no number; they stand for nothing a player puts out.
        for (size_t i = 0; i < n; ++i) {
            float x = frames[i * channels + channel];
            r.samples.push_back(std::isfinite(x) ? x : 0.0f);
        }
    });
    if (r.samples.empty()) throw unreadable_audio("the file holds no audio");
    return r;
}

}  // namespace

recording read_audio_file(const std::string& path) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw unreadable_audio("no such file");
    if (std::filesystem::is_directory(status)) throw unreadable_audio("a directory, not an audio file");
    if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, error) == 0)
        throw unreadable_audio("the file is empty");
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) throw unreadable_audio(std::string("cannot be opened (") + std::strerror(errno) + ")");
    std::fclose(probe);
    return read_with([&](SF_INFO& info) {
        info = SF_INFO{};
        return sf_open(path.c_str(), SFM_READ, &info);
    });
}

recording read_audio_bytes(const std::vector<unsigned char>& file) {
    if (file.empty()) throw unreadable_audio("the file is empty");
    memory_file m{&file};
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    return read_with([&](SF_INFO& info) {
        info = SF_INFO{};
        m.at = 0;
        return sf_open_virtual(&io, SFM_READ, &info, &m);
    });
}
