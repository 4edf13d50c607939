// Memory variant of the byte access record: reads and writes a caller's block.
#include "heif/quilld.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Serves the byte access record from a block of memory, through a handle that holds the block's
// address, its size and a position. memAvail checks the arguments and clips the length for both
// memRead and memWrite. The block is not copied, so it must outlive the handle.
struct MemHandle {
    const uint8_t* data;
    int64_t size;
    int64_t pos;
};

void* memOpen(QEMN_MFAL* record, int) {
    const QEMN_MFAL_MEM* d = static_cast<const QEMN_MFAL_MEM*>(record->descriptor);
    if (d == nullptr) return nullptr;
    MemHandle* m = static_cast<MemHandle*>(calloc(1, sizeof(MemHandle)));
    if (m == nullptr) return nullptr;
    m->data = d->data;
    m->size = d->size;
    return m;
}

void memClose(void* h) { free(h); }

// Gives -1 for bad arguments or a position outside the block and 0 at its end; with size 10 and
// position 7, a request for 5 gives 3.
int64_t memAvail(MemHandle* m, const void* buffer, int64_t n) {
    if (m == nullptr || buffer == nullptr || n <= 0 || m->pos < 0 || m->pos > m->size) return -1;
    return n < m->size - m->pos ? n : m->size - m->pos;
}

int64_t memRead(void* h, void* buffer, int64_t n) {
    MemHandle* m = static_cast<MemHandle*>(h);
    const int64_t k = memAvail(m, buffer, n);
    if (k <= 0) return k;
    memcpy(buffer, m->data + m->pos, size_t(k));
    m->pos += k;
    return k;
}

int64_t memWrite(void* h, const void* buffer, int64_t n) {
    MemHandle* m = static_cast<MemHandle*>(h);
    const int64_t k = memAvail(m, buffer, n);
    if (k <= 0) return k;
    // The pointer is stored as const, so a caller that writes must have passed a writable block.
    memcpy(const_cast<uint8_t*>(m->data) + m->pos, buffer, size_t(k));
    m->pos += k;
    return k;
}

int memGetpos(void* h, int64_t* pos) {
    *pos = static_cast<MemHandle*>(h)->pos;
    return 0;
}

int memSetpos(void* h, const int64_t* pos) {
    // There is no range check here: a position outside the block shows up as -1 from the next read
    // or write.
    static_cast<MemHandle*>(h)->pos = *pos;
    return 0;
}

int memSkip(void* h, const int64_t* n) {
    MemHandle* m = static_cast<MemHandle*>(h);
    if (*n <= 0 || *n > INT64_MAX - m->pos) return -1;
    m->pos += *n;
    return 0;
}

int memGetsize(void* h, int64_t* size) {
    *size = static_cast<MemHandle*>(h)->size;
    return 0;
}

}  // namespace

extern "C" void qemn_mfal_mem_fill(QEMN_MFAL* record, QEMN_MFAL_MEM* descriptor) {
    *record = {memOpen, memClose, memRead, memWrite, memGetpos, memSetpos, memSkip, memGetsize, descriptor};
}
