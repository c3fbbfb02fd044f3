#include "support/playback_chains.h"

#include <stdexcept>

#include "support/run_cli.h"

const std::vector<playback_chain>& playback_chains() {
    static const std::vector<playback_chain> chains = {
        {"rate_48k_v", "rate -v 48k", "", ""},
        {"rate_48k_q", "rate -q 48k", "", ""},
        {"rate_96k_v", "rate -v 96k", "", ""},
        {"rate_96k_q", "rate -q 96k", "", ""},
        {"rate_32k_v", "rate -v 32k", "", ""},
        {"rate_32k_q", "rate -q 32k", "", ""},
        {"rate_22k_v", "rate -v 22050", "", ""},
        {"rate_22k_q", "rate -q 22050", "", ""},
        // speed changes pitch and tempo together, as a player with a wrong clock does.
        {"speed_0_97", "speed 0.97 rate -v 44100", "", ""},
        {"speed_1_01", "speed 1.01 rate -v 44100", "", ""},
        {"lowpass_12k", "lowpass 12000", "", ""},
        {"lowpass_8k", "lowpass 8000", "", ""},
        {"highpass_100", "highpass 100", "", ""},
        {"highpass_1k", "highpass 1000", "", ""},
        {"gain_minus_30", "gain -30", "", ""},
        {"gain_plus_12_clipped", "gain 12", "", ""},
        {"inverted", "vol -1", "", ""},
        {"dc_shifted", "dcshift 0.2", "", ""},
        {"mp3_320", "", "mp3", "320"},
        {"mp3_128", "", "mp3", "128"},
        {"mp3_64", "", "mp3", "64"},
        {"vorbis_q8", "", "ogg", "8"},
        {"vorbis_q3", "", "ogg", "3"},
    };
    return chains;
}

const playback_chain& playback_chain_named(const std::string& name) {
    for (const playback_chain& chain : playback_chains()) {
        if (chain.name == name) return chain;
    }
    throw std::out_of_range("no playback chain " + name);
}

bool sox_has_chain_formats(std::string& missing) {
    const cli_result help = run_shell("sox -h 2>&1");
    if (help.status != 0) {
        missing = "sox";
        return false;
    }
    const std::string::size_type formats = help.output.find("AUDIO FILE FORMATS:");
    const std::string list = formats == std::string::npos ? "" : help.output.substr(formats, help.output.find('\n', formats) - formats) + " ";
    missing.clear();
    for (const char* format : {"mp3", "ogg"}) {
        if (list.find(std::string(" ") + format + " ") == std::string::npos) missing += std::string(missing.empty() ? "" : ", ") + "sox's " + format + " format";
    }
    return missing.empty();
}

std::string apply_chain(const playback_chain& chain, const std::string& wav, const std::string& dir,
                        std::string& error) {
    const std::string out = dir + "/" + chain.name + ".wav";
    std::string command;
    if (chain.codec.empty()) {
        command = "sox -V1 " + shell_quote(wav) + " -b 16 " + shell_quote(out) + " " + chain.effects;
    } else {
        const std::string coded = dir + "/" + chain.name + "." + chain.codec;
        command = "sox -V1 " + shell_quote(wav) + " -C " + chain.quality + " " + shell_quote(coded) + " " + chain.effects +
                  " && sox -V1 " + shell_quote(coded) + " -b 16 " + shell_quote(out);
    }
    const cli_result run = run_shell("(" + command + ") 2>&1");
    if (run.status != 0) {
        error = chain.name + ": " + run.output;
        return "";
    }
    return out;
}
