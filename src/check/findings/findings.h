// What a check finds in one recording, as one structure: judging fills it and prints nothing,
// each reporter prints it and judges nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Why a block fails, as a kind a program can act on.
enum class cause_kind {
    none,             ///< the block loads
    refused_page,     ///< the loader runs in a page where no Oric can run it
    loader_overwritten,  ///< the program loads over the loader's own page
    file_ends,        ///< the file ends before the block does
    damaged,          ///< the converter's own format is broken here
    rom_misread,      ///< the ROM misreads the first loader stage
    loader_misread,   ///< the loader reads another class than was sent
    phase,            ///< periods so near a class limit that the processor's phase decides
    wrong_program,    ///< what loaded is not the TAP's program
    never_asked,      ///< the machine never asks for the program (its reason and the fix in what)
    parity,           ///< a ROM-format program's bytes fail their parity (or their start bit)
    dropout,          ///< the signal drops out inside a ROM-format program: bytes are lost
    typed_late,       ///< CLOAD"" is typed again at Ready only once the program's leader has gone by
    asker_unseen,     ///< only a running ROM shows whether the program before asks for it, and typing is too late
    emulated,         ///< the emulated Oric went wrong, in its own words
    upside_down,      ///< a ROM-format program read only with the signal upside down: the ROM misses it this way up
};

/// What a block's verdict is.
enum class verdict_kind {
    loads,        ///< it loads
    only_just,    ///< it loads, with periods within the phase zone of the loader's limits
    may_fail,     ///< it loads at some start phases only
    not_reached,  ///< an earlier block failed, so the Oric never got here
    fails,        ///< it will not load
};

/// How one block (or the whole recording) fared over the start phases on one ROM.
struct phase_tally {
    std::string rom;      ///< "ROM 1.0" or "ROM 1.1"
    size_t tried = 0;     ///< start phases tried
    uint64_t loaded = 0;  ///< bit k set when it loaded at phase k
    /// Phases at which it loaded.
    size_t count() const {
        size_t n = 0;
        for (uint64_t m = loaded; m; m &= m - 1) ++n;
        return n;
    }
};

/// What one program did in the whole session on one ROM (at the first start phase).
struct session_program {
    double ready_seconds = -1;  ///< when Ready showed before CLOAD"" was typed again for it; -1: it was not
    double typed_seconds = -1;  ///< when RETURN went down after that CLOAD""
    double block_seconds = -1;  ///< where its block begins, in seconds since the tape started
    bool loaded = false;    ///< it loaded
    bool started = false;   ///< it started (auto-run, or RUN typed after a BASIC program)
    bool typed = false;     ///< loaded by a CLOAD"" the user typed, not by a program
    bool slow = false;      ///< in the ROM's slow format: the CLOAD typed was CLOAD"",S
    int asked_by = 0;       ///< when not typed: the program (from 1) whose CLOAD it was
    std::string next;       ///< what the machine did next: "asked for the next part", "returned to Ready", "ran"
    double seconds = 0;     ///< when it loaded, in seconds since the tape started
};

/// The whole session on one real ROM.
struct session_finding {
    std::string rom;                        ///< "ROM 1.0" or "ROM 1.1"
    std::vector<session_program> programs;  ///< one per program expected, in order
    std::vector<double> typed_seconds;      ///< when CLOAD"" was typed, the first at 0
    std::vector<bool> typed_slow;           ///< per time typed: CLOAD"",S, for a program in the slow format
    size_t phases = 0;                      ///< start phases the session was played at
    size_t whole = 0;                       ///< of them, those at which every program loaded
};

/// How one program is reached without the real ROMs, from the headers and the silences: what
/// asks the ROM to listen for it, and when, on one stand-in ROM.
struct program_reach {
    enum how_t {
        typed_first,  ///< the CLOAD"" typed at power-on
        asked,        ///< the running program's CLOAD
        typed_again,  ///< Ready, and the person typing CLOAD"" again in time
        late,         ///< Ready, and the person typing CLOAD"" again too late: it will not load
        near,         ///< Ready, and the ROM listening as the leader plays: it may not load
        unseen,       ///< a program that starts itself comes before: if it returns to Ready, typing is too late
        unread,       ///< the program before was not read whole: what it does next only a running ROM shows
        never_found,  ///< asked for with CLOAD"" in a format it is not in (a slow program): it will not load
        format_unseen,  ///< asked for by a program whose format of load only a running ROM shows
    } how = typed_first;
    int by = 0;                 ///< the program (from 1) that asks, runs, or stops at Ready
    int cload = 0;              ///< asked by BASIC: which of its CLOADs (from 1)
    bool stopped = false;       ///< ROM 1.0 ended at Ready the first CLOAD of the program `by`
    bool if_it_returns = false; ///< typed_again: only should the program `by`, which starts itself, return to Ready at once
    double ready_seconds = -1;  ///< typed_again, late, near, unseen: when Ready shows (at once, for unseen)
    double typed_seconds = -1;  ///< and when RETURN goes down after CLOAD""
    double block_seconds = -1;  ///< where its block begins
    double sync_end_seconds = -1;  ///< the ROM listening as its leader plays: where its sync ends (its $24), else -1
    bool slow = false;          ///< in the ROM's slow format: the command typed for it is CLOAD"",S
    std::string fix;            ///< late, near, unseen: what makes it load
};

