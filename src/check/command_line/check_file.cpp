#include "check/command_line/check_file.h"

#include <exception>
#include <memory>
#include <new>

#include "audio/audio_file.h"

namespace {

// Whatever fails, the user gets a message and exit status 2, never an abort: a recording too long
// for the memory at hand included. The source is read while it is judged: a break in it found
// then is as much the file's as one found on opening it.
// The judging's memory grows with its threads: fewer may do where these did not.
std::string memory_words(unsigned jobs) {
    if (jobs == 1) return "not enough memory to judge it, even on one thread";
    return "not enough memory to judge it on " + (jobs == 0 ? std::string("every core") : std::to_string(jobs) + " threads") +
           " at once; fewer threads need less (--jobs 1 the least)";
}

template <class Open>
check_status check_read(const std::string& name, Open open, const check_options& options, std::ostream& out) {
    findings failed;
    failed.name = name;
    bool opened = false;
    try {
        std::unique_ptr<audio_file_source> source = open();
        opened = true;
        findings f = judge_source(name, *source, source->format(), source->cut_short(), options);
        source.reset();
        return write_report(f, options, out);
    } catch (const unreadable_audio& e) {
        failed.error = e.what();
    } catch (const std::bad_alloc&) {
        failed.error = opened ? memory_words(options.jobs) : "not enough memory to read it";
        failed.unjudged = opened;
    } catch (const std::exception& e) {
        failed.error = e.what();
    }
    return write_report(failed, options, out);
}

}  // namespace

findings judge_file(const std::string& path, const check_options& options) {
    findings f;
    f.name = path;
    try {
        std::unique_ptr<audio_file_source> source = open_audio_file(path);
        return judge_source(path, *source, source->format(), source->cut_short(), options);
    } catch (const unreadable_audio& e) {
        f.error = e.what();
    } catch (const std::bad_alloc&) {
        f.error = "not enough memory to judge it";
    } catch (const std::exception& e) {
        f.error = e.what();
    }
    return f;
}

check_status check_file(const std::string& path, const check_options& options, std::ostream& out) {
    return check_read(path, [&] { return open_audio_file(path); }, options, out);
}

check_status check_audio_bytes(const std::string& name, const std::vector<unsigned char>& file,
                               const check_options& options, std::ostream& out) {
    return check_read(name, [&] { return open_audio_bytes(file); }, options, out);
}
