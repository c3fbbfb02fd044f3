/*
 * Turns one findings value into a single JSON object. Scalars are encoded by quoted and number,
 * object gathers fields and array joins items that are JSON already; the functions ending in _json
 * nest these from the inside out. write_json_report builds the top object field by field and sends
 * it to the stream in one go, after any of three endings: an unreadable input, ROMs that cannot be
 * used, or the full report. The result sentence is taken from the text report's result_line, so
 * both reports word it alike.
 */
#include "check/reports/json_report.h"
#include "check/reports/text_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32) {
            // The escape is six characters and the closing null, so 8 bytes hold it.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);  // a file's name passes as its bytes, UTF-8 as it came
        }
    }
    return out + "\"";
}

// JSON has no infinity or NaN, so these become null. Ten significant digits keep 44100 as 44100
// and hide rounding remainders: 1.02 - 1 comes out as 0.02. Whole counts go through object::count
// instead, which keeps all their digits.
std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// One JSON object, its fields in the order added.
class object {
public:
    // Takes a value that is JSON already and puts it in as it stands; a bare string passed here
    // would spoil the output, so plain text must go through text() or quoted. Nothing checks for a
    // key added twice. Returning the object lets calls be chained.
    object& add(const char* key, const std::string& json) {
        if (!text_.empty()) text_ += ',';
        text_ += quoted(key);
        text_ += ':';
        text_ += json;
        return *this;
    }
    object& text(const char* key, const std::string& v) { return add(key, quoted(v)); }
    object& num(const char* key, double v) { return add(key, number(v)); }
    object& count(const char* key, size_t v) { return add(key, std::to_string(v)); }
    object& flag(const char* key, bool v) { return add(key, v ? "true" : "false"); }
    // The braces go on a copy, never into text_: add tells the first field by text_ being empty.
    // An object without fields gives {}.
    std::string str() const {
        std::string out = "{";
        out += text_;
        out += '}';
        return out;
    }

private:
    std::string text_;
};

// The items must be encoded already, by quoted, number or object::str. No items give [], not null.
std::string array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += items[i];
    }
    return out + "]";
}

// These words are values in the report's format, so a changed one changes what a script has to
// match. The switch has no default, which lets a compiler warn when a new verdict has no name
// here; the empty string is only for a value outside the cases.
const char* verdict_name(verdict_kind v) {
    switch (v) {
    case verdict_kind::loads: return "loads";
    case verdict_kind::only_just: return "loads only just";
    case verdict_kind::may_fail: return "may fail";
    case verdict_kind::not_reached: return "not reached";
    case verdict_kind::fails: return "will not load";
    }
    return "";
}

// Short fixed names for a failure's cause. The text report words the same causes as phrases in its
// cause_words, so a new cause needs a line in both.
const char* cause_name(cause_kind c) {
    switch (c) {
    case cause_kind::none: return "none";
    case cause_kind::refused_page: return "refused page";
    case cause_kind::loader_overwritten: return "loader page in the program";
    case cause_kind::file_ends: return "file ends";
    case cause_kind::damaged: return "damaged";
    case cause_kind::rom_misread: return "ROM misreads";
    case cause_kind::loader_misread: return "loader misreads";
    case cause_kind::phase: return "start phase";
    case cause_kind::wrong_program: return "not the TAP's program";
    case cause_kind::never_asked: return "never asked for";
    case cause_kind::parity: return "parity";
    case cause_kind::dropout: return "dropout";
    case cause_kind::typed_late: return "typed too late";
    case cause_kind::asker_unseen: return "asker unseen";
    case cause_kind::emulated: return "emulated Oric";
    case cause_kind::upside_down: return "upside down";
    }
    return "";
}

// One item for each tally, used for a single block and for the whole file. The number loaded comes
// from the tally's count(), to be held against tried: all phases loaded when the two are equal.
std::string phases_json(const std::vector<phase_tally>& phases) {
    std::vector<std::string> items;
    for (const phase_tally& t : phases)
        items.push_back(object().text("rom", t.rom).count("tried", t.tried).count("loaded", t.count()).str());
    return array(items);
}