/// How the programs are reached on one stand-in ROM.
struct stand_in_reach {
    std::string rom;                      ///< "ROM 1.0" or "ROM 1.1"
    std::vector<program_reach> programs;  ///< one per block, in order
};

/// A byte of a program that was not read surely.
struct doubtful_byte {
    int address = 0;         ///< where it loads
    std::string why;         ///< why it is doubtful, in words
    bool displaced = false;  ///< read surely after a dropout: its value sure, its address perhaps not
};

/// A program as read, for a TAP file: its header fields, name and bytes.
struct read_program {
    bool known = false;              ///< the program was read (its header at least)
    int start = 0, end = 0;          ///< addresses
    int type = 0, autorun = 0;       ///< header bytes 2 and 3
    std::string name;                ///< the name's bytes
    std::vector<uint8_t> data;       ///< one per declared byte
    std::string source;              ///< where the bytes come from: "the recording", "the emulated Oric (ROM 1.1)", ...
};

/// One program block as found and judged.
struct block_finding {
    size_t number = 0;               ///< counted from 1 over the whole recording
    bool named = false;              ///< its name was read
    std::string name;                ///< as read off the tape, unprintable bytes as '?'
    bool header = false;             ///< its program's addresses were read
    int start = 0, end = 0;          ///< the program's first and last address
    int declared = 0;                ///< bytes the addresses declare (end - start + 1, below 1 when they are reversed)
    bool machine_code = false;       ///< machine code, not BASIC
    bool autostart = false;          ///< starts itself
    int cloads = -1;                 ///< BASIC: the CLOAD commands its text holds; -1 when not known
    std::vector<bool> slow_cloads;   ///< BASIC: per CLOAD, in order, it asks for the slow format (",S")
    bool calls_rom_load = false;     ///< machine code: it holds a call of the ROM's tape load (a loader of more parts)
    bool whole = false;              ///< the program was read whole from the recording
    size_t decoded = 0;              ///< bytes decoded, when whole
    int page = 0;                    ///< loader page; 0 when no loader was read
    bool booster = false;            ///< the booster loader (-m), not the full one
    bool f16 = true;                 ///< the ROM-format stage at F16 speed, not standard
    std::string loader_difference;   ///< the first way the loader is not the converter's own; empty when it is
    double load_seconds = 0;         ///< how long the block takes to load, when whole
    double from_seconds = 0;         ///< where the block starts in the recording
    double fast_seconds = 0;         ///< where its fast part starts, the ROM-format stage over
    /// In the ROM's formats, where the $24 ending its sync starts; -1 when not known
    double dollar_seconds = -1;
    /// And where the last run of sync bytes read surely before it starts
    double sure_sync_seconds = -1;
    verdict_kind verdict = verdict_kind::loads;  ///< what becomes of it
    double nearest_us = 0;           ///< for only_just: how near its periods come to the loader's limits
    cause_kind cause = cause_kind::none;  ///< why it fails
    double at_seconds = 0;           ///< where it goes wrong
    std::string program;             ///< "program N NAME", as the failure names it
    std::string what;                ///< what goes wrong, in plain words
    std::string emulated_on;         ///< the ROM (and phase) the emulated Oric failed on; empty when not emulated
    std::string emulated_failure;    ///< what the emulated Oric did
    std::vector<phase_tally> phases; ///< per ROM, the start phases at which it loaded
    std::string tape_format;         ///< empty for the converter's format; "fast" or "slow" for the ROM's own
    std::string command;             ///< for the ROM's formats: what loads it, CLOAD"" or CLOAD"",S
    std::vector<doubtful_byte> doubtful;  ///< its bytes not read surely
    read_program read;               ///< the program read, for --save-tap
    bool oric_only = false;          ///< no reader placed it: the emulated Oric alone loaded it (with --roms)
    double oric_seconds = 0;         ///< then, when it loaded
};

/// One row of the fast-format period table: the periods written with one number of samples.
struct period_row {
    int written = 0;                  ///< samples written
    double written_us = 0;            ///< their length in microseconds
    double class_low_us = 0;          ///< the class's lowest microsecond; 0 for the shortest class
    double class_high_us = 0;         ///< its highest
    double shortest = 0, typical = 0, longest = 0;  ///< measured, in microseconds
    size_t count = 0;                 ///< periods
    size_t outside = 0;               ///< of them, read as another class
};

/// One bar of the histogram of how far the periods are off what was written.
struct offset_bin {
    int percent = 0;   ///< whole percent; the ends take everything beyond
    size_t count = 0;  ///< periods
};

