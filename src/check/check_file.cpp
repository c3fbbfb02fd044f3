#include "check/check_file.h"

#include <exception>
#include <new>

#include "audio/audio_file.h"

namespace {

// Whatever fails, the user gets a message and exit status 2, never an abort: a recording too long
// for the memory at hand included.
template <class Read>
check_status check_read(const std::string& name, Read read, const check_options& options, std::ostream& out) {
    recording r;
    try {
        r = read();
    } catch (const unreadable_audio& e) {
        out << name << ": cannot be read: " << e.what() << "\n";
        return CHECK_UNREADABLE;
    } catch (const std::bad_alloc&) {
        out << name << ": cannot be read: not enough memory to hold its audio\n";
        return CHECK_UNREADABLE;
    } catch (const std::exception& e) {
        out << name << ": cannot be read: " << e.what() << "\n";
        return CHECK_UNREADABLE;
    }
    try {
        return check_recording(name, r, options, out);
    } catch (const std::bad_alloc&) {
        out << "\n" << name << ": cannot be checked: not enough memory\n";
    } catch (const std::exception& e) {
        out << "\n" << name << ": cannot be checked: " << e.what() << "\n";
    }
    return CHECK_UNREADABLE;
}

}  // namespace

check_status check_file(const std::string& path, const check_options& options, std::ostream& out) {
    return check_read(path, [&] { return read_audio_file(path); }, options, out);
}

check_status check_audio_bytes(const std::string& name, const std::vector<unsigned char>& file,
                               const check_options& options, std::ostream& out) {
    return check_read(name, [&] { return read_audio_bytes(file); }, options, out);
}
