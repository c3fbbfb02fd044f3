#include "driver/wav_output.h"

#include <fcntl.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/random.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver/copy_over.h"
#include "signal/wav_writer.h"

namespace {

// beside: a new file in the WAV file's folder, renamed over it. copied_over: the folder takes no
// new file, so the WAV is made under TMPDIR and copied into the old file once complete. stream:
// made under TMPDIR too, then sent down the pipe with its sizes filled in. device: written as it goes.
enum class output_kind { none, beside, copied_over, stream, device };

output_kind kind = output_kind::none;
std::string target;       // the regular file the name leads to, through any links
std::string target_base;  // its name within its folder
int target_fd = -1;       // stream: the pipe, opened at the start
int temp_reader = -1;     // copied_over, stream: the new file, read back once complete
bool old_file_damaged = false;  // copied_over: a copy that failed part-way

// Kept where a signal handler can reach them without allocating.
int temp_dir_fd = -1;  // the new file's folder
char temp_name[4096];  // the new file's name in that folder
volatile std::sig_atomic_t temp_exists = 0;

#ifdef NSIG
constexpr int SIGNAL_LIMIT = NSIG;
#else
constexpr int SIGNAL_LIMIT = 65;
#endif
struct sigaction previous_actions[SIGNAL_LIMIT];
bool handled[SIGNAL_LIMIT];
sigset_t handled_set;
struct sigaction previous_xfsz;
bool xfsz_ignored = false;

// Every signal whose default action ends the process, but SIGKILL, which cannot be caught, and
// SIGXFSZ, which is ignored so that a write past the file size limit fails and is reported.
constexpr int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

bool is_fault_signal(int signal_number) {
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
           signal_number == SIGFPE || signal_number == SIGTRAP || signal_number == SIGSYS;
}

// Removes the new file, then lets the signal do what it did before (as a rule, end the process).
extern "C" void remove_temp_and_reraise(int signal_number, siginfo_t* info, void*) {
    if (temp_exists) unlinkat(temp_dir_fd, temp_name, 0);
    temp_exists = 0;
    if (signal_number > 0 && signal_number < SIGNAL_LIMIT)
        sigaction(signal_number, &previous_actions[signal_number], nullptr);
    // A fault comes back by itself when the instruction runs again; a sent signal is sent again.
    const bool fault = is_fault_signal(signal_number) && info != nullptr && info->si_code > 0 &&
                       info->si_code != SI_KERNEL;
    if (!fault) raise(signal_number);
}

void take_signal(int signal_number, const struct sigaction& action) {
    if (signal_number <= 0 || signal_number >= SIGNAL_LIMIT || handled[signal_number]) return;
    if (sigaction(signal_number, nullptr, &previous_actions[signal_number]) != 0) return;
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (!(previous_actions[signal_number].sa_flags & SA_SIGINFO) &&
        previous_actions[signal_number].sa_handler == SIG_IGN)
        return;
    if (sigaction(signal_number, &action, nullptr) != 0) return;
    handled[signal_number] = true;
    sigaddset(&handled_set, signal_number);
}

void install_handlers() {
    struct sigaction action {};
    action.sa_sigaction = remove_temp_and_reraise;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    sigemptyset(&handled_set);
    for (int signal_number : ending_signals) take_signal(signal_number, action);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) take_signal(signal_number, action);
#endif
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    xfsz_ignored = sigaction(SIGXFSZ, &ignore, &previous_xfsz) == 0;
}

void restore_handlers() {
    for (int signal_number = 1; signal_number < SIGNAL_LIMIT; ++signal_number) {
        if (handled[signal_number]) sigaction(signal_number, &previous_actions[signal_number], nullptr);
        handled[signal_number] = false;
    }
    if (xfsz_ignored) sigaction(SIGXFSZ, &previous_xfsz, nullptr);
    xfsz_ignored = false;
    sigemptyset(&handled_set);
}

// Holds the handled signals back while the new file's existence and temp_exists may disagree.
sigset_t block_signals() {
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &handled_set, &previous);
    return previous;
}

void unblock_signals(const sigset_t& previous) { sigprocmask(SIG_SETMASK, &previous, nullptr); }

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

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Called with the signals held back: the new file is gone or in place, nothing is left to remove.
void forget_temp() {
    temp_exists = 0;
    temp_name[0] = '\0';
    close_fd(temp_dir_fd);
    close_fd(temp_reader);
}

// The first bytes of base that fit `room`, cut where no UTF-8 character is split.
std::string shortened(const std::string& base, size_t room) {
    if (base.size() <= room) return base;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    return base.substr(0, cut);
}

