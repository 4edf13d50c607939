// The media extractor service's sync-frame decoding on an arbitrary request block, as the frame library hands it
// over in shared memory: the header (output format and size, the stream's size, codec, rotation, aspect switch,
// access-unit and configuration lengths, colour aspects), then the access unit and the codec configuration.
#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/SyncFrameDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    android::sp<android::MemoryHeapBase> heap = new android::MemoryHeapBase(size, 0, "SyncFrameRequest");
    if (heap->getBase() == nullptr) return 0;
    android::sp<android::MemoryBase> request = new android::MemoryBase(heap, 0, size);
    std::memcpy(request->unsecurePointer(), data, size);
    platform::media::decodeSyncFrame(request);
    return 0;
}
