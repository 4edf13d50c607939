// Copies a frame into shared memory as a VideoFrame header followed by tightly packed RGBA pixels.
// A frame in another format is first converted into a temporary one; the caller's frame pointer is
// left as it is. Sizes are checked before anything shared is allocated, and a failure at any step
// returns null.
#define LOG_TAG "TolvaUtils"

#include "TolvaUtils.h"

#include <android/log.h>
#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>
#include <log/log.h>
#include <media/VideoFrame.h>

#include <cstring>
#include <new>

#include "tazo/tazo_csc.h"

namespace android {
namespace {

constexpr uint32_t kBytesPerPixel = 4;
// 2^30 pixels of four bytes would be 2^32, one more than mRowBytes can hold.
constexpr int64_t kMaxWidth = int64_t(1) << 30;
constexpr int32_t kSecurityTag = 0x534E4554;

}  // namespace

sp<IMemory> saveToVideoframe(sp<TolvaFrame>& frame) {
    if (frame == nullptr) return nullptr;
    sp<TolvaFrame> source = frame;
    if (frame->getPlovImgb()->cs != PLOV_CS_RGBA8888) {
        sp<TolvaFrame> rgba = new (std::nothrow) TolvaFrame();
        if (rgba == nullptr || !rgba->setColorFormat(TOLVA_COLOR_FORMAT_RGBA8888) ||
            !rgba->allocate(TOLVA_COLOR_FORMAT_RGBA8888, frame->getWidth(), frame->getHeight())) {
            ALOGE("failed to allocate imgb memory - QEMN_CS_RGBA8888");
            return nullptr;
        }
        // Without this the new frame would keep its own default range instead of the source's full
        // range.
        if (frame->getPlovImgb()->range == PLOV_RANGE_BT601_FULL) {
            ALOGI("src is BT601_FR, set BT601_FR");
            rgba->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
        }
        const int r = tazo_csc(frame->getPlovImgb(), rgba->getPlovImgb());
        if (r != 0) {
            ALOGE("failed to convert color space(%d)", r);
            return nullptr;
        }
        source = rgba;
    }
    const PLOV_IMGB* src = source->getPlovImgb();
    const int64_t width = src->w[0], height = src->h[0];
    const int64_t rowBytes = width > 0 && width < kMaxWidth ? width * kBytesPerPixel : 0;
    int64_t size = height > 0 ? rowBytes * height : 0;
    // Header and pixels together must fit 32 bits. 4000x3000 gives rows of 16,000 bytes and a size
    // of 48,000,000; a size of zero marks a refused case.
    if (size > int64_t(UINT32_MAX) - int64_t(VideoFrame::kHeaderBytes)) size = 0;
    if (rowBytes == 0 || size == 0) {
        ALOGE("Frame rowBytes/ size overflow %dx%d bpp %d", int(width), int(height), int(kBytesPerPixel));
        android_errorWriteWithInfoLog(kSecurityTag, "233006499", -1, nullptr, 0);
        return nullptr;
    }
    const size_t total = size_t(size) + VideoFrame::kHeaderBytes;
    sp<MemoryHeapBase> heap = new (std::nothrow) MemoryHeapBase(total, 0, "TolvaUtils");
    if (heap == nullptr || heap->getBase() == nullptr) {
        ALOGE("failed to create MemoryDealer");
        return nullptr;
    }
    // MemoryBase keeps a reference to the heap, so the returned IMemory is enough to keep the
    // pixels alive.
    sp<IMemory> memory = new (std::nothrow) MemoryBase(heap, 0, total);
    void* pointer = memory != nullptr ? memory->unsecurePointer() : nullptr;
    if (pointer == nullptr) {
        ALOGE("not enough memory for VideoFrame size=%zu", total);
        return nullptr;
    }
    VideoFrame* record = static_cast<VideoFrame*>(pointer);
    // Header fields that are not set below read as zero.
    memset(record, 0, VideoFrame::kHeaderBytes);
    record->mWidth = uint32_t(width);
    record->mHeight = uint32_t(height);
    record->mDisplayWidth = uint32_t(width);
    record->mDisplayHeight = uint32_t(height);
    record->mBytesPerPixel = kBytesPerPixel;
    record->mRowBytes = uint32_t(rowBytes);
    record->mSize = uint32_t(size);
    uint8_t* to = record->getFlattenedData();
    const auto* from = static_cast<const uint8_t*>(src->a[0]);
    // The source rows may be padded to s[0] bytes, so they are copied one at a time; the target
    // has no padding.
    for (int64_t row = 0; row < height; ++row)
        memcpy(to + size_t(row) * size_t(rowBytes), from + size_t(row) * size_t(src->s[0]), size_t(rowBytes));
    return memory;
}

}  // namespace android
