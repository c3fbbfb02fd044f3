#include "check/findings/takes.h"

#include <algorithm>
#include <map>

namespace {

// The programs a take read, in order.
std::vector<const block_finding*> read_blocks(const findings& f) {
    std::vector<const block_finding*> out;
    for (const block_finding& b : f.blocks)
        if (b.read.known) out.push_back(&b);
    return out;
}

bool same_header(const read_program& a, const read_program& b) {
    return a.start == b.start && a.end == b.end && a.type == b.type && a.name == b.name;
}

// A dropout loses a few bytes (60 ms, about ten of the fast format's), a long one more.
constexpr int MOST_SHIFT = 64;
// Bytes that must line up with another take's, and none otherwise, to settle a shift.
constexpr size_t LEAST_MATCHED = 32;

// One take's reading of a program: per byte, its value where read surely (else -1), and whether
// it was read surely after a dropout, its address then perhaps not its own.
struct take_bytes {
    std::vector<int> sure;
    std::vector<bool> displaced;
    const std::vector<uint8_t>* data = nullptr;
    int shift = 0;      // the displaced bytes belong this many addresses later
    size_t from = 0;    // those from this index on, past the dropout's garbled ones
};

take_bytes bytes_of(const block_finding& b) {
    take_bytes t;
    t.data = &b.read.data;
    t.sure.assign(b.read.data.begin(), b.read.data.end());
    t.displaced.assign(t.sure.size(), false);
    for (const doubtful_byte& d : b.doubtful) {
        const size_t a = static_cast<size_t>((d.address - b.read.start) & 0xFFFF);
        if (a >= t.sure.size()) continue;
        t.sure[a] = -1;
        t.displaced[a] = d.displaced;
    }
    return t;
}

// Lines up t's displaced bytes with another take's sure bytes: the shift at which the most of
// them agree, at least LEAST_MATCHED, those after the last that disagrees taken.
void line_up(take_bytes& t, const take_bytes& other) {
    size_t best = 0;
    for (int s = -MOST_SHIFT; s <= MOST_SHIFT; ++s) {
        if (s == 0) continue;
        size_t matched = 0, last_differing = 0;
        bool differs = false;
        for (size_t a = 0; a < t.sure.size(); ++a) {
            const long x = static_cast<long>(a) + s;
            if (!t.displaced[a] || x < 0 || x >= static_cast<long>(other.sure.size()) || other.sure[x] < 0) continue;
            if ((*t.data)[a] == other.sure[x]) ++matched;
            else differs = true, last_differing = a, matched = 0;
        }
        if (matched >= LEAST_MATCHED && matched > best) best = matched, t.shift = s, t.from = differs ? last_differing + 1 : 0;
    }
}

// Merges the takes' readings of one program (those non-null).
merged_program merge_one(const std::vector<const block_finding*>& readings) {
    merged_program m;
    const block_finding* first = nullptr;
    for (const block_finding* b : readings)
        if (b && (!first || b->read.data.size() > first->read.data.size())) first = b;
    m.program = first->read;
    m.program.source = readings.size() > 1 ? "the takes" : first->read.source;
    std::vector<take_bytes> takes;
    for (const block_finding* b : readings)
        if (b) takes.push_back(bytes_of(*b));
    for (take_bytes& t : takes)
        for (const take_bytes& other : takes)
            if (&other != &t && !t.shift) line_up(t, other);
    const size_t n = m.program.data.size();
    for (size_t a = 0; a < n; ++a) {
        const int address = (m.program.start + static_cast<int>(a)) & 0xFFFF;
        std::map<int, int> sure;  // value: takes that read it surely
        std::string why;
        for (const block_finding* b : readings) {
            if (!b || a >= b->read.data.size()) continue;
            auto d = std::find_if(b->doubtful.begin(), b->doubtful.end(), [&](const doubtful_byte& x) { return x.address == address; });
            if (d == b->doubtful.end()) ++sure[b->read.data[a]];
            else if (why.empty()) why = d->why;
        }
        // A take's bytes read surely after its dropout, where they line up.
        for (const take_bytes& t : takes) {
            const long from = static_cast<long>(a) - t.shift;
            if (t.shift && from >= static_cast<long>(t.from) && from < static_cast<long>(t.sure.size()) && t.displaced[from])
                ++sure[(*t.data)[from]];
        }
        if (sure.size() == 1) m.program.data[a] = static_cast<uint8_t>(sure.begin()->first);
        else if (sure.size() > 1) m.doubtful.push_back({address, "the takes disagree"});
        else m.doubtful.push_back({address, why.empty() ? "not read" : why});
    }
    for (const block_finding* b : readings)
        m.takes.push_back(!b ? "not read" : std::to_string(b->read.data.size()) + " bytes, " + std::to_string(b->doubtful.size()) + " doubtful");
    return m;
}

}  // namespace

size_t merged_tape::doubtful() const {
    size_t n = 0;
    for (const merged_program& p : programs) n += p.doubtful.size();
    return n;
}

merged_tape merge_takes(const std::vector<findings>& takes, const std::vector<std::string>& names) {
    merged_tape t;
    std::vector<std::vector<const block_finding*>> read;
    for (const findings& f : takes) read.push_back(read_blocks(f));
    // The programs of the take that read most are the tape's; the others must hold the same.
    size_t model = 0;
    for (size_t k = 1; k < read.size(); ++k)
        if (read[k].size() > read[model].size()) model = k;
    for (size_t i = 0; i < read[model].size(); ++i) {
        std::vector<const block_finding*> readings;
        for (size_t k = 0; k < read.size(); ++k) {
            auto same = std::find_if(read[k].begin(), read[k].end(),
                                     [&](const block_finding* b) { return same_header(b->read, read[model][i]->read); });
            readings.push_back(same == read[k].end() ? nullptr : *same);
        }
        t.programs.push_back(merge_one(readings));
    }
    for (size_t k = 0; k < read.size(); ++k)
        for (const block_finding* b : read[k])
            if (std::none_of(t.programs.begin(), t.programs.end(), [&](const merged_program& m) { return same_header(m.program, b->read); }))
                t.error = names[k] + " holds a program that " + names[model] + " does not: they are not takes of one tape";
    return t;
}
