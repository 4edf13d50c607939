// Opening a file named by a caller for reading, without waiting on what the name turns out to be: open() of a named
// pipe blocks until another process writes to it, and reads of a pipe or a device block or never end. Only a
// regular file is opened; anything else is refused at once.
#pragma once

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// A read-only, close-on-exec descriptor of the regular file at `path`, in blocking mode; -1 with errno set when
// the path cannot be opened or names no regular file (EISDIR for a directory, ENXIO for a pipe, socket or device).
inline int openRegularFile(const char* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // With O_NONBLOCK a pipe opens at once instead of waiting for a writer; it is then refused by its type.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The same file as a stdio stream ("rb"); null with errno set.
inline FILE* openRegularFileStream(const char* path) {
    const int fd = openRegularFile(path);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

// True when `path` names a regular file now, for libraries that open a path themselves (a check, not a guarantee:
// the name may change before they open it).
inline bool isRegularFile(const char* path) {
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