// Random bytes from the kernel, so that no other user can tell the next name and make it first.
bool random_bytes(unsigned char* bytes, size_t count) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    size_t done = 0;
    while (done < count) {
        const ssize_t got = getrandom(bytes + done, count - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    if (done == count) return true;
#endif
    // A kernel without the call (or the page's WebAssembly): the same source through its device.
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = read(fd, bytes, count);
    close(fd);
    return got == static_cast<ssize_t>(count);
}

// Creates a new file in the folder dir_fd, named base (shortened to the folder's name limit), a dot
// and six random characters, with the given mode; its descriptor, or -1. A name someone made first
// is a collision: another name is drawn.
int create_unique(int dir_fd, const std::string& base, mode_t mode) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr size_t SUFFIX = 7;  // ".XXXXXX"
    long name_max = fpathconf(dir_fd, _PC_NAME_MAX);
    if (name_max <= static_cast<long>(SUFFIX)) name_max = 255;
    const std::string stem = shortened(base, static_cast<size_t>(name_max) - SUFFIX) + ".";
    if (stem.size() + SUFFIX >= sizeof temp_name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char drawn[SUFFIX - 1];
        if (!random_bytes(drawn, sizeof drawn)) break;
        std::string candidate = stem;
        for (unsigned char byte : drawn) candidate += letters[byte % (sizeof letters - 1)];
        std::memcpy(temp_name, candidate.c_str(), candidate.size() + 1);
        const sigset_t previous = block_signals();
        temp_dir_fd = dir_fd;
        const int fd = openat(dir_fd, temp_name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        temp_exists = fd >= 0;
        const int error = errno;
        unblock_signals(previous);
        if (fd >= 0) return fd;
        errno = error;
        if (error != EEXIST) break;
    }
    temp_dir_fd = -1;
    temp_name[0] = '\0';
    return -1;
}

// The new file beside the WAV file, through a descriptor of its folder, so that a path near the
// length limit still works; -1 (and errno) when the folder takes no new file.
int create_beside(mode_t mode, const struct stat* existing) {
    namespace fs = std::filesystem;
    const fs::path path = target;
    target_base = path.filename().string();
    if (target_base.empty() || target_base == "." || target_base == "..") {
        errno = EISDIR;
        return -1;
    }
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    const int fd = create_unique(dir_fd, target_base, 0600);
    if (fd < 0) {
        const int error = errno;
        close(dir_fd);
        errno = error;
        return -1;
    }
    if (existing != nullptr && fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        // Only root may give the file to another owner; the runner then owns the new WAV file.
    }
    if (fchmod(fd, mode) != 0) {
        // The file keeps the owner-only mode: stricter, never looser.
    }
    return fd;
}

// The new file under TMPDIR (else /tmp), to be read back once complete; -1 when it cannot be made.
int create_elsewhere() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
    const int dir_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    const int fd = create_unique(dir_fd, "brisktone", 0600);
    if (fd < 0) {
        close(dir_fd);
        return -1;
    }
    temp_reader = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return fd;
}

bool open_out(int fd, output_kind how) {
    out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (out == nullptr) {
        if (fd >= 0) close(fd);
        discard_wav_output();
        return false;
    }
    kind = how;
    return true;
}

// A device or a pipe. One that cannot seek (a pipe, a FIFO, a terminal) gets the whole WAV at the
// end, its sizes known; any other device is written as the samples come.
bool open_device(const char* name) {
    const int fd = open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    install_handlers();
    if (lseek(fd, 0, SEEK_CUR) >= 0) return open_out(fd, output_kind::device);
    target_fd = fd;
    kind = output_kind::stream;
    return open_out(create_elsewhere(), output_kind::stream);
}

}  // namespace

bool wav_output_is_stream(const char* name) {
    struct stat status {};
    if (stat(name, &status) != 0) return false;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return true;
    struct stat standard_output {};
    return fstat(STDOUT_FILENO, &standard_output) == 0 && standard_output.st_dev == status.st_dev &&
           standard_output.st_ino == status.st_ino;
}

bool open_wav_output(const char* name) {
    kind = output_kind::none;
    struct stat status {};
    const bool exists = stat(name, &status) == 0;
    // A loop of links, a name too long, a folder that cannot be searched: nothing can be made there.
    if (!exists && errno != ENOENT) return false;
    if (exists && !S_ISREG(status.st_mode)) return open_device(name);
    target = resolve_links(name);
    // A file the user may not write stays refused, though its folder would take a new one.
    if (exists && access(target.c_str(), W_OK) != 0) return false;
    mode_t mode = status.st_mode & 07777;
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;  // as fopen would create it
    }
    install_handlers();
    const int fd = create_beside(mode, exists ? &status : nullptr);
    if (fd >= 0) return open_out(fd, output_kind::beside);
    // Only a folder that refuses the user a new file sends the WAV elsewhere: on a full disk, say,
    // the copy over the old file could fail half-way.
    if (!exists || (errno != EACCES && errno != EPERM)) {
        discard_wav_output();
        return false;
    }
    return open_out(create_elsewhere(), output_kind::copied_over);
}

bool commit_wav_output() {
    const output_kind was = kind;
    kind = output_kind::none;
    old_file_damaged = false;
    bool done = true;
    // The wait for another run's copy over the same file may still be ended by a signal.
    const int old_fd = was == output_kind::copied_over ? open_locked_in_place(target.c_str()) : -1;
    sigset_t previous = block_signals();
    if (was == output_kind::beside) {
        done = renameat(temp_dir_fd, temp_name, temp_dir_fd, target_base.c_str()) == 0;
    } else if (was == output_kind::copied_over) {
        // The signals wait until the copy is complete.
        const copy_result copied = old_fd >= 0 ? copy_over(temp_reader, old_fd) : copy_result::untouched;
        done = copied == copy_result::done;
        old_file_damaged = copied == copy_result::damaged;
    } else if (was == output_kind::stream) {
        // A reader that goes away ends the run with SIGPIPE, which removes the new file first.
        unblock_signals(previous);
        done = temp_reader >= 0 && copy_file_into(temp_reader, target_fd);
        if (close(target_fd) != 0) done = false;
        target_fd = -1;
        previous = block_signals();
    }
    if (temp_exists && (was != output_kind::beside || !done)) unlinkat(temp_dir_fd, temp_name, 0);
    forget_temp();
    restore_handlers();
    unblock_signals(previous);
    return done;
}

bool wav_output_damaged_old_file() { return old_file_damaged; }

void discard_wav_output() {
    if (out != nullptr) std::fclose(out);
    out = nullptr;
    close_fd(target_fd);
    const sigset_t previous = block_signals();
    if (temp_exists) unlinkat(temp_dir_fd, temp_name, 0);
    forget_temp();
    restore_handlers();
    unblock_signals(previous);
    kind = output_kind::none;
}
