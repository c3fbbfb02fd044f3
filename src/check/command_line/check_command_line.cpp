/*
 * Holds the usage text and turns the argument list into one check_command in a single pass from
 * left to right. Arguments that are not options gather as files in their order, while each option
 * is checked and stored as it is met. The first bad argument ends the pass with the action set to
 * refused and the reason in error, so a caller must look at the action before using the rest.
 */
#include "check/command_line/check_command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "check/session/person_at_keyboard.h"

// The defaults quoted here are only text: the parser leaves a setting that is not given as
// check_options built it, so the two must change together.
const char* const CHECK_USAGE =
    "Usage: brisktone-check [OPTION]... FILE...\n"
    "Plays each audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3, ...) into an emulated Oric and tells\n"
    "whether every program in it loads, and if not, where and why.\n"
    "\n"
    "  --tap FILE            compare what loads with the programs of this TAP file\n"
    "                        (default: with the programs the recording itself carries)\n"
    "  --roms DIR            load through the real ROMs: DIR holds basic10.rom and basic11b.rom\n"
    "                        (default: the ROM's reading of the first stage, then the loader's code)\n"
    "  --rom 1.0|1.1|both    the ROM to load with: Oric-1, Atmos, or both (default both)\n"
    "  --hysteresis PERCENT  the Oric input's hysteresis, in % of the peak level (default 10)\n"
    "  --highpass HZ         a coupling high-pass of this corner ahead of the input (default none)\n"
    "  --speed FACTOR        play at this speed (1.01: a player 1% fast; default 1)\n"
    "  --person REACT,KEY    the person at the keyboard who types CLOAD\"\" again at Ready: seconds\n"
    "                        to react, seconds a keystroke (default 1.35,0.28)\n"
    "  --jobs N              run the emulated Oric on N threads (default: every core)\n"
    "  --save-tap FILE       write the programs read as a TAP file; several files are takes of one\n"
    "                        tape, merged byte by byte\n"
    "      --json            write each file's report as one line of JSON (see the manual)\n"
    "  -h, --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "Exit status: 0 every block loads, with a margin; 1 a block will not load, may fail or loads\n"
    "only just; 2 a file cannot be read or the command line is wrong.\n";

namespace {

// A number for option name within [low, high] (range says so in words); false with the reason in error.
bool number(const std::string& name, const std::string& text, double low, double high, const char* range, double& value,
            std::string& error) {
    // strtod sets errno on a range error but never clears it, so an old value would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Empty text needs its own test, since strtod would return 0 with end on the terminator. A
    // leftover character refuses "10%", and isfinite refuses "nan", which passes both range
    // comparisons.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) {
        error = name + " takes a number " + range + ", not \"" + text + "\"";
        return false;
    }
    // Written only on success, so a caller's default survives a refusal.
    value = v;
    return true;
}

}  // namespace

check_command parse_check_command(const std::vector<std::string>& args) {
    check_command c;
    auto refuse = [&](const std::string& why) {
        c.action = check_command::refused;
        c.error = why;
        return c;
    };
    bool options_end = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as files; testing for empty first keeps a[0]
        // meaningful.
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            c.files.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        // Returns at once, so what follows is not looked at: "--help --bogus" prints the help, but
        // "--bogus --help" is refused.
        if (a == "-h" || a == "--help") {
            c.action = check_command::help;
            return c;
        }
        if (a == "--json") {
            c.options.json = true;
            continue;
        }
        if (a == "--version") {
            c.action = check_command::version;
            return c;
        }
        // Every other option takes a value, as the next argument or after "=".
        std::string name = a, value;
        // Splits at the first "=", so a value may hold others: "--tap=a=b.tap" gives the value
        // "a=b.tap".
        size_t equals = a.find('=');
        bool inline_value = equals != std::string::npos;
        if (inline_value) {
            name = a.substr(0, equals);
            value = a.substr(equals + 1);
        }
        // Checked before a value is taken, so an unknown option in last place is called unknown,
        // not short of a value. It also leaves --speed as the one name that can reach the final
        // else below.
        if (name != "--hysteresis" && name != "--highpass" && name != "--speed" && name != "--tap" && name != "--roms" &&
            name != "--rom" && name != "--jobs" && name != "--save-tap" && name != "--person")
            return refuse("unknown option " + a);
        if (!inline_value) {
            if (i + 1 >= args.size()) return refuse(name + " needs a value");
            // Takes the next argument whatever it looks like: "--tap --json" names a file
            // "--json".
            value = args[++i];
        }
        std::string error;
        bool ok = true;
        if (name == "--tap" || name == "--roms" || name == "--save-tap") {
            // An empty path stands for an option not given, so "--tap=" is refused rather than
            // silently ignored.
            if (value.empty()) return refuse(name + " needs a value");
            (name == "--tap" ? c.tap : name == "--roms" ? c.options.roms_dir : c.save_tap) = value;
        } else if (name == "--rom") {
            if (value != "1.0" && value != "1.1" && value != "both")
                return refuse("--rom takes 1.0, 1.1 or both, not \"" + value + "\"");
            // Each flag is cleared only by the other ROM's number, so "both" sets the two, and a
            // later --rom fully replaces an earlier one.
            c.options.rom_10 = value != "1.1";
            c.options.rom_11 = value != "1.0";
        } else if (name == "--hysteresis") {
            double percent = 0;
            ok = number(name, value, 0, 100, "from 0 to 100 (percent)", percent, error);
            c.options.hysteresis = percent / 100;
        } else if (name == "--jobs") {
            double jobs = 0;
            // A fraction such as 2.5 passes the range check and leaves error empty, so the next
            // line supplies the message.
            ok = number(name, value, 1, 1024, "from 1 to 1024", jobs, error) && jobs == std::floor(jobs);
            if (!ok && error.empty()) error = "--jobs takes a whole number from 1 to 1024, not \"" + value + "\"";
            c.options.jobs = static_cast<unsigned>(jobs);
        } else if (name == "--person") {
            ok = parse_person(value, c.options, error);
        } else if (name == "--highpass") {
            ok = number(name, value, 0, 20000, "from 0 to 20000 (Hz)", c.options.highpass_hz, error);
        } else {
            ok = number(name, value, 0.5, 2, "from 0.5 to 2", c.options.speed, error);
        }
        if (!ok) return refuse(error);
    }
    // Help and version have returned by now, so only a check needs a file.
    if (c.files.empty()) return refuse("no file given");
    return c;
}
