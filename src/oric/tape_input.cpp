#include "oric/tape_input.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>

#include "oric/band_limited.h"

namespace oric {

namespace {
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | (b[at + 1] << 8)); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

}  // namespace

// What RebuiltWave keeps of the wave.
struct WaveStore {
    std::vector<float> low, high;  // per sample, the least and the greatest point handed on after it
    std::vector<uint32_t> kept;    // the samples whose points are kept, increasing
    std::vector<float> points;     // their points, factor - 1 after each
};

namespace {

// The interpolation kernel reaches this many samples each side.
constexpr int HALF_WIDTH = SINC_HALF_WIDTH;
constexpr int TAPS = 2 * HALF_WIDTH;

// The windowed sinc at each of factor points per sample: it passes through every sample, so the
// rebuilt points at whole samples are the samples.
std::vector<float> interpolation_taps(int factor) {
    std::vector<float> taps(size_t(TAPS * factor));
    for (int k = 0; k < TAPS; ++k) {
        for (int p = 0; p < factor; ++p) {
            // Tap k weighs sample n + k - (HALF_WIDTH - 1) for the point n + p / factor.
            const double t = double(p) / factor - double(k - (HALF_WIDTH - 1));
            taps[size_t(k * factor + p)] = float(windowed_sinc(t));
        }
    }
    return taps;
}

// The comparator after the optional high-pass, fed the rebuilt points one at a time.
class Comparator {
public:
    Comparator(double threshold, double highpass_hz, double point_rate, int factor, TapeEdges& edges)
        : threshold_(threshold), highpass_(highpass_hz > 0), factor_(factor), edges_(edges) {
        // Bilinear transform of the RC high-pass, its corner prewarped: the phase at audio
        // frequencies is the capacitor's own.
        if (highpass_) {
            const double k = std::tan(std::numbers::pi * highpass_hz / point_rate);
            decay_ = (1 - k) / (1 + k);
            gain_ = (1 + decay_) / 2;
        }
    }
    // The point at whole sample 0: the recording starts out of silence.
    void start(float value) {
        input_ = value;
        output_ = value;
        edges_.first_level = level_ = output_ > threshold_;
    }
    // The next point.
    [[gnu::always_inline]] void push(float value) {
        ++point_;
        const double previous = output_;
        output_ = highpass_ ? decay_ * output_ + gain_ * (double(value) - input_) : double(value);
        input_ = value;
        if (level_ ? output_ < -threshold_ : output_ > threshold_) cross(previous);
    }

    // The next count points; without a high-pass, those that cross nothing pass in one test.
    [[gnu::always_inline]] void push_all(const float* values, int count) {
        if (!highpass_) {
            bool crosses = false;
            for (int p = 0; p < count; ++p)
                crosses |= level_ ? double(values[p]) < -threshold_ : double(values[p]) > threshold_;
            if (!crosses) return pass(count, values[count - 1]);
        }
        for (int p = 0; p < count; ++p) push(values[p]);
    }

    // True when some point from low to high would change the level (always, with a high-pass).
    [[gnu::always_inline]] bool may_cross(float low, float high) const {
        return highpass_ || (level_ ? double(low) < -threshold_ : double(high) > threshold_);
    }
    // Count points that change nothing, the last of them last: as push_all would take them.
    [[gnu::always_inline]] void pass(int count, float last) {
        point_ += uint64_t(count);
        input_ = last;
        output_ = double(last);
    }

private:
    // The output has passed the threshold the level was waiting for since the point before.
    void cross(double previous) {
        const double level = level_ ? -threshold_ : threshold_;
        const double fraction = (level - previous) / (output_ - previous);
        edges_.times.push_back((double(point_ - 1) + fraction) / factor_);
        level_ = !level_;
    }

