// Typing on the emulated keyboard: each key held, then let go, long enough for the ROM's scan.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "oric/oric_machine.h"

namespace oric {

/// How fast keys go down and come up, in cycles.
struct TypingPace {
    uint64_t hold = 50000;  ///< a key held down
    uint64_t gap = 50000;   ///< from letting it go to the next key
    uint64_t shift_lead = 0;  ///< SHIFT held alone before the key it shifts
};

/// Feeds text to the keyboard matrix as the machine runs.
class Typist {
public:
    /// Cycles a key is held, and cycles between keys (the ROM scans the matrix every 10 ms).
    static constexpr uint64_t HOLD = 50000, GAP = 50000;

    /// Queues text (characters Keyboard::key_for knows; '\r' is RETURN); false for an unknown one.
    bool type(const std::string& text) { return type(text, TypingPace{}); }
    /// The same at pace.
    bool type(const std::string& text, const TypingPace& pace);
    /// Queues cycles with no key down, ahead of what is typed next.
    void wait(uint64_t cycles) { steps_.push_back({{}, cycles, false}); }
    /// Applies the next key change once its time has come; call after every instruction.
    void poll(OricMachine& machine) {
        if (!steps_.empty() && machine.cycle() >= deadline_) advance(machine);
    }
    /// True when nothing is queued or held.
    bool idle() const { return steps_.empty(); }
    /// The cycle from which poll() changes the keys; UINT64_MAX when nothing is queued.
    uint64_t next_change_cycle() const { return steps_.empty() ? UINT64_MAX : deadline_; }
    /// Cycles from now to the next RETURN queued going down; 0 when none is queued.
    uint64_t cycles_to_return(const OricMachine& machine) const;
    /// The cycle at which the last RETURN went down; 0 before any.
    uint64_t last_return_cycle() const { return last_return_; }

private:
    struct Step {
        std::vector<Key> keys;  // held during the step; empty: all released
        uint64_t cycles;
        bool is_return;
    };
    /// Ends the current step and begins the next.
    void advance(OricMachine& machine);

    std::deque<Step> steps_;
    uint64_t deadline_ = 0;
    bool running_ = false;
    uint64_t last_return_ = 0;
};

}  // namespace oric
