#include "oric/full_bench.h"

#include <algorithm>
#include <cstdio>

#include "loader/stage_shapes.h"
#include "oric/rom_facts.h"
#include "oric/typist.h"

namespace oric {

namespace {

constexpr uint64_t BOOT_LIMIT = 10'000'000;
// A machine-code program starts within microseconds of its load; BASIC needs RUN's set-up.
constexpr uint64_t MC_START_LIMIT = 200'000;
constexpr uint64_t BASIC_START_LIMIT = 3'000'000;
// From the end of a block to its handover, with the tape played slow.
constexpr uint64_t LOAD_SLACK = 200'000;
// How long the machine is watched after the last program for what it does next.
constexpr uint64_t AFTER_LAST_WATCH = 500'000;

uint16_t word(const OricMachine& m, uint16_t address) {
    return uint16_t(m.ram[address] | (m.ram[uint16_t(address + 1)] << 8));
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", value & 0xFFFF);
    return text;
}

// The text screen: 28 rows of 40 characters; in HIRES its last three rows are the text lines.
constexpr uint16_t TEXT_SCREEN = 0xBB80;
constexpr int TEXT_ROWS = 28, TEXT_COLUMNS = 40;

}  // namespace

bool at_ready(const OricMachine& m, const RomFacts& facts) {
    if (m.cpu.pc != facts.get_key) return false;
    const uint16_t caller = uint16_t(m.ram[0x100 + ((m.cpu.s + 1) & 0xFF)] | m.ram[0x100 + ((m.cpu.s + 2) & 0xFF)] << 8);
    if (caller != facts.editor_return) return false;
    // A running program's INPUT waits in the same editor: only a last line of "Ready" is Ready.
    // The cursor (bit 7) and the attributes (below 32) read as blanks.
    for (int row = TEXT_ROWS - 1; row > 0; --row) {
        std::string line;
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const uint8_t c = m.ram[TEXT_SCREEN + row * TEXT_COLUMNS + column] & 0x7F;
            line += c > 32 && c < 127 ? char(c) : ' ';
        }
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        return line.substr(first, line.find_last_not_of(' ') - first + 1) == "Ready";
    }
    return false;
}

bool is_loader_stage(const LoadReport& load) {
    return load.type == 0x80 && load.autorun && stage_addresses(load.start, load.end);
}

std::string machine_state(OricMachine& m, uint32_t rate, double speed) {
    m.sync();
    char text[200];
    uint64_t position = m.tape() ? m.tape()->position() : 0;
    double sample = double(position) * rate * speed / 1e6;
    std::snprintf(text, sizeof text,
                  "PC=$%04X A=$%02X X=$%02X Y=$%02X S=$%02X P=$%02X, tape at sample %.0f (%.3f s), "
                  "($33)=$%04X, cycle %llu",
                  m.cpu.pc, m.cpu.a, m.cpu.x, m.cpu.y, m.cpu.s, m.cpu.p, sample, double(position) / 1e6,
                  word(m, 0x33), static_cast<unsigned long long>(m.cycle()));
    return text;
}

FullBenchResult run_full_bench(const std::vector<uint8_t>& rom, const TapeAudio& audio,
                               const FullBenchOptions& options) {
    return run_full_bench(rom, comparator_edges(audio, options.analog.hysteresis, options.analog.highpass_hz), options);
}

FullBenchResult run_full_bench(const std::vector<uint8_t>& rom, const TapeEdges& edges,
                               const FullBenchOptions& options) {
    const bool complete = true;
    const BenchFeed feed{&edges, nullptr, &options.expected, &options.load_by_sample, &complete, &options.slow};
    FullBenchRun run(rom, feed, options);
    run.advance();
    return run.take_result();
}

namespace {

// The tape of a feed, played at the options' speed and phase.
TapeTimeline timeline_of(const BenchFeed& feed, const FullBenchOptions& options) {
    if (feed.whole) return TapeTimeline(*feed.whole, options.analog.speed, options.tape_delay);
    return TapeTimeline(*feed.stream, options.analog.speed, options.tape_delay);
}

// Cycles a run on an edge stream keeps short of its last edge, so that the edge after the tape's
// position is always known: longer than any instruction.
constexpr uint64_t EDGE_MARGIN = 64;

}  // namespace