    double threshold_;
    bool highpass_;
    int factor_;
    TapeEdges& edges_;
    double decay_ = 0, gain_ = 1;
    double input_ = 0, output_ = 0;
    bool level_ = false;
    uint64_t point_ = 0;
};

// The window of samples the points after sample n weigh, from n - (HALF_WIDTH - 1) on: in place,
// or copied into window with silence beyond the ends.
[[gnu::always_inline]] inline const float* window_at(const float* x, size_t n_samples, size_t n, float* window) {
    if (n >= HALF_WIDTH - 1 && n + HALF_WIDTH < n_samples) return &x[n - (HALF_WIDTH - 1)];
    for (int k = 0; k < TAPS; ++k) {
        const long i = long(n) + k - (HALF_WIDTH - 1);
        window[k] = i >= 0 && size_t(i) < n_samples ? x[size_t(i)] : 0.0f;
    }
    return window;
}

// The points after the window's sample at every phase p (the point n + p / lanes in sums[p]),
// each summed over the taps in order: the same sums whatever the registers.
template <int FACTOR>
[[gnu::always_inline]] inline void interval_sums(const float* xs, const float* taps, int lanes, float* sums) {
    if constexpr (FACTOR != 0) {
        for (int p = 0; p < FACTOR; ++p) sums[p] = 0.0f;
        for (int k = 0; k < TAPS; ++k) {
            const float v = xs[k];
            const float* h = &taps[k * FACTOR];
            for (int p = 0; p < FACTOR; ++p) sums[p] += v * h[p];
        }
    } else {
        std::fill(sums, sums + lanes, 0.0f);
        for (int k = 0; k < TAPS; ++k) {
            for (int p = 0; p < lanes; ++p) sums[p] += xs[k] * taps[size_t(k * lanes + p)];
        }
    }
}

// Hands the comparator the points after sample n: those rebuilt, then sample n + 1 itself.
template <int FACTOR>
[[gnu::always_inline]] inline void push_interval(const float* x, size_t n_samples, size_t n, const float* taps, int lanes,
                                                 float* window, float* buffer, Comparator& comparator) {
    // A fixed factor's sums in an array of their own, which nothing else can alias.
    float fixed[FACTOR ? FACTOR : 1];
    float* sums = FACTOR ? fixed : buffer;
    interval_sums<FACTOR>(window_at(x, n_samples, n, window), taps, lanes, sums);
    if constexpr (FACTOR != 0) {
        float points[FACTOR];
        for (int p = 1; p < FACTOR; ++p) points[p - 1] = sums[p];
        points[FACTOR - 1] = n + 1 < n_samples ? x[n + 1] : 0.0f;
        comparator.push_all(points, n + 1 < n_samples ? FACTOR : FACTOR - 1);
    } else {
        for (int p = 1; p < lanes; ++p) comparator.push(sums[p]);
        if (n + 1 < n_samples) comparator.push(x[n + 1]);
    }
}

// Rebuilds the points between every pair of samples, FACTOR of them from each sample on;
// a fixed factor lets the compiler keep the phases in vector registers.
template <int FACTOR>
[[gnu::always_inline]] inline void rebuild(const float* x, size_t n_samples, const std::vector<float>& taps, int factor,
                                           Comparator& comparator) {
    const int lanes = FACTOR ? FACTOR : factor;
    float window[TAPS];
    std::vector<float> buffer(FACTOR ? 0 : static_cast<size_t>(lanes));
    for (size_t n = 0; n < n_samples; ++n)
        push_interval<FACTOR>(x, n_samples, n, taps.data(), lanes, window, buffer.data(), comparator);
}

// An interval whose points span this much of the peak is where the comparator mostly changes level.
constexpr float KEPT_SPAN = 0.25f;

// The least and the greatest of the points handed on after each sample (every one of them
// when a point is not a number, so that those intervals are always rebuilt); the points of
// those that span at least KEPT_SPAN of the peak, up to one sample in two.
template <int FACTOR>
[[gnu::always_inline]] inline void extremes(const float* x, size_t n_samples, const std::vector<float>& taps, int factor,
                                            float peak, WaveStore& store) {
    const int lanes = FACTOR ? FACTOR : factor;
    float window[TAPS];
    std::vector<float> buffer(FACTOR ? 0 : static_cast<size_t>(lanes));
    float fixed[FACTOR ? FACTOR : 1];
    float* sums = FACTOR ? fixed : buffer.data();
    const size_t most_kept = n_samples <= UINT32_MAX ? n_samples / 2 : 0;
    const float span = KEPT_SPAN * peak;
    for (size_t n = 0; n < n_samples; ++n) {
        interval_sums<FACTOR>(window_at(x, n_samples, n, window), taps.data(), lanes, sums);
        float lo = n + 1 < n_samples ? x[n + 1] : std::numeric_limits<float>::infinity();
        float hi = n + 1 < n_samples ? x[n + 1] : -std::numeric_limits<float>::infinity();
        bool number = !std::isnan(lo);
        for (int p = 1; p < lanes; ++p) {
            lo = std::min(lo, sums[p]);
            hi = std::max(hi, sums[p]);
            number = number && !std::isnan(sums[p]);
        }
        store.low[n] = number ? lo : -std::numeric_limits<float>::infinity();
        store.high[n] = number ? hi : std::numeric_limits<float>::infinity();
        if (number && n + 1 < n_samples && store.kept.size() < most_kept && hi - std::min(lo, x[n]) >= span) {
            // Copied out first: sums whose address escapes would no longer stay in registers.
            float copy[FACTOR ? FACTOR : 1];
            const float* from = sums;
            if constexpr (FACTOR != 0) {
                for (int p = 0; p < FACTOR; ++p) copy[p] = sums[p];
                from = copy;
            }
            store.kept.push_back(uint32_t(n));
            store.points.insert(store.points.end(), from + 1, from + lanes);
        }
    }
}

// The comparator's edges from what is kept: only the intervals in which it may change level
// are handed on point by point, their points kept or rebuilt as the whole rebuild does it.
template <int FACTOR>
[[gnu::always_inline]] inline void rebuild_crossings(const float* x, size_t n_samples, const std::vector<float>& taps,
                                                     int factor, const WaveStore& store, Comparator& comparator) {
    const int lanes = FACTOR ? FACTOR : factor;
    float window[TAPS];
    std::vector<float> buffer(FACTOR ? 0 : static_cast<size_t>(lanes));
    const float* low = store.low.data();
    const float* high = store.high.data();
    size_t next_kept = 0;
    for (size_t n = 0; n + 1 < n_samples; ++n) {
        if (!comparator.may_cross(low[n], high[n])) {
            comparator.pass(lanes, x[n + 1]);
            continue;
        }
        while (next_kept < store.kept.size() && store.kept[next_kept] < n) ++next_kept;
        if (next_kept == store.kept.size() || store.kept[next_kept] != n) {
            push_interval<FACTOR>(x, n_samples, n, taps.data(), lanes, window, buffer.data(), comparator);
            continue;
        }
        const float* kept = store.points.data() + next_kept * size_t(lanes - 1);
        if constexpr (FACTOR != 0) {
            float points[FACTOR];
            for (int p = 0; p < FACTOR - 1; ++p) points[p] = kept[p];
            points[FACTOR - 1] = x[n + 1];
            comparator.push_all(points, FACTOR);
        } else {
            for (int p = 0; p < lanes - 1; ++p) comparator.push(kept[p]);
            comparator.push(x[n + 1]);
        }
    }
    push_interval<FACTOR>(x, n_samples, n_samples - 1, taps.data(), lanes, window, buffer.data(), comparator);
}

// The same on a processor with AVX2, whose wider registers take all the phases at once; the
// sums are those of the plain build to the bit, since no multiply and add are fused.
#if defined(__x86_64__) && defined(__GNUC__)
#define WIDE_REBUILD 1
template <int FACTOR>
[[gnu::target("avx2")]] void rebuild_wide(const float* x, size_t n_samples, const std::vector<float>& taps, int factor,
                                          Comparator& comparator) {
    rebuild<FACTOR>(x, n_samples, taps, factor, comparator);
}
template <int FACTOR>
[[gnu::target("avx2")]] void extremes_wide(const float* x, size_t n_samples, const std::vector<float>& taps, int factor,
                                           float peak, WaveStore& store) {
    extremes<FACTOR>(x, n_samples, taps, factor, peak, store);
}
template <int FACTOR>
[[gnu::target("avx2")]] void rebuild_crossings_wide(const float* x, size_t n_samples, const std::vector<float>& taps,
                                                    int factor, const WaveStore& store, Comparator& comparator) {
    rebuild_crossings<FACTOR>(x, n_samples, taps, factor, store, comparator);
}
#endif

// Rebuilds with the widest registers the processor has.
template <int FACTOR>
void rebuild_on(const float* x, size_t n_samples, const std::vector<float>& taps, int factor, Comparator& comparator) {
#ifdef WIDE_REBUILD
    if (__builtin_cpu_supports("avx2")) return rebuild_wide<FACTOR>(x, n_samples, taps, factor, comparator);
#endif
    rebuild<FACTOR>(x, n_samples, taps, factor, comparator);
}
template <int FACTOR>
void extremes_on(const float* x, size_t n_samples, const std::vector<float>& taps, int factor, float peak,
                 WaveStore& store) {
#ifdef WIDE_REBUILD
    if (__builtin_cpu_supports("avx2")) return extremes_wide<FACTOR>(x, n_samples, taps, factor, peak, store);
#endif
    extremes<FACTOR>(x, n_samples, taps, factor, peak, store);
}
template <int FACTOR>
void rebuild_crossings_on(const float* x, size_t n_samples, const std::vector<float>& taps, int factor,
                          const WaveStore& store, Comparator& comparator) {
#ifdef WIDE_REBUILD
    if (__builtin_cpu_supports("avx2")) return rebuild_crossings_wide<FACTOR>(x, n_samples, taps, factor, store, comparator);
#endif
    rebuild_crossings<FACTOR>(x, n_samples, taps, factor, store, comparator);
}

// Gives back a vector's room beyond a quarter more than it holds.
template <class T>
void fit_if_loose(std::vector<T>& v) {
    if (v.capacity() - v.size() > v.size() / 4) v.shrink_to_fit();
}

// Calls each<FACTOR>() with the fixed factor equal to factor, or 0 (any factor).
template <class Each>
void with_factor(int factor, Each each) {
    switch (factor) {
        case 4: return each.template operator()<4>();
        case 8: return each.template operator()<8>();
        case 12: return each.template operator()<12>();
        case 16: return each.template operator()<16>();
        default: return each.template operator()<0>();
    }
}

}  // namespace

