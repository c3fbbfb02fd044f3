// Playback chains made with sox: what a player, a resampler, a filter or a lossy codec does to a
// WAV file on its way to the Oric, applied to real files by the real tool.
#pragma once
#include <string>
#include <vector>

/// One chain: sox effects on the way, optionally through a lossy file format and back.
struct playback_chain {
    std::string name;      ///< short name, fit for a test name: rate_48k_v, mp3_128, ...
    std::string effects;   ///< sox effects after the output file, e.g. "rate -v 48k"
    std::string codec;     ///< "" for none, else the lossy format's extension: "mp3", "ogg"
    std::string quality;   ///< sox's -C compression value for the codec (kbit/s for MP3, quality for Vorbis)
};

/// The calibration chains: resampling to 48, 96, 32 and 22.05 kHz at very-high and quick
/// quality, speed 0.97 and 1.01, low-pass 12 and 8 kHz, high-pass 100 Hz and 1 kHz, gain -30 dB,
/// +12 dB clipped, inverted, DC-shifted, MP3 at 320, 128 and 64 kbit/s, Vorbis q8 and q3.
const std::vector<playback_chain>& playback_chains();

/// The chain of that name; throws std::out_of_range when there is none.
const playback_chain& playback_chain_named(const std::string& name);

/// True when sox can write and read back every codec the chains use (MP3 needs libsox-fmt-mp3).
bool sox_has_chain_formats(std::string& missing);

/// Plays wav through chain into dir and returns the resulting 16-bit PCM WAV's path (a lossy
/// codec decoded back); empty, with sox's messages in error, when sox failed.
std::string apply_chain(const playback_chain& chain, const std::string& wav, const std::string& dir,
                        std::string& error);
