#include "oric/typist.h"

namespace oric {

bool Typist::type(const std::string& text, const TypingPace& pace) {
    for (char c : text) {
        Key key;
        bool shift = false;
        if (!Keyboard::key_for(c, key, shift)) return false;
        std::vector<Key> keys{key};
        if (shift) keys.insert(keys.begin(), KEY_LEFT_SHIFT);
        if (shift && pace.shift_lead > 0) steps_.push_back({{KEY_LEFT_SHIFT}, pace.shift_lead, false});
        steps_.push_back({keys, pace.hold, c == '\r'});
        steps_.push_back({{}, pace.gap, false});
    }
    return true;
}

uint64_t Typist::cycles_to_return(const OricMachine& machine) const {
    // The current step (when running) ends at its deadline; the ones after it last their cycles.
    uint64_t cycles = 0;
    for (size_t k = 0; k < steps_.size(); ++k) {
        const Step& step = steps_[k];
        if (step.is_return && !(k == 0 && running_)) return cycles;
        cycles += k == 0 && running_ ? (deadline_ > machine.cycle() ? deadline_ - machine.cycle() : 0) : step.cycles;
    }
    return 0;
}

void Typist::advance(OricMachine& machine) {
    // The first call starts the first step; later ones end the current step first.
    if (running_) steps_.pop_front();
    running_ = !steps_.empty();
    if (!running_) {
        machine.hold_keys({});
        return;
    }
    const Step& step = steps_.front();
    machine.hold_keys(step.keys);
    // Counted from the present cycle, not the old deadline, so a late poll does not shorten this
    // step.
    deadline_ = machine.cycle() + step.cycles;
    if (step.is_return) last_return_ = machine.cycle();
}

}  // namespace oric
