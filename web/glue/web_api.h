// What the page calls in the WebAssembly module: the converter's run, the programs of a TAP
// file, the checker on audio the page has decoded, and the WAV rendered at an output's rate.
#pragma once

extern "C" {

/// Runs the converter as `brisktone OPTIONS TAP WAV` (options separated by spaces); returns its exit status.
int bt_convert(const char* options, const char* tap_path, const char* wav_path);
/// What the last run printed, byte for byte as the command line prints it.
const char* bt_console();
/// The programs of the TAP file as the converter reads them, as a JSON array.
const char* bt_programs(const char* tap_path);
/// Begins a recording of count channels at rate Hz, its format named so, for bt_channel to fill.
void bt_begin(int count, int rate, const char* format);
/// Room for frames samples (-1 to 1) of channel (0 the first).
float* bt_channel(int channel, int frames);
/// Chooses the channel the command line would check (0 the first) and keeps it alone.
int bt_choose();
/// Checks the channel kept, named name; returns the checker's exit status.
int bt_check(const char* name);
/// The last check's report, as the command line prints it.
const char* bt_report();
/// The last check's report as the command line's --json writes it, from the same findings.
const char* bt_report_json();
/// The measured periods of the last check, counted in bins with the loader's class of each, as JSON.
const char* bt_histogram();
/// Renders count 8-bit samples of a 44100 Hz WAV at rate Hz, the band-limited waveform they stand
/// for sampled again (-1 to 1); returns how many samples the render holds.
int bt_render(const unsigned char* samples, int count, int rate);
/// The last render's samples.
const float* bt_rendered();
/// Whether every channel of the last recording held the same samples (1) or not (0).
int bt_identical();

}
