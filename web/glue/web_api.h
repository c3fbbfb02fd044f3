// What the page calls in the WebAssembly module: the converter's run, the programs of a TAP
// file, the checker on audio the page has decoded with the programs it read, and the WAV rendered
// at an output's rate.
#pragma once

extern "C" {

/// Runs the converter as `brisktone OPTIONS TAP WAV` (options separated by spaces); returns its exit status.
int bt_convert(const char* options, const char* tap_path, const char* wav_path);
/// What the last run printed, byte for byte as the command line prints it.
const char* bt_console();
/// The programs of the TAP file as the converter reads them, as a JSON array.
const char* bt_programs(const char* tap_path);
/// Checks the recording the worker holds (count channels at rate Hz, frames frames, its format
/// named so), named name, read a chunk at a time through the worker's readFrames and
/// restartFrames; on_reader_scale when its samples are already on the command line's reader's
/// scale. Returns the checker's exit status.
int bt_check(const char* name, int count, int rate, int frames, const char* format, int on_reader_scale);
/// As bt_check, on a thread of its own that runs the check on threads threads as the command
/// line's --jobs does (the build with threads only); returns at once, and calls the module's
/// onCheckDone(status, failure) on its own thread when done, status -1 with the failure's words
/// if the check failed.
void bt_check_threads(const char* name, int count, int rate, int frames, const char* format, int on_reader_scale,
                      int threads);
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
/// The channel the last check judged (0 the first), the one the command line would judge.
int bt_channel_checked();
/// Whether every channel of the last recording held the same samples (1) or not (0).
int bt_identical();
/// The programs the last check read, as the TAP file `brisktone-check --save-tap` writes of it.
const unsigned char* bt_tap_read();
/// The bytes of that TAP file; 0 when nothing was read.
int bt_tap_read_size();
/// The programs it holds.
int bt_tap_read_programs();
/// Its bytes not read surely: written all the same, as the command line writes them.
int bt_tap_read_doubtful();

}
