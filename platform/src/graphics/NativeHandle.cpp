// Stands in for the platform's native handle helpers: records allocated on the heap, descriptors
// duplicated and closed with the system calls.
#include <cutils/native_handle.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
// Allocates, copies and frees records that hold descriptors followed by integers in one block.
// Closing the descriptors and freeing the record are separate steps, so an owner of both must
// close before it deletes.
constexpr int kMaxEntries = 1024;
}

extern "C" {

native_handle_t* native_handle_create(int numFds, int numInts) {
    // The caps keep the sum and the byte count small; zero of either kind is allowed.
    if (numFds < 0 || numInts < 0 || numFds > kMaxEntries || numInts > kMaxEntries) return nullptr;
    const size_t bytes = sizeof(native_handle_t) + sizeof(int) * static_cast<size_t>(numFds + numInts);
    auto* h = static_cast<native_handle_t*>(calloc(1, bytes));
    if (!h) return nullptr;
    h->version = static_cast<int>(sizeof(native_handle_t));
    h->numFds = numFds;
    h->numInts = numInts;
    return h;
}

native_handle_t* native_handle_clone(const native_handle_t* handle) {
    if (!handle) return nullptr;
    native_handle_t* copy = native_handle_create(handle->numFds, handle->numInts);
    if (!copy) return nullptr;
    for (int i = 0; i < handle->numFds; ++i) {
        copy->data[i] = dup(handle->data[i]);
        if (copy->data[i] < 0) {
            // Limits the cleanup to descriptors already duplicated: if the third fails, i is 2 and
            // entries 0 and 1 are closed.
            copy->numFds = i;
            native_handle_close(copy);
            native_handle_delete(copy);
            return nullptr;
        }
    }
    // Integers are copied as they are, while descriptors were duplicated so each record closes its
    // own.
    memcpy(&copy->data[handle->numFds], &handle->data[handle->numFds], sizeof(int) * static_cast<size_t>(handle->numInts));
    return copy;
}

int native_handle_close(const native_handle_t* handle) {
    if (!handle) return -EINVAL;
    for (int i = 0; i < handle->numFds; ++i) close(handle->data[i]);
    return 0;
}

int native_handle_delete(native_handle_t* handle) {
    if (!handle) return -EINVAL;
    free(handle);
    return 0;
}

}  // extern "C"
