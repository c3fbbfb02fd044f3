#include "check/check_file.h"

#include "audio/audio_file.h"

namespace {

template <class Read>
check_status check_read(const std::string& name, Read read, const check_options& options, std::ostream& out) {
    recording r;
    try {
        r = read();
    } catch (const unreadable_audio& e) {
        findings f;
        f.name = name;
        f.error = e.what();
        return write_report(f, options, out);
    }
    return check_recording(name, r, options, out);
}

}  // namespace

check_status check_file(const std::string& path, const check_options& options, std::ostream& out) {
    return check_read(path, [&] { return read_audio_file(path); }, options, out);
}

check_status check_audio_bytes(const std::string& name, const std::vector<unsigned char>& file,
                               const check_options& options, std::ostream& out) {
    return check_read(name, [&] { return read_audio_bytes(file); }, options, out);
}