/// How the fast-format periods keep their timing.
struct timing_finding {
    std::vector<period_row> rows;     ///< per class written; empty when no period was read
    std::vector<offset_bin> offsets;  ///< non-empty bins from -8% to +8%
    int bins = 8;                     ///< the histogram reaches this many percent either way
    bool measurable = false;          ///< the sample rate keeps the timing (44.1 kHz or more)
    bool snapped = false;             ///< every edge on the file's sample grid, coarser than the converter's
    bool shifted = false;             ///< all periods moved together, and the length with them: a speed error
    double stretch = 0;               ///< periods longer than written by this fraction (a slow player)
    double length_stretch = 0;        ///< their total length longer than written by this fraction
    double speed = 0;                 ///< the speed of the player that made the file: above 0 fast, as a fraction
    double asked = 1;                 ///< the speed the check plays it at (--speed)
    double heard = 0;                 ///< the speed the Oric hears, both together: above 0 fast
};

/// The signal's level.
struct level_finding {
    double peak_dbfs = -99;     ///< peak, in dBFS
    size_t clipped_runs = 0;    ///< runs of samples at full scale
    size_t longest_run = 0;     ///< samples of the longest
    bool very_low = false;      ///< below the level at which the Oric's input switches reliably
    size_t values = 0;          ///< distinct sample values, counted to 16-bit resolution
};

/// The least speed margin, either way, and the least hysteresis range, that a sure load leaves.
constexpr double SURE_SPEED_MARGIN = 0.001, SURE_HYSTERESIS_RANGE = 0.01;

/// The ranges within which every block loads.
struct margin_finding {
    enum state_t { not_found, unsure, found } state = not_found;  ///< what was found
    bool searched = false;           ///< they were searched for (the check was asked to)
    double slow = 0, fast = 0;       ///< speed margins, as fractions
    double bottom = 0, top = 0;      ///< hysteresis range, fractions of the peak
    double around_speed = 1;         ///< the speed asked, the margins' centre
    /// Too little speed to spare slow (SURE_SPEED_MARGIN), and fast, and no range of hysteresis.
    bool narrow_slow() const { return slow < SURE_SPEED_MARGIN - 1e-9; }
    bool narrow_fast() const { return fast < SURE_SPEED_MARGIN - 1e-9; }  ///< as narrow_slow, fast
    bool narrow_hysteresis() const { return top - bottom < SURE_HYSTERESIS_RANGE - 1e-9; }  ///< no range
    /// Found, with room both ways: none of the three narrow.
    bool wide() const { return state == found && !narrow_slow() && !narrow_fast() && !narrow_hysteresis(); }
};

/// Everything one check found.
struct findings {
    std::string name;                ///< the file as named
    std::string error;               ///< why it cannot be read; empty when it was
    bool unjudged = false;           ///< it was read, but error came while judging it
    std::string roms_error;          ///< why the ROMs asked for cannot be used; empty when they can
    bool from_file = false;          ///< read from an audio file, with its format and channels
    std::string format;              ///< the file's format, as the reader names it
    int channels = 1;                ///< channels in the file
    int channel = 0;                 ///< the one checked, from 0
    bool identical_channels = false; ///< every channel holds the same samples: read as one
    bool cut_short = false;          ///< the header declares more audio than the file holds
    int rate = 0;                    ///< sample rate, Hz
    size_t samples = 0;              ///< samples of the channel checked
    std::vector<std::string> roms;   ///< the ROMs judged, e.g. "ROM 1.0"
    bool real_roms = false;          ///< the real ROMs' images, not the stand-in
    std::vector<block_finding> blocks;  ///< every block, in order
    bool sound_only = false;         ///< no block, but sound that is no Oric tape signal (noise, music)
    bool highs_cut = false;          ///< no block, but a tape signal whose short pulses a low-pass took away
    bool silent = false;             ///< no block, and next to nothing recorded (a muted input, a player that did not play)
    std::string exact_difference;    ///< where a file in the converter's format first differs from what it writes; empty: nowhere
    double exact_at_seconds = 0;     ///< where that is
    level_finding level;             ///< the level
    timing_finding timing;           ///< the periods' timing
    margin_finding margins;          ///< the margins
    std::vector<session_finding> sessions;  ///< with the real ROMs: the whole session on each
    std::vector<stand_in_reach> reached;    ///< without them, for two programs or more: how each is reached
    std::vector<phase_tally> phases;  ///< per ROM: the start phases at which every block loaded
    bool basic_asks_unseen = false;   ///< without the real ROMs: a BASIC program is followed by more programs
    bool rom_10_may_stop = false;     ///< on a stand-in for ROM 1.0, which stops BASIC after one CLOAD, the next program is typed for too late
    double player_off = 0;           ///< the player too fast (above 0) or too slow (below) by this fraction; 0: not said
    bool all_load = false;           ///< every block loads
    std::string low_rate;            ///< below 8000 Hz: the player the file needs, and the fix
    std::string saved_tap;           ///< the TAP written with --save-tap; empty when none
    std::string save_error;          ///< why it could not be written
    /// Every block loads with a margin both ways: none only just, by the luck of the processor's
    /// phase, and (where they were searched) margins of speed both ways and of hysteresis; and no
    /// byte read is in doubt.
    bool sure() const {
        if (!all_load || rom_10_may_stop) return false;
        for (const block_finding& b : blocks)
            if (b.verdict == verdict_kind::only_just || !b.doubtful.empty()) return false;
        return !margins.searched || margins.wide();
    }
};