FullBenchRun::FullBenchRun(const std::vector<uint8_t>& rom, const BenchFeed& feed, const FullBenchOptions& options)
    : feed_(feed), options_(options), facts_(rom_facts(rom_version_of(rom))), speed_(options.analog.speed),
      rate_(feed.whole ? feed.whole->rate : feed.stream->rate()), m_(rom), tape_(timeline_of(feed, options)) {
    const uint64_t samples = feed.whole ? feed.whole->samples : feed.stream->samples();
    m_.relay_gates_tape = options.relay_gates_tape;
    result_.wav_seconds = rate_ ? double(samples) / rate_ : 0;
    m_.cpu.reset();
    while (m_.cycle() < BOOT_LIMIT && m_.cpu.pc != facts_.get_key && !m_.cpu.jammed()) m_.cpu.step();
    result_.booted = m_.cpu.pc == facts_.get_key;
    if (!result_.booted) {
        fail("the ROM did not reach Ready");
        result_.cycles = m_.cycle();
        ended_ = true;
    }
}

const char* FullBenchRun::cload_for(size_t program) const {
    const std::vector<bool>* slow = feed_.slow;
    return slow && program < slow->size() && (*slow)[program] ? "CLOAD\"\",S\r" : "CLOAD\"\"\r";
}

void FullBenchRun::type_first_cload() {
    first_typed_ = true;
    typist_.type(cload_for(0));
    note(SessionEvent::typed_cload, -1);
    run_limit_ = m_.cycle() + 20'000'000 + tape_.length() + uint64_t(options_.seconds_after_tape * 1e6);
}

void FullBenchRun::edges_added() {
    if (ended_) return;
    tape_.edges_added();
    if (tape_started_) m_.insert_tape(&tape_);  // the next event may now be an edge
}

double FullBenchRun::now() const { return tape_started_ ? double(m_.cycle() - tape_start_) / 1e6 : 0.0; }

void FullBenchRun::note(SessionEvent::Kind kind, int program) { result_.events.push_back({kind, now(), program}); }

void FullBenchRun::fail(const std::string& what) {
    if (!result_.failure.empty()) return;
    result_.failure = what + " at " + machine_state(m_, rate_, speed_);
    m_.sync();
    // A run that gives up after the tape has played out says so at the recording's end.
    result_.failure_seconds = m_.tape() ? double(std::min(m_.tape()->position(), m_.tape()->length())) * speed_ / 1e6 : 0;
}

bool FullBenchRun::advance() {
    if (ended_) return true;
    hold_at_ = UINT64_MAX;
    if (feed_.stream && !feed_.stream->finished()) {
        const EdgeStream& s = *feed_.stream;
        const uint64_t last = s.end() > 0 ? tape_.cycle_of_time(s.at(s.end() - 1)) : 0;
        hold_at_ = last > EDGE_MARGIN ? last - EDGE_MARGIN : 0;
    }
    if (!first_typed_) {
        // The machine stands at Ready until the first program's format is known.
        if (!all_known() && wanted() == 0) return false;
        type_first_cload();
    }
    for (;;) {
        if (must_wait()) return false;
        if (skip_end_checks_) skip_end_checks_ = false;
        else if (!between_steps()) break;
        if (m_.cycle() >= run_limit_) break;
        m_.cpu.step();
        if (!after_step() || !step_quietly()) break;
    }
    end_run();
    return true;
}

uint64_t FullBenchRun::quiet_until() const {
    // Idle only where the session's state (loads, what is awaited, the deadline) cannot move
    // without a watched address being reached.
    const size_t loads = result_.loads.size();
    if (skip_end_checks_ || await_ == Await::machine_code || await_ == Await::basic) return 0;
    if (!all_known() && wanted() <= loads) return 0;
    if (wanted() && loads == wanted() && await_ == Await::nothing && !more_to_come()) return 0;
    if (loads != deadline_for_ || feed_.load_by->size() != deadline_known_) return 0;
    uint64_t until = std::min(run_limit_, typist_.next_change_cycle());
    if (tape_started_) {
        if (tape_.finished()) return 0;
        until = std::min(until, hold_at_ > UINT64_MAX - tape_start_ ? UINT64_MAX : tape_start_ + hold_at_);
    }
    return until;
}

bool FullBenchRun::step_quietly() {
    // Most steps are the ROM's or a loader's own loops: the checks around them are left out
    // while nothing they look at can change, which is most of the time a session takes.
    const uint64_t until = quiet_until();
    const bool watch_setup = !loading_;
    while (m_.cycle() < until) {
        if (tape_started_ && (tape_.position() > load_deadline_ || tape_.finished())) return true;
        m_.cpu.step();
        const uint16_t pc = m_.cpu.pc;
        if (m_.cpu.jammed() || (watch_setup && pc == facts_.tape_setup) || pc == facts_.handover || pc == facts_.get_key ||
            m_.cycle() >= until)
            return after_step();
    }
    return true;
}

