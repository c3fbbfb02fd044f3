// What the page calls in the WebAssembly module: the converter's run, the programs of a TAP
// file, and the checker on audio the page has decoded.
#pragma once

extern "C" {

/// Runs the converter as `brisktone OPTIONS TAP WAV` (options separated by spaces); returns its exit status.
int bt_convert(const char* options, const char* tap_path, const char* wav_path);
/// What the last run printed, byte for byte as the command line prints it.
const char* bt_console();
/// The programs of the TAP file as the converter reads them, as a JSON array.
const char* bt_programs(const char* tap_path);
/// Room for frames of audio of channels channels, interleaved (-1 to 1), for the next check to read.
float* bt_audio(int frames, int channels);
/// Checks the audio put in bt_audio's room at rate Hz, named name, on the channel the command line
/// would choose; returns the checker's exit status.
int bt_check(const char* name, int rate);
/// The last check's report, as the command line prints it.
const char* bt_report();
/// The measured periods of the last check, counted in bins with the loader's class of each, as JSON.
const char* bt_histogram();
/// Which channel the last check read, as JSON: channels, channel (0 the first), identical.
const char* bt_channel();

}
