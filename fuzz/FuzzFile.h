// Files of fuzz input for the targets that read through a descriptor: an owned descriptor, and a memory file
// holding the input's bytes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace fuzzfile {

// A descriptor closed with the object.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Writes all the bytes at the descriptor's position; false when a write fails.
inline bool writeAll(int fd, const uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A memory file (named for the target) holding the bytes; its descriptor is -1 when it cannot be made.
inline int memoryFile(const char* name, const uint8_t* data, size_t size) {
    const int fd = memfd_create(name, 0);
    if (fd >= 0 && !writeAll(fd, data, size)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace fuzzfile
