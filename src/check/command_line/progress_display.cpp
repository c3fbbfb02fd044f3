/*
 * Rewrites one terminal line in place while a check runs. Each update() estimates the time left
 * from the pace so far and draws only once the time limits are passed, with progress_text()
 * wording the line; the destructor erases it.
 */
#include "check/command_line/progress_display.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Redrawn at most this often, so that a fast check does not flood a slow terminal.
constexpr double REDRAW_SECONDS = 0.25;

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string progress_text(const std::string& name, double done_seconds, double total_seconds, size_t block,
                          double left_seconds) {
    // The name is joined on at the end, outside this buffer, so a long one is not cut.
    char text[160], at[48] = "";
    const double share = total_seconds > 0 ? 100 * done_seconds / total_seconds : 0;
    // Rounded up, so 0.2 s left reads as 1 s; minutes go to the nearest, 150 s giving 3.
    const long left = std::lround(std::ceil(left_seconds));
    if (block > 0) std::snprintf(at, sizeof at, ", block %zu", block);
    if (left >= 120)
        std::snprintf(text, sizeof text, ": %.1f s of %.1f s checked (%.0f%%)%s, about %ld min left", done_seconds,
                      total_seconds, share, at, (left + 30) / 60);
    else
        std::snprintf(text, sizeof text, ": %.1f s of %.1f s checked (%.0f%%)%s, about %ld s left", done_seconds,
                      total_seconds, share, at, left);
    return name + text;
}

// started_ is declared after clock_, and so can call it here.
progress_display::progress_display(std::ostream& out, std::string name, std::function<double()> clock)
    : out_(out), name_(std::move(name)), clock_(clock ? std::move(clock) : steady_seconds), started_(clock_()) {}

progress_display::~progress_display() {
    if (shown_) out_ << "\r\033[K" << std::flush;
}

void progress_display::update(double done_seconds, double total_seconds, size_t blocks) {
    const double now = clock_(), spent = now - started_;
    if (spent < PROGRESS_AFTER_SECONDS || done_seconds <= 0 || total_seconds <= 0) return;
    if (drawn_at_ >= 0 && now - drawn_at_ < REDRAW_SECONDS) return;
    // The rest goes at the pace so far.
    const double left = spent * (total_seconds - done_seconds) / done_seconds;
    // Tested only before the first draw: 1.2 s spent on 45 of 60 s leaves 0.4 s, 1.6 s in all, so
    // nothing shows. A line once drawn keeps updating.
    if (!shown_ && spent + left < PROGRESS_WORTH_SECONDS) return;
    out_ << "\r" << progress_text(name_, done_seconds, total_seconds, blocks, left) << "\033[K" << std::flush;
    drawn_at_ = now;
    shown_ = true;
}
