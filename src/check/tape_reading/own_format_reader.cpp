// The reader of the converter's own format: its blocks as the Oric's input hands them on.
#include "check/tape_reading/tape_format_reader.h"

namespace {

class own_format : public tape_format_reader {
public:
    tape_format format() const override { return tape_format::own; }
    std::vector<program_reading> read(const std::vector<signal_event>& events, const reading_context& c) const override {
        const std::vector<found_block> found = find_blocks(events, c.samples, c.rate, c.speed, stage_limits(c.rom_10, c.rom_11), true);
        std::vector<program_reading> programs;
        for (size_t i = 0; i < found.size(); ++i)
            if (found[i].block.page > 0) programs.push_back(own_program(found[i], static_cast<int>(i)));
        return programs;
    }
};

}  // namespace

const tape_format_reader& own_format_reader() {
    static const own_format reader;
    return reader;
}