// Each session lists when CLOAD was typed and how each program fared. Fields without a meaning for
// a program are null rather than left out: asked_by when the program was typed for or no asker is
// known, at_seconds when it did not load.
std::string sessions_json(const std::vector<session_finding>& sessions) {
    std::vector<std::string> items;
    for (const session_finding& s : sessions) {
        std::vector<std::string> programs, typed;
        for (size_t i = 0; i < s.programs.size(); ++i) {
            const session_program& p = s.programs[i];
            object one;
            one.flag("loaded", p.loaded)
                .flag("started", p.started)
                .flag("typed", p.typed)
                .add("asked_by", p.typed || p.asked_by <= 0 ? "null" : std::to_string(p.asked_by))
                .add("next", p.next.empty() ? "null" : quoted(p.next))
                .add("at_seconds", p.loaded ? number(p.seconds) : "null");
            // From the second program on: CLOAD"" typed again for it at Ready, in time or not.
            if (i > 0) {
                // A negative time means that nothing was typed again, so 0 stays usable as a time.
                // ready_at hangs on the same test, and the two times are given together or both
                // null.
                const bool again = p.typed_seconds >= 0;
                one.add("ready_at", again ? number(p.ready_seconds) : "null")
                    .add("typed_again_at", again ? number(p.typed_seconds) : "null");
            }
            programs.push_back(one.str());
        }
        for (double t : s.typed_seconds) typed.push_back(number(t));
        items.push_back(object().text("rom", s.rom).add("cload_typed_at", array(typed)).add("programs", array(programs)).str());
    }
    return array(items);
}

// One name for each way a program can be reached; reach_line in the text report tells the same
// cases as sentences.
const char* reach_name(program_reach::how_t how) {
    switch (how) {
    case program_reach::typed_first: return "typed";
    case program_reach::asked: return "asked";
    case program_reach::typed_again: return "typed again";
    case program_reach::late: return "too late";
    case program_reach::near: return "during its leader";
    case program_reach::unseen: return "unseen";
    case program_reach::unread: return "unread";
    case program_reach::never_found: return "never found";
    case program_reach::format_unseen: return "format unseen";
    }
    return "";
}

// Two marks for a missing value are turned into null here: program and CLOAD numbers count from 1,
// so 0 or less is none, while times may be 0, so only a negative one is none.
std::string reached_json(const std::vector<stand_in_reach>& reached) {
    std::vector<std::string> items;
    for (const stand_in_reach& r : reached) {
        std::vector<std::string> programs;
        for (const program_reach& p : r.programs) {
            const bool retyped = p.typed_seconds >= 0;
            programs.push_back(object()
                                   .text("how", reach_name(p.how))
                                   .add("by", p.by > 0 ? std::to_string(p.by) : "null")
                                   .add("cload", p.cload > 0 ? std::to_string(p.cload) : "null")
                                   .add("ready_at", retyped ? number(p.ready_seconds) : "null")
                                   .add("typed_again_at", retyped ? number(p.typed_seconds) : "null")
                                   .add("block_at", p.block_seconds >= 0 ? number(p.block_seconds) : "null")
                                   .add("sync_end_at", p.sync_end_seconds >= 0 ? number(p.sync_end_seconds) : "null")
                                   .str());
        }
        items.push_back(object().text("rom", r.rom).add("programs", array(programs)).str());
    }
    return array(items);
}

