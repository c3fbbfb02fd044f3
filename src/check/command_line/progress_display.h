// Telling a user at a terminal how far a long check has come: where it is in the recording and
// about how long is left, on one line that is rewritten and cleared at the end.
#pragma once
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

/// Seconds before anything is shown: a check quicker than this says nothing.
constexpr double PROGRESS_AFTER_SECONDS = 1.0;
/// Shortest whole check, by its estimate, worth a progress line.
constexpr double PROGRESS_WORTH_SECONDS = 2.0;

/// The progress line of one file: "NAME: 12.0 s of 60.0 s checked (20%), block 3, about 8 s left"
/// (no block before the first).
std::string progress_text(const std::string& name, double done_seconds, double total_seconds, size_t block,
                          double left_seconds);

/// Draws a check's progress on a terminal, once the check has run PROGRESS_AFTER_SECONDS and its
/// estimate says it will run PROGRESS_WORTH_SECONDS or more.
class progress_display {
public:
    /// Draws on out (a terminal) for the file name; clock gives seconds, by default the steady clock's.
    progress_display(std::ostream& out, std::string name, std::function<double()> clock = {});
    /// Erases the line, if one was drawn.
    ~progress_display();
    /// Told by the check: done_seconds of the recording's total_seconds are judged, blocks blocks in them.
    void update(double done_seconds, double total_seconds, size_t blocks = 0);
    /// True once a line has been drawn.
    bool shown() const { return shown_; }

private:
    std::ostream& out_;
    std::string name_;
    std::function<double()> clock_;
    double started_;
    double drawn_at_ = -1;
    bool shown_ = false;
};
