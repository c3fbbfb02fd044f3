#include "page_source.h"

#include <emscripten.h>
#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>
#endif

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The worker's side (check_worker.js): up to frames interleaved frames written at into, their
// number returned, 0 at the end; and back to the first frame. The worker holds the recording on
// the module's own thread, so a check running on another thread asks there and waits; the view
// of the memory is handed over as of now, since memory that another thread grew is new to it.
int worker_read_frames(float* into, int frames) {
    return MAIN_THREAD_EM_ASM_INT({ return Module["readFrames"]($0, $1, HEAPF32); }, into, frames);
}

void worker_restart_frames() { MAIN_THREAD_EM_ASM({ Module["restartFrames"](); }); }

// The same, without waiting: the worker's thread writes the frames' number at done once they are
// written (READ_FAILED where it could not read them), and wakes whoever waits there. Where the
// worker can read without blocking (readFramesAhead, a promise), its thread stays free meanwhile.
constexpr int ASKED = -1;
constexpr int READ_FAILED = -2;

#ifdef __EMSCRIPTEN_PTHREADS__
void worker_read_frames_ahead(float* into, int frames, std::atomic<int>* done) {
    MAIN_THREAD_ASYNC_EM_ASM({
        var tell = function(n) {
            var flags = new Int32Array(wasmMemory.buffer);
            Atomics.store(flags, $2 >> 2, n);
            Atomics.notify(flags, $2 >> 2);
        };
        var heapNow = function() { return new Float32Array(wasmMemory.buffer); };
        try {
            if (Module["readFramesAhead"]) {
                Module["readFramesAhead"]($0, $1, heapNow).then(tell, function() { tell(-2); });
                return;
            }
            tell(Module["readFrames"]($0, $1, heapNow()));
        } catch (e) {
            tell(-2);
        }
    }, into, frames, done);
}
#endif

// Frames asked of the worker at a time: a call to the worker's thread costs about as much as
// converting tens of thousands of samples there, so each asks for many.
constexpr size_t ASKED_FRAMES = 1 << 18;

size_t read_from_worker(float* into, size_t frames) {
    const int n = worker_read_frames(into, static_cast<int>(std::min<size_t>(frames, 1 << 24)));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

page_source::page_source(int rate, int channels, size_t frames, bool on_reader_scale)
    : rate_(rate), channels_(std::max(channels, 1)), frames_(frames), peaks_(static_cast<size_t>(channels_)) {
    worker_restart_frames();
    if (on_reader_scale) return;
    // A browser's integer samples: one scale for the whole recording, found before any is read.
    std::vector<float> chunk(ASKED_FRAMES * static_cast<size_t>(channels_));
    for (size_t n; (n = read_from_worker(chunk.data(), ASKED_FRAMES)) > 0;)
        scale_.add(chunk.data(), n * static_cast<size_t>(channels_));
    rescale_ = true;
    worker_restart_frames();
}

page_source::~page_source() {
    // The worker's thread may still be writing into the frames asked ahead.
    settle();
}

void page_source::settle() noexcept {
#ifdef __EMSCRIPTEN_PTHREADS__
    if (asking_)
        while (ahead_done_.load() == ASKED) emscripten_futex_wait(&ahead_done_, static_cast<uint32_t>(ASKED), INFINITY);
#endif
    asking_ = false;
}

void page_source::ask_ahead() {
    ahead_.resize(ASKED_FRAMES * static_cast<size_t>(channels_));
    ahead_done_.store(ASKED);
    asking_ = true;
#ifdef __EMSCRIPTEN_PTHREADS__
    if (!emscripten_is_main_runtime_thread()) {
        worker_read_frames_ahead(ahead_.data(), static_cast<int>(ASKED_FRAMES), &ahead_done_);
        return;
    }
#endif
    // On the module's own thread nothing could answer while it waits: read at once.
    ahead_done_.store(worker_read_frames(ahead_.data(), static_cast<int>(ASKED_FRAMES)));
}

size_t page_source::wait_ahead() {
    int n;
#ifdef __EMSCRIPTEN_PTHREADS__
    while ((n = ahead_done_.load()) == ASKED) emscripten_futex_wait(&ahead_done_, static_cast<uint32_t>(ASKED), INFINITY);
#else
    n = ahead_done_.load();  // read at once, on the module's own thread
#endif
    asking_ = false;
    if (n == READ_FAILED) throw std::runtime_error("the recording could not be read");
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t page_source::next_frames(float* interleaved, size_t frames) {
    const size_t count = static_cast<size_t>(channels_);
    if (held_at_ == held_frames_ && !at_end_) {
        // The frames asked for last come in, and the next are asked for while these are judged.
        if (!asking_) ask_ahead();
        held_frames_ = wait_ahead();
        held_.swap(ahead_);
        held_at_ = 0;
        at_end_ = held_frames_ == 0;
        if (!at_end_) ask_ahead();
    }
    const size_t n = std::min(frames, held_frames_ - held_at_);
    std::copy_n(held_.begin() + static_cast<std::ptrdiff_t>(held_at_ * count), n * count, interleaved);
    held_at_ += n;
    return n;
}
size_t page_source::read(float* interleaved, size_t frames) {
    const size_t n = next_frames(interleaved, frames);
    if (n == 0) read_whole_ = true;
    const size_t count = static_cast<size_t>(channels_);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < count; ++c) {
            float& x = interleaved[i * count + c];
            // A float the browser decoded may be no number; it stands for nothing a player puts out.
            if (!std::isfinite(x)) x = 0.0f;
            else if (rescale_) x = scale_.rescaled(x);
            peaks_[c] = std::max(peaks_[c], std::fabs(x));
        }
    return n;
}

void page_source::restart() {
    settle();  // the frames asked ahead are of the pass before
    worker_restart_frames();
    held_at_ = held_frames_ = 0;
    at_end_ = false;
    if (!read_whole_) std::fill(peaks_.begin(), peaks_.end(), 0.0f);
}

float page_source::peak(int channel) const {
    if (!read_whole_ || channel < 0 || channel >= channels_) return -1;
    return peaks_[static_cast<size_t>(channel)];
}