TapeAudio tape_audio(uint32_t rate, std::vector<float> samples) {
    TapeAudio audio;
    audio.rate = rate;
    for (float s : samples) audio.peak = std::max(audio.peak, std::fabs(s));
    audio.samples = std::move(samples);
    return audio;
}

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
            std::vector<float> samples(count);
            for (size_t i = 0; i < count; ++i) {
                size_t s = body + i * frame;
                samples[i] = bits == 8 ? float(int(file[s]) - 128) / 128.0f : float(int16_t(le16(file, s))) / 32768.0f;
            }
            audio = tape_audio(audio.rate, std::move(samples));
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

int oversampling(uint32_t rate) {
    constexpr uint32_t LEAST_RATE = 352800;
    return rate == 0 ? 1 : int((LEAST_RATE + rate - 1) / rate);
}

TapeEdges comparator_edges(const float* samples, size_t count, uint32_t rate, float peak, double hysteresis,
                           double highpass_hz) {
    TapeEdges edges;
    edges.rate = rate;
    edges.samples = count;
    if (count == 0 || rate == 0) return edges;
    const int factor = oversampling(rate);
    const std::vector<float> taps = interpolation_taps(factor);
    Comparator comparator(hysteresis * peak, highpass_hz, double(rate) * factor, factor, edges);
    comparator.start(samples[0]);
    with_factor(factor, [&]<int FACTOR>() { rebuild_on<FACTOR>(samples, count, taps, factor, comparator); });
    return edges;
}

