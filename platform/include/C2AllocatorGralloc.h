// The platform's Codec2 gralloc handle helpers: a Codec2 handle holds the native handle of a graphics
// buffer followed by its layout (width, height, format, usage, stride, generation, producer id, slot).
#pragma once

#include <C2Buffer.h>
#include <cstdint>
#include <cutils/native_handle.h>

namespace android {

// A new Codec2 handle (freed with native_handle_delete) over a copy of `handle`; null on failure.
C2Handle* WrapNativeCodec2GrallocHandle(const native_handle_t* handle, uint32_t width, uint32_t height,
                                        uint32_t format, uint64_t usage, uint32_t stride, uint32_t generation = 0,
                                        uint64_t igbpId = 0, uint32_t igbpSlot = 0);

// A new copy of the native handle inside (the caller deletes it), or null when `handle` is no
// Codec2 gralloc handle.
native_handle_t* UnwrapNativeCodec2GrallocHandle(const C2Handle* handle);

// The layout stored in the handle; false (outputs untouched) when it is no Codec2 gralloc handle.
bool UnwrapNativeCodec2GrallocMetadata(const C2Handle* handle, uint32_t* width, uint32_t* height, uint32_t* format,
                                       uint64_t* usage, uint32_t* stride, uint32_t* generation, uint64_t* igbpId,
                                       uint32_t* igbpSlot);

}  // namespace android
