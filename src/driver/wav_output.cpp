#include "driver/wav_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "signal/wav_writer.h"

namespace {

enum class output_kind { none, new_file, in_place, device };

output_kind kind = output_kind::none;
std::string target;  // the regular file the name leads to, through any links

// Kept where a signal handler can reach it without allocating.
char temp_name[4096];
volatile std::sig_atomic_t temp_exists = 0;

// Signals that end a run and would otherwise leave the new file behind.
constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
constexpr int FATAL_SIGNALS = sizeof fatal_signals / sizeof fatal_signals[0];
struct sigaction previous_actions[FATAL_SIGNALS];
bool handled[FATAL_SIGNALS];

// Removes the new file, then lets the signal do what it did before (as a rule, end the process).
extern "C" void remove_temp_and_reraise(int signal_number) {
    if (temp_exists) unlink(temp_name);
    temp_exists = 0;
    for (int i = 0; i < FATAL_SIGNALS; ++i)
        if (fatal_signals[i] == signal_number) sigaction(signal_number, &previous_actions[i], nullptr);
    raise(signal_number);
}

void install_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int signal_number : fatal_signals) sigaddset(&action.sa_mask, signal_number);
    for (int i = 0; i < FATAL_SIGNALS; ++i) {
        handled[i] = false;
        if (sigaction(fatal_signals[i], nullptr, &previous_actions[i]) != 0) continue;
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (previous_actions[i].sa_handler == SIG_IGN) continue;
        handled[i] = sigaction(fatal_signals[i], &action, nullptr) == 0;
    }
}

void restore_handlers() {
    for (int i = 0; i < FATAL_SIGNALS; ++i)
        if (handled[i]) sigaction(fatal_signals[i], &previous_actions[i], nullptr);
    for (bool& h : handled) h = false;
}

// Follows symbolic links to the file they name, a link to a file not yet there included.
std::string resolve_links(const char* name) {
    namespace fs = std::filesystem;
    fs::path path = name;
    std::error_code error;
    for (int hops = 0; hops < 40 && fs::is_symlink(path, error); ++hops) {
        fs::path next = fs::read_symlink(path, error);
        if (error) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path.string();
}

// Holds the signals back while the new file's existence and temp_exists may disagree.
sigset_t block_fatal_signals() {
    sigset_t fatal, previous;
    sigemptyset(&fatal);
    for (int signal_number : fatal_signals) sigaddset(&fatal, signal_number);
    sigprocmask(SIG_BLOCK, &fatal, &previous);
    return previous;
}

void unblock_signals(const sigset_t& previous) { sigprocmask(SIG_SETMASK, &previous, nullptr); }

void forget_temp() {
    temp_exists = 0;
    restore_handlers();
    temp_name[0] = '\0';
}

// Creates the new file beside target with the mode the WAV file is to have; -1 when it cannot.
int create_temp(mode_t mode, const struct stat* existing) {
    const std::string pattern = target + ".XXXXXX";
    if (pattern.size() >= sizeof temp_name) return -1;
    std::memcpy(temp_name, pattern.c_str(), pattern.size() + 1);
    install_handlers();
    const sigset_t previous = block_fatal_signals();
    const int fd = mkstemp(temp_name);
    temp_exists = fd >= 0;
    unblock_signals(previous);
    if (fd < 0) {
        forget_temp();
        return -1;
    }
    if (existing != nullptr && fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        // Only root may give the file to another owner; the runner then owns the new WAV file.
    }
    if (fchmod(fd, mode) != 0) {
        // The file keeps mkstemp's owner-only mode: stricter, never looser.
    }
    return fd;
}

}  // namespace

bool open_wav_output(const char* name) {
    kind = output_kind::none;
    target = resolve_links(name);
    struct stat status {};
    const bool exists = stat(target.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        out = std::fopen(name, "wb");
        kind = output_kind::device;
        return out != nullptr;
    }
    // A file the user may not write stays refused, though its folder would take a new one.
    if (exists && access(target.c_str(), W_OK) != 0) return false;
    mode_t mode = status.st_mode & 07777;
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;  // as fopen would create it
    }
    const int fd = create_temp(mode, exists ? &status : nullptr);
    if (fd >= 0) {
        kind = output_kind::new_file;
        out = fdopen(fd, "wb");
        if (out == nullptr) {
            close(fd);
            discard_wav_output();
            return false;
        }
        return true;
    }
    if (!exists) return false;
    // A writable file in a folder that takes no new file: written where it is, as before.
    out = std::fopen(name, "wb");
    kind = output_kind::in_place;
    return out != nullptr;
}

bool commit_wav_output() {
    const output_kind was = kind;
    kind = output_kind::none;
    if (was != output_kind::new_file) return true;
    const sigset_t previous = block_fatal_signals();
    const bool renamed = std::rename(temp_name, target.c_str()) == 0;
    if (!renamed) unlink(temp_name);
    forget_temp();
    unblock_signals(previous);
    return renamed;
}

void discard_wav_output() {
    if (out != nullptr) std::fclose(out);
    out = nullptr;
    const sigset_t previous = block_fatal_signals();
    if (kind == output_kind::new_file && temp_exists) unlink(temp_name);
    // Written in place, the old content is gone already: no half-written WAV file is left.
    if (kind == output_kind::in_place) unlink(target.c_str());
    forget_temp();
    unblock_signals(previous);
    kind = output_kind::none;
}