bool FullBenchRun::must_wait() const {
    if (!all_known() && wanted() <= result_.loads.size()) return true;
    return tape_started_ && m_.cycle() - tape_start_ >= hold_at_;
}

bool FullBenchRun::between_steps() {
    // Once every program is in and started, a moment more shows what the machine does next.
    const size_t loads = result_.loads.size();
    if (wanted() && loads == wanted() && await_ == Await::nothing && !more_to_come()) {
        if (next_known_) return false;
        if (watch_until_ == 0) watch_until_ = m_.cycle() + AFTER_LAST_WATCH;
        if (m_.cycle() > watch_until_) return false;
    }
    const std::vector<uint64_t>& load_by = *feed_.load_by;
    if (loads != deadline_for_ || load_by.size() != deadline_known_) {
        deadline_for_ = loads;
        deadline_known_ = load_by.size();
        load_deadline_ = deadline_for_ < std::min(load_by.size(), wanted()) ? tape_.cycle_of_sample(load_by[deadline_for_]) + LOAD_SLACK
                                                                           : UINT64_MAX;
    }
    if (tape_started_ && tape_.position() > load_deadline_) {
        fail("program " + std::to_string(deadline_for_ + 1) + " not loaded by the end of its block");
        return false;
    }
    return !(tape_started_ && tape_.finished() &&
             m_.cycle() - tape_start_ > tape_.length() + uint64_t(options_.seconds_after_tape * 1e6));
}

bool FullBenchRun::after_step() {
    if (m_.cpu.jammed()) {
        // Once every program is in, what the last one does is its own affair.
        if (watch_until_ == 0) fail("the processor jammed");
        return false;
    }
    typist_.poll(m_);
    if (retyped_before_ && typist_.last_return_cycle() > retyped_before_) {
        retyped_before_ = 0;
        note(SessionEvent::typed_cload, -1);
    }
    if (!tape_started_ && typist_.last_return_cycle() != 0) {
        tape_started_ = true;
        tape_start_ = m_.cycle();
        m_.insert_tape(&tape_);
    }
    const uint16_t pc = m_.cpu.pc;
    if (pc == facts_.tape_setup && !loading_) on_tape_setup();
    if (pc == facts_.handover) {
        on_handover();
        if (skip_end_checks_) return true;
    } else if (await_ == Await::machine_code || await_ == Await::basic) {
        on_awaited_start(pc);
    }
    if (pc == facts_.get_key && typist_.idle() && await_ != Await::run_command && at_ready(m_, facts_)) on_ready();
    if (pc == facts_.get_key && typist_.idle()) on_key_wait();
    return true;
}

void FullBenchRun::on_tape_setup() {
    // The loader stages call the set-up too, inside a load; a call outside one asks for a file.
    loading_ = true;
    asked_by_typing_ = typed_pending_;
    typed_pending_ = false;
    if (!next_known_) {
        result_.loads.back().next = AfterLoad::asked;
        next_known_ = true;
    }
    note(SessionEvent::asked, asked_by_typing_ ? -1 : running_);
}

