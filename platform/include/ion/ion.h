// The platform's ION memory allocator (see Ion.cpp for what the stand-in does).
#pragma once

#include <cstddef>

extern "C" {

// A descriptor of the ION device, or a negative error.
int ion_open();
// 0 or a negative error.
int ion_close(int fd);
// Allocates len bytes; *handle_fd receives a descriptor that maps them read-write, shared. 0 or a negative error.
int ion_alloc_fd(int fd, size_t len, size_t align, unsigned int heap_mask, unsigned int flags, int* handle_fd);

}
