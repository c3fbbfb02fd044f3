#include "oric/oric_machine.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace oric {

std::vector<uint8_t> read_rom(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != 0x4000) return {};
    return bytes;
}

OricMachine::OricMachine(const std::vector<uint8_t>& image) : cpu(*this) {
    std::copy_n(image.begin(), std::min<size_t>(image.size(), rom.size()), rom.begin());
    update_keyboard();
}

void OricMachine::sync() {
    const uint64_t elapsed = cycle_ - synced_;
    if (elapsed == 0) return;
    synced_ = cycle_;
    via.advance(elapsed);
    if (tape_moving()) {
        tape_->advance_by(elapsed);
        via.set_cb1(tape_->level());
    }
    update_irq();
}

void OricMachine::update_irq() {
    const bool irq = via.irq();
    if (irq != irq_) {
        irq_ = irq;
        cpu.set_irq(irq);
    }
}

void OricMachine::schedule() {
    // An access may have raised or dropped the line: the processor samples it before its next cycle.
    update_irq();
    uint64_t next = via.cycles_to_event();
    if (tape_moving()) next = std::min(next, tape_->cycles_to_edge());
    event_ = next == UINT64_MAX ? UINT64_MAX : cycle_ + next;
}

void OricMachine::update_keyboard() {
    keyboard.bus(via.cb2_high(), via.ca2_high(), via.port_a_pins());
    bool pressed = keyboard.sense(uint8_t(via.port_b_pins() & 7));
    via.port_b_input = uint8_t((via.port_b_input & ~0x08) | (pressed ? 0x08 : 0));
}

void OricMachine::hold_keys(const std::vector<Key>& keys) {
    keyboard.release_all();
    for (const Key& key : keys) keyboard.press(key);
    sync();
    update_keyboard();
}

}  // namespace oric