// The main fields stand in every block, null where nothing is known, so that a reader need not
// test for them. Left out altogether where they do not apply are tape_format, command,
// doubtful_bytes and oric_alone_loaded_at_seconds.
std::string block_json(const block_finding& b) {
    object o;
    o.count("number", b.number);
    o.add("name", b.named ? quoted(b.name) : "null");
    // Addresses, kind and autostart are told only where the header was read. A negative declared
    // length is written as 0, as in the text report.
    if (b.header) {
        o.add("program", object()
                             .count("start", static_cast<size_t>(b.start))
                             .count("end", static_cast<size_t>(b.end))
                             .num("declared_bytes", b.declared < 0 ? 0 : b.declared)
                             .text("kind", b.machine_code ? "machine code" : "BASIC")
                             .flag("starts_itself", b.autostart)
                             .str());
    } else {
        o.add("program", "null");
    }
    // The decoded count, like the two load times further down, is told only for a block read
    // whole; a partial figure is given as null.
    o.add("decoded_bytes", b.whole ? std::to_string(b.decoded) : "null");
    if (b.page > 0)
        o.add("loader", object()
                            .count("page", static_cast<size_t>(b.page))
                            .text("variant", b.booster ? "booster" : "full")
                            .text("speed", b.f16 ? "F16" : "standard")
                            .add("difference", b.loader_difference.empty() ? "null" : quoted(b.loader_difference))
                            .str());
    else
        o.add("loader", "null");
    o.add("from_seconds", b.whole ? number(b.from_seconds) : "null");
    o.add("load_seconds", b.whole ? number(b.load_seconds) : "null");
    o.text("verdict", verdict_name(b.verdict));
    // How near the limits came is told for the verdict of loading only just, and is null for the
    // others.
    o.add("nearest_limit_us", b.verdict == verdict_kind::only_just ? number(b.nearest_us) : "null");
    o.add("phases", phases_json(b.phases));
    // Only a block that fails or may fail has a cause object. A block not reached gets null, as do
    // those that load, so its verdict alone tells that something is wrong.
    if (b.verdict == verdict_kind::fails || b.verdict == verdict_kind::may_fail) {
        object c;
        c.text("kind", cause_name(b.cause)).num("at_seconds", b.at_seconds).text("program", b.program).text("text", b.what);
        if (!b.emulated_on.empty()) c.add("emulated", object().text("on", b.emulated_on).text("failure", b.emulated_failure).str());
        else c.add("emulated", "null");
        o.add("cause", c.str());
    } else {
        o.add("cause", "null");
    }
    // The ROM's own formats: which, what loads it, and every byte not read surely; a program the
    // emulated Oric alone loaded: its bytes not loaded surely, and when it loaded.
    if (!b.tape_format.empty()) o.text("tape_format", b.tape_format).text("command", b.command);
    // For a ROM-format program, or one that the emulated Oric alone loaded, an empty list still
    // appears and says that no byte is doubtful. For another block the field appears only when it
    // has something to list.
    if (!b.tape_format.empty() || b.oric_only || !b.doubtful.empty()) {
        std::vector<std::string> doubtful;
        for (const doubtful_byte& d : b.doubtful)
            doubtful.push_back(object().count("address", static_cast<size_t>(d.address)).text("why", d.why).str());
        o.add("doubtful_bytes", array(doubtful));
    }
    if (b.oric_only) o.num("oric_alone_loaded_at_seconds", b.oric_seconds);
    return o.str();
}

// The measured periods class by class, then the histogram of their offsets. The speed asked is
// held as a factor, 1 for unchanged, and written as its distance from 1: 1.02 gives 0.02, and 0
// means no change.
std::string timing_json(const timing_finding& t) {
    std::vector<std::string> rows, bins;
    for (const period_row& r : t.rows)
        rows.push_back(object()
                           .num("written", r.written)
                           .num("written_us", r.written_us)
                           .num("class_low_us", r.class_low_us)
                           .num("class_high_us", r.class_high_us)
                           .num("shortest_us", r.shortest)
                           .num("typical_us", r.typical)
                           .num("longest_us", r.longest)
                           .count("count", r.count)
                           .count("in_another_class", r.outside)
                           .str());
    for (const offset_bin& b : t.offsets) bins.push_back(object().num("percent", b.percent).count("count", b.count).str());
    return object()
        .flag("measurable", t.measurable)
        .flag("snapped", t.snapped)
        .flag("shifted", t.shifted)
        .num("stretch", t.stretch)
        .num("length_stretch", t.length_stretch)
        .num("player_speed", t.speed)
        .num("asked_speed", t.asked - 1)
        .num("heard_speed", t.heard)
        .add("classes", array(rows))
        .num("offset_bins_reach", t.bins)
        .add("offsets", array(bins))
        .str();
}

// The state unsure is written as "none", and one that is neither found nor unsure as "not found".
// The four limits are there only when found, so a script must look at state first. The speed they
// are centred on is given less 1, as in timing_json.
std::string margins_json(const margin_finding& m) {
    object o;
    o.text("state", m.state == margin_finding::found ? "found" : m.state == margin_finding::unsure ? "none" : "not found");
    if (m.state == margin_finding::found)
        o.num("slow", m.slow).num("fast", m.fast).num("hysteresis_from", m.bottom).num("hysteresis_to", m.top);
    return o.num("around_speed", m.around_speed - 1).str();
}