RebuiltWave::RebuiltWave(const float* samples, size_t count, uint32_t rate, float peak)
    : samples_(samples), count_(count), rate_(rate), peak_(peak), factor_(oversampling(rate)),
      taps_(interpolation_taps(factor_)) {
    auto store = std::make_shared<WaveStore>();
    if (count > 0 && rate > 0) {
        store->low.resize(count);
        store->high.resize(count);
        // A tape signal keeps the points of nearly every other interval, the most kept: room for
        // them at once, where growing would hold up to three times as much while it copies.
        const size_t most = count <= UINT32_MAX ? count / 2 : 0;
        store->kept.reserve(most);
        store->points.reserve(most * size_t(factor_ - 1));
        with_factor(factor_, [&]<int FACTOR>() { extremes_on<FACTOR>(samples, count, taps_, factor_, peak, *store); });
        // Kept as long as the stretch is judged, on every thread at once: not the room left over.
        fit_if_loose(store->kept);
        fit_if_loose(store->points);
    }
    store_ = std::move(store);
}

TapeEdges RebuiltWave::edges(double hysteresis) const {
    TapeEdges edges;
    edges.rate = rate_;
    edges.samples = count_;
    if (count_ == 0 || rate_ == 0) return edges;
    // About as many edges as intervals kept, where the wave moves most.
    edges.times.reserve(store_->kept.size());
    Comparator comparator(hysteresis * peak_, 0, double(rate_) * factor_, factor_, edges);
    comparator.start(samples_[0]);
    with_factor(factor_, [&]<int FACTOR>() {
        rebuild_crossings_on<FACTOR>(samples_, count_, taps_, factor_, *store_, comparator);
    });
    // Held while the stretch is judged at this hysteresis, on every thread at once.
    fit_if_loose(edges.times);
    return edges;
}