void FullBenchRun::on_handover() {
    LoadReport load;
    load.start = word(m_, facts_.header_start);
    load.end = word(m_, uint16_t(facts_.header_start + 2));
    load.autorun = m_.ram[facts_.header_start + 4];
    load.type = m_.ram[facts_.header_start + 5];
    if (is_loader_stage(load)) {
        ++result_.loader_stages;
        skip_end_checks_ = true;  // the rest of this step's checks are left out, as ever for a stage
        return;
    }
    load.seconds = double(m_.cycle() - tape_start_) / 1e6;
    load.rom_errors = facts_.error_flag != 0 && m_.ram[facts_.error_flag] != 0;
    for (uint16_t a = facts_.name_read; a < facts_.name_read + 16 && m_.ram[a]; ++a) load.name.push_back(char(m_.ram[a]));
    if (options_.keep_bytes && load.end >= load.start)
        load.bytes.assign(m_.ram.begin() + load.start, m_.ram.begin() + load.end + 1);
    load.typed = asked_by_typing_ || !loading_;
    load.asked_by = load.typed ? -1 : running_;
    loading_ = false;
    next_known_ = false;
    const size_t index = result_.loads.size();
    const TapProgram* current = index < wanted() ? &(*feed_.expected)[index] : nullptr;
    if (current) {
        if (current->start != load.start) {
            load.mismatch = "loaded at " + hex4(load.start) + ", expected " + hex4(current->start);
        } else {
            load.mismatch = compare_memory(*current, m_.ram.data(), m_.ram.size());
        }
        if (load.mismatch.empty() && load.rom_errors) load.mismatch = "the ROM found errors in it";
        if (!load.mismatch.empty()) fail("program " + std::to_string(index + 1) + ": " + load.mismatch);
    }
    if (load.autorun) {
        await_ = load.type == 0 ? Await::basic : Await::machine_code;
        load.checked_start = true;
    } else if (load.type == 0 && options_.run_basic) {
        await_ = Await::run_command;
        load.checked_start = true;
    } else {
        await_ = Await::nothing;
    }
    await_deadline_ = m_.cycle() + (await_ == Await::machine_code ? MC_START_LIMIT : BASIC_START_LIMIT);
    result_.loads.push_back(load);
    note(SessionEvent::loaded, int(index));
}

void FullBenchRun::on_awaited_start(uint16_t pc) {
    LoadReport& load = result_.loads.back();
    const bool started = await_ == Await::machine_code ? pc == load.start : [&] {
        const uint16_t text = word(m_, BASIC_TEXT_POINTER);
        return text >= load.start && text <= load.end;
    }();
    if (started) {
        load.started = true;
        running_ = int(result_.loads.size() - 1);
        note(SessionEvent::started, running_);
        await_ = Await::nothing;
    } else if (m_.cycle() > await_deadline_) {
        fail(await_ == Await::machine_code ? "program " + std::to_string(result_.loads.size()) + " did not start"
                                           : "BASIC program " + std::to_string(result_.loads.size()) + " did not run");
        await_ = Await::nothing;
    }
}

void FullBenchRun::on_ready() {
    if (!next_known_) {
        result_.loads.back().next = AfterLoad::ready;
        next_known_ = true;
        running_ = -1;
        note(SessionEvent::ready, int(result_.loads.size() - 1));
    }
    // A person sees Ready, takes a moment, and types CLOAD"" again; whether the tape still
    // holds the next program's leader when the ROM listens is for the emulation to show.
    const bool unread_after = feed_.unread_after && *feed_.unread_after;
    if (options_.retype.enabled && !typed_pending_ && cload_typed_for_ < result_.loads.size() &&
        (result_.loads.size() < wanted() || unread_after) && result_.failure.empty()) {
        cload_typed_for_ = result_.loads.size();
        typed_pending_ = true;
        retyped_before_ = std::max<uint64_t>(typist_.last_return_cycle(), 1);
        typist_.wait(options_.retype.reaction);
        typist_.type(cload_for(result_.loads.size()), options_.retype.pace);
        retype_return_ = m_.cycle() + typist_.cycles_to_return(m_);
    }
}

void FullBenchRun::on_key_wait() {
    if (await_ == Await::run_command) {
        typist_.type("RUN\r");
        await_ = Await::basic;
        await_deadline_ = m_.cycle() + BASIC_START_LIMIT + 10 * (Typist::HOLD + Typist::GAP);
    } else if (options_.cload_each && cload_typed_for_ < result_.loads.size() &&
               more_to_come()) {
        cload_typed_for_ = result_.loads.size();
        typed_pending_ = true;
        typist_.type(cload_for(result_.loads.size()));
        note(SessionEvent::typed_cload, -1);
    }
}

void FullBenchRun::end_run() {
    ended_ = true;
    // A run that ends as the person types: when they would have pressed RETURN.
    if (retyped_before_) result_.events.push_back({SessionEvent::typed_cload, double(retype_return_ - tape_start_) / 1e6, -1});
    if (wanted() && result_.loads.size() < wanted()) {
        fail(std::to_string(result_.loads.size()) + " of " + std::to_string(wanted()) + " programs loaded (" +
             std::to_string(result_.loader_stages) + " first loader stages loaded by the ROM)");
    }
    if (await_ != Await::nothing) fail("program " + std::to_string(result_.loads.size()) + " did not start");
    result_.cycles = m_.cycle();
    result_.tape_seconds = tape_started_ ? double(m_.cycle() - tape_start_) / 1e6 : 0;
}

}  // namespace oric
