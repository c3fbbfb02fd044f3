#include "oric/tape_input.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace oric {

namespace {
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | (b[at + 1] << 8)); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
}  // namespace

bool parse_tape_wav(const std::vector<uint8_t>& file, TapeAudio& audio, std::string& error) {
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 12) != "WAVE") {
        error = "not a RIFF/WAVE file";
        return false;
    }
    uint32_t channels = 0, bits = 0;
    bool have_format = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        std::string id(file.begin() + long(at), file.begin() + long(at) + 4);
        size_t size = le32(file, at + 4);
        size_t body = at + 8;
        // Writers that never came back to fix the size leave 0 or too much: take what is there.
        if (id == "data" && (size == 0 || body + size > file.size())) size = file.size() - body;
        if (body + size > file.size()) break;
        if (id == "fmt " && size >= 16) {
            if (le16(file, body) != 1) {
                error = "not PCM";
                return false;
            }
            channels = le16(file, body + 2);
            audio.rate = le32(file, body + 4);
            bits = le16(file, body + 14);
            have_format = true;
        } else if (id == "data") {
            if (!have_format || channels == 0 || audio.rate == 0 || (bits != 8 && bits != 16)) {
                error = "unsupported format (8 or 16-bit PCM only)";
                return false;
            }
            size_t frame = channels * bits / 8;
            size_t count = size / frame;
            audio.high.resize(count);
            for (size_t i = 0; i < count; ++i) {
                size_t s = body + i * frame;
                int value = bits == 8 ? int(file[s]) - 128 : int(int16_t(le16(file, s)));
                audio.high[i] = value > 0;
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

bool read_tape_wav(const std::string& path, TapeAudio& audio, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_tape_wav(file, audio, error);
}

TapeTimeline::TapeTimeline(const TapeAudio& audio, double speed)
    : cycles_per_sample_(1e6 / (double(audio.rate) * speed)) {
    if (audio.high.empty()) return;
    first_level_ = level_ = audio.high[0] != 0;
    for (size_t i = 1; i < audio.high.size(); ++i) {
        if (audio.high[i] != audio.high[i - 1]) edges_.push_back(cycle_of_sample(i));
    }
    length_ = cycle_of_sample(audio.high.size());
    catch_up();
}

void TapeTimeline::catch_up() {
    while (next_ < edges_.size() && edges_[next_] <= position_) {
        level_ = !level_;
        ++next_;
    }
    next_edge_ = next_ < edges_.size() ? edges_[next_] : UINT64_MAX;
}

uint64_t TapeTimeline::cycle_of_sample(uint64_t index) const {
    return uint64_t(std::ceil(double(index) * cycles_per_sample_));
}

void TapeTimeline::seek_sample(uint64_t index) {
    position_ = cycle_of_sample(index);
    level_ = first_level_;
    next_ = 0;
    catch_up();
}

}  // namespace oric