std::pair<float, float> RebuiltWave::extent(size_t from, size_t to) const {
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    to = std::min(to, count_ - 1);
    for (size_t n = from; n <= to && n < count_; ++n) {
        lo = std::min(lo, samples_[n]);
        hi = std::max(hi, samples_[n]);
        // The points after the last sample asked are not between the two.
        if (n < to) lo = std::min(lo, store_->low[n]), hi = std::max(hi, store_->high[n]);
    }
    return {lo, hi};
}

TapeEdges comparator_edges(const TapeAudio& audio, double hysteresis, double highpass_hz) {
    return comparator_edges(audio.samples.data(), audio.samples.size(), audio.rate, audio.peak, hysteresis, highpass_hz);
}

TapeTimeline::TapeTimeline(const TapeEdges& edges, double speed, double delay) { start(edges, speed, delay); }

TapeTimeline::TapeTimeline(const TapeAudio& audio, const AnalogModel& model)
    : owned_(std::make_shared<const TapeEdges>(comparator_edges(audio, model.hysteresis, model.highpass_hz))) {
    start(*owned_, model.speed, 0);
}

void TapeTimeline::start(const TapeEdges& edges, double speed, double delay) {
    times_ = &edges.times;
    first_level_ = level_ = edges.first_level;
    cycles_per_sample_ = edges.rate ? 1e6 / (double(edges.rate) * speed) : 0;
    delay_ = delay;
    length_ = cycle_of_sample(edges.samples) + uint64_t(std::ceil(delay));
    catch_up();
}

TapeTimeline::TapeTimeline(const EdgeStream& edges, double speed, double delay) : stream_(&edges) {
    first_level_ = level_ = edges.first_level();
    cycles_per_sample_ = edges.rate() ? 1e6 / (double(edges.rate()) * speed) : 0;
    delay_ = delay;
    length_ = cycle_of_sample(edges.samples()) + uint64_t(std::ceil(delay));
    catch_up();
}

void TapeTimeline::catch_up() {
    if (stream_) {
        const EdgeStream& s = *stream_;
        while (next_ < s.end() && cycle_at(s.at(next_)) <= position_) {
            level_ = !level_;
            ++next_;
        }
        next_edge_ = next_ < s.end() ? cycle_at(s.at(next_)) : UINT64_MAX;
        return;
    }
    const std::vector<double>& times = *times_;
    while (next_ < times.size() && cycle_at(times[next_]) <= position_) {
        level_ = !level_;
        ++next_;
    }
    next_edge_ = next_ < times.size() ? cycle_at(times[next_]) : UINT64_MAX;
}

uint64_t TapeTimeline::cycle_at(double t) const { return uint64_t(std::ceil(t * cycles_per_sample_ + delay_)); }

uint64_t TapeTimeline::cycle_of_sample(uint64_t index) const {
    return uint64_t(std::ceil(double(index) * cycles_per_sample_));
}

void TapeTimeline::seek_sample(uint64_t index) {
    position_ = cycle_of_sample(index);
    level_ = first_level_;
    next_ = stream_ ? stream_->first() : 0;
    catch_up();
}

}  // namespace oric
