/*
 * Reads the audio into a recording and then judges it, writing one report whether that works or
 * not. Both entry points pass their reader as a lambda to one template, so a path and a block of
 * bytes meet the same handling of failures.
 */
#include "check/check_file.h"

#include <exception>
#include <new>

#include "audio/audio_file.h"

namespace {

// Whatever fails, the user gets a message and exit status 2, never an abort: a recording too long
// for the memory at hand included.
template <class Read>
check_status check_read(const std::string& name, Read read, const check_options& options, std::ostream& out) {
    findings failed;
    failed.name = name;
    recording r;
    try {
        // Reading has a try of its own, so that running out of memory here gets a different
        // message from running out while judging.
        r = read();
    } catch (const unreadable_audio& e) {
        failed.error = e.what();
    } catch (const std::bad_alloc&) {
        failed.error = "not enough memory to hold its audio";
    } catch (const std::exception& e) {
        failed.error = e.what();
    }
    // The error text doubles as the failure flag: judging runs only while it is empty.
    if (failed.error.empty()) {
        try {
            return write_report(judge_recording(name, r, options), options, out);
        } catch (const std::bad_alloc&) {
            failed.error = "not enough memory to judge it";
        } catch (const std::exception& e) {
            failed.error = e.what();
        }
    }
    return write_report(failed, options, out);
}

}  // namespace

check_status check_file(const std::string& path, const check_options& options, std::ostream& out) {
    return check_read(path, [&] { return read_audio_file(path); }, options, out);
}

check_status check_audio_bytes(const std::string& name, const std::vector<unsigned char>& file,
                               const check_options& options, std::ostream& out) {
    return check_read(name, [&] { return read_audio_bytes(file); }, options, out);
}
