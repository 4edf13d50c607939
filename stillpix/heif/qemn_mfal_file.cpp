// File variant of the byte access record: a file opened by path, or a window (offset, length) of a caller's
// descriptor read with pread so that the descriptor's own offset is left alone.
#include "heif/quilldec.h"

#include <fcntl.h>
#include <log/log.h>
#include <platform/RegularFile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>

namespace {

// Implements the callbacks of the byte access record on a POSIX descriptor. An empty path selects
// window mode, in which the caller's descriptor is borrowed and the position is kept in the
// handle; with a path the file is opened here and the kernel's file offset is the position.
// fileOpen makes the handle that the other callbacks take, and fileClose frees it. Reads and
// writes report failure as 0 bytes, the same as the end of the data, while the position and size
// calls return -1.
const char* const kTag = "TolvaDecoderHeif";

struct FileHandle {
    int32_t fd;
    int64_t pos;
    // Set in window mode alone, like length; a length of 0 or less means no upper bound.
    int64_t offset;
    int64_t length;
    uint8_t window;
};

// Bytes of the window left at the position (the whole rest of the file for a window without length).
int64_t windowRoom(const FileHandle* f, int64_t n) {
    // With length 100 and position 90, a request for 20 bytes is cut to 10.
    if (f->length <= 0) return n;
    if (f->pos >= f->length) return 0;
    return n < f->length - f->pos ? n : f->length - f->pos;
}

void* fileOpen(QEMN_MFAL* record, int flags) {
    const QEMN_MFAL_FILE* d = record != nullptr ? static_cast<const QEMN_MFAL_FILE*>(record->descriptor) : nullptr;
    if (d == nullptr) {
        ALOG(LOG_ERROR, kTag, "qemn_mfal_open - data is null");
        ALOG(LOG_ERROR, kTag, "qemn_mfal_open fail");
        return nullptr;
    }
    FileHandle* f = static_cast<FileHandle*>(calloc(1, sizeof(FileHandle)));
    if (f == nullptr) return nullptr;
    // calloc leaves 0, which is a valid descriptor; -1 marks none.
    f->fd = -1;
    if (d->path[0] == '\0') {
        f->window = 1;
        f->fd = d->fd;
        f->offset = d->offset;
        f->length = d->length;
        return f;
    }
    // A file to read must be a regular one: a named pipe would block open().
    f->fd = (flags & 1) ? open(d->path, O_RDWR | O_CREAT | O_CLOEXEC, 0644) : platform::openRegularFile(d->path);
    if (f->fd < 0) {
        ALOG(LOG_ERROR, kTag, "qemn_mfal_open fail");
        free(f);
        return nullptr;
    }
    return f;
}

void fileClose(void* h) {
    FileHandle* f = static_cast<FileHandle*>(h);
    if (f == nullptr) return;
    // A window's descriptor belongs to the caller and stays open.
    if (!f->window && f->fd >= 0) close(f->fd);
    free(f);
}

int64_t fileRead(void* h, void* buffer, int64_t n) {
    FileHandle* f = static_cast<FileHandle*>(h);
    if (f == nullptr || buffer == nullptr || n <= 0) return 0;
    if (!f->window) {
        const ssize_t r = read(f->fd, buffer, size_t(n));
        return r < 0 ? 0 : r;
    }
    // The sum of offset and position, formed below for pread, must not overflow int64_t.
    if (f->fd < 0 || f->pos < 0 || f->offset > INT64_MAX - f->pos) {
        ALOG(LOG_WARN, kTag, "qemn_mfal_read faild");
        return 0;
    }
    const int64_t k = windowRoom(f, n);
    if (k <= 0) return 0;
    const ssize_t r = pread(f->fd, buffer, size_t(k), off_t(f->offset + f->pos));
    if (r <= 0) return 0;
    // Advanced by the bytes really read, so a short read leaves the position right for the next
    // call.
    f->pos += r;
    return r;
}

int64_t fileWrite(void* h, const void* buffer, int64_t n) {
    FileHandle* f = static_cast<FileHandle*>(h);
    if (f == nullptr || buffer == nullptr || n <= 0 || f->fd < 0) return 0;
    if (!f->window) {
        const ssize_t r = write(f->fd, buffer, size_t(n));
        return r < 0 ? 0 : r;
    }
    const int64_t k = windowRoom(f, n);
    if (k <= 0 || f->pos < 0) return 0;
    const ssize_t r = pwrite(f->fd, buffer, size_t(k), off_t(f->offset + f->pos));
    if (r <= 0) return 0;
    f->pos += r;
    return r;
}

int fileSetpos(void* h, const int64_t* pos) {
    FileHandle* f = static_cast<FileHandle*>(h);
    if (*pos < 0) return -1;
    // A position beyond the window's length is accepted here; the next read then gives 0.
    if (f->window) {
        f->pos = *pos;
        return 0;
    }
    if (lseek(f->fd, off_t(*pos), SEEK_SET) < 0) {
        ALOG(LOG_DEBUG, kTag, "qemn_mfal_setpos - seek fail");
        return -1;
    }
    return 0;
}

int fileGetpos(void* h, int64_t* pos) {
    FileHandle* f = static_cast<FileHandle*>(h);
    if (f->window) {
        *pos = f->pos;
        return 0;
    }
    const off_t at = lseek(f->fd, 0, SEEK_CUR);
    if (at < 0) {
        ALOG(LOG_ERROR, kTag, "qemn_mfal_getpos offset is -1");
        return -1;
    }
    *pos = at;
    return 0;
}

int fileSkip(void* h, const int64_t* n) {
    FileHandle* f = static_cast<FileHandle*>(h);
    // A skip of zero bytes is refused too.
    if (*n <= 0) return -1;
    if (f->window) {
        if (*n > INT64_MAX - f->pos) return -1;
        f->pos += *n;
        return 0;
    }
    if (lseek(f->fd, off_t(*n), SEEK_CUR) < 0) {
        ALOG(LOG_DEBUG, kTag, "qemn_mfal_setpos - seek fail");
        return -1;
    }
    return 0;
}

// For a window without length the size runs from offset to the end of the file: 1000 bytes with
// offset 300 give 700, and an offset past the end gives 0.
int fileGetsize(void* h, int64_t* size) {
    FileHandle* f = static_cast<FileHandle*>(h);
    // A window with a length is that long wherever it starts.
    if (f->window && f->length > 0) {
        *size = f->length;
        return 0;
    }
    if (f->fd < 0) return -1;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        ALOG(LOG_ERROR, kTag, "qemn_mfal_getpos offset is -1");
        return -1;
    }
    *size = f->window ? (st.st_size > f->offset ? st.st_size - f->offset : 0) : st.st_size;
    return 0;
}

}  // namespace

// The initializers follow the field order of QEMN_MFAL. The descriptor is kept by pointer, so it
// must live until fileOpen has read it.
extern "C" void qemn_mfal_file_fill(QEMN_MFAL* record, QEMN_MFAL_FILE* descriptor) {
    *record = {fileOpen, fileClose, fileRead, fileWrite, fileGetpos, fileSetpos, fileSkip, fileGetsize, descriptor};
}
