// The platform's native handle: a small record of file descriptors and integers naming a buffer.
// Graphics buffers of this layer live in process memory, so their handles hold integers only.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct native_handle {
    int version;  // sizeof(native_handle_t)
    int numFds;
    int numInts;
    int data[0];  // numFds descriptors, then numInts integers
} native_handle_t;

typedef const native_handle_t* buffer_handle_t;

// Null on bad counts or no memory.
native_handle_t* native_handle_create(int numFds, int numInts);
// A copy with duplicated descriptors; null on failure.
native_handle_t* native_handle_clone(const native_handle_t* handle);
// Closes the descriptors; 0 or a negative error.
int native_handle_close(const native_handle_t* handle);
// Frees the record (not its descriptors); 0 or a negative error.
int native_handle_delete(native_handle_t* handle);

#ifdef __cplusplus
}
#endif
