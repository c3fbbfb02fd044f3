#include "driver/copy_over.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool copy_file_into(int from, int to) {
    if (lseek(from, 0, SEEK_SET) != 0) return false;
    static char chunk[1 << 16];
    for (;;) {
        const ssize_t got = read(from, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, chunk + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

int open_locked_in_place(const char* path) {
    // Read access too where the user has it: a file system without its own reservation has the C
    // library's, which reads the file to find its holes.
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Two runs copying over one file take turns, so that the file ends as one WAV or the other.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        break;  // a file system without locks: copy all the same
    }
    return fd;
}

copy_result copy_over(int from, int to) {
    struct stat old {}, made {};
    if (fstat(to, &old) != 0 || fstat(from, &made) != 0) {
        close(to);
        return copy_result::untouched;
    }
    // A full disk shows here, before the old file has lost a byte; the reservation may have
    // lengthened it, and the old length comes back.
    if (made.st_size > 0 && posix_fallocate(to, 0, made.st_size) != 0) {
        struct stat now {};
        if (fstat(to, &now) == 0 && now.st_size != old.st_size && ftruncate(to, old.st_size) != 0) {
            // Only zeros were added past the old end; they stay.
        }
        close(to);
        return copy_result::untouched;
    }
    bool done = copy_file_into(from, to) && ftruncate(to, made.st_size) == 0;
    if (close(to) != 0) done = false;
    return done ? copy_result::done : copy_result::damaged;
}
