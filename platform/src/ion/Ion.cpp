// Stands in for the platform's ION allocator. For real: the device descriptor is an empty memfd of ours, and each
// allocation is a memfd of the asked size that maps read-write and shared; heaps and flags are accepted and not
// used. The DMA-buffer sync request is not served on these descriptors (the kernel refuses it).
#include <ion/ion.h>

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {

int ion_open() {
    const int fd = memfd_create("ion", MFD_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

int ion_close(int fd) { return close(fd) == 0 ? 0 : -errno; }

int ion_alloc_fd(int fd, size_t len, size_t /*align*/, unsigned int /*heap_mask*/, unsigned int /*flags*/,
                 int* handle_fd) {
    if (fd < 0 || handle_fd == nullptr || len == 0) return -EINVAL;
    const int buffer = memfd_create("ion-buffer", MFD_CLOEXEC);
    if (buffer < 0) return -errno;
    if (ftruncate(buffer, static_cast<off_t>(len)) != 0) {
        const int err = -errno;
        close(buffer);
        return err;
    }
    *handle_fd = buffer;
    return 0;
}

}