// The order decides: an error comes before all else, then sure() settles "loads", and only then do
// the blocks count. No block at all is a failure, as is one not reached; for example, two blocks
// of which one may fail give "may fail", but "fails" when the other is not reached.
const char* status_name(const findings& f) {
    if (!f.error.empty() || !f.roms_error.empty()) return "unreadable";
    const bool fails = f.blocks.empty() || std::any_of(f.blocks.begin(), f.blocks.end(), [](const block_finding& b) {
        return b.verdict == verdict_kind::fails || b.verdict == verdict_kind::not_reached;
    });
    return f.sure() ? "loads" : fails ? "fails" : "may fail";
}

}  // namespace

void write_json_report(const findings& f, std::ostream& out) {
    object o;
    o.text("file", f.name).text("status", status_name(f));
    // 2 goes with the status unreadable and 0 with loads; fails and may fail share 1, so only
    // status tells these two apart.
    o.num("exit", !f.error.empty() || !f.roms_error.empty() ? 2 : f.sure() ? 0 : 1);
    // With an unreadable input nothing else is known: the object ends after file, status, exit and
    // error.
    if (!f.error.empty()) {
        out << o.text("error", f.error).str() << "\n";
        return;
    }
    // The same five fields are written either way, with a null format and one channel where the
    // signal came from no file. The channel is held from 0 and written from 1.
    if (f.from_file) {
        o.text("format", f.format).num("channels", f.channels).num("channel", f.channel + 1).flag("identical_channels", f.identical_channels).flag("cut_short", f.cut_short);
    } else {
        o.add("format", "null").num("channels", 1).num("channel", 1).flag("identical_channels", false).flag("cut_short", false);
    }
    // A rate of 0 gives a length of 0 rather than a division by zero.
    o.num("rate", f.rate).num("seconds", f.rate > 0 ? static_cast<double>(f.samples) / f.rate : 0);
    std::vector<std::string> roms;
    for (const std::string& r : f.roms) roms.push_back(quoted(r));
    o.add("roms", object().add("judged", array(roms)).flag("real", f.real_roms).str());
    // The audio was read by now, so its format, rate and length are told before the error; blocks
    // and all that follow from them are left out.
    if (!f.roms_error.empty()) {
        out << o.text("error", "cannot use the ROMs: " + f.roms_error).str() << "\n";
        return;
    }
    std::vector<std::string> blocks;
    for (const block_finding& b : f.blocks) blocks.push_back(block_json(b));
    o.add("blocks", array(blocks));
    o.add("sessions", sessions_json(f.sessions));
    if (!f.reached.empty()) o.add("reached", reached_json(f.reached));
    o.add("phases", phases_json(f.phases));
    o.flag("basic_asks_unseen", f.basic_asks_unseen);
    o.flag("rom_10_may_stop", f.rom_10_may_stop);
    o.flag("no_tape_signal", f.sound_only);
    o.flag("silent", f.silent);
    o.flag("highs_cut", f.highs_cut);
    if (!f.exact_difference.empty())
        o.add("exact_difference", object().num("at_seconds", f.exact_at_seconds).text("text", f.exact_difference).str());
    else
        o.add("exact_difference", "null");
    o.add("level", object()
                       .num("peak_dbfs", f.level.peak_dbfs)
                       .count("clipped_runs", f.level.clipped_runs)
                       .count("longest_clipped_run", f.level.longest_run)
                       .flag("very_low", f.level.very_low)
                       .count("sample_values", f.level.values)
                       .str());
    o.add("timing", timing_json(f.timing));
    o.add("margins", margins_json(f.margins));
    o.num("player_off", f.player_off);
    o.flag("all_load", f.all_load);
    if (f.error.empty() && f.roms_error.empty()) o.text("result", result_line(f));
    if (!f.low_rate.empty()) o.text("low_rate", f.low_rate);
    // Both fields appear when either is set. An error wins: the path is then null even if one is
    // held, so a path is never reported beside a failure to write it.
    if (!f.saved_tap.empty() || !f.save_error.empty())
        o.add("saved_tap", f.save_error.empty() ? quoted(f.saved_tap) : "null").add("save_error", f.save_error.empty() ? "null" : quoted(f.save_error));
    // Line breaks within strings were escaped by quoted and no helper adds any, so the report
    // stays on one line.
    out << o.str() << "\n";
}
