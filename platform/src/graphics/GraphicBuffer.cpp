// Stands in for the platform's graphics buffers and fences: buffers in CPU memory; a fence is an eventfd that
// the read-back of a window frame signals once the frame is in its buffer.
#include <ui/GraphicBuffer.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <cerrno>
#include <fcntl.h>
// Gives buffers plain heap memory and fences an event descriptor. A constructor allocates or finds
// memory, then publish() gives the buffer a handle carrying its id and enters the memory in a
// registry shared by the process. Another buffer made over that handle looks the id up and shares
// the same bytes. The lock methods turn the layout that layoutBytes() sized into pointers, so both
// must compute strides and plane offsets alike. A fence reports done once signalFenceFd() has
// written to its descriptor.
#define LOG_TAG "GraphicBuffer"
#include <log/log.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <ui/Fence.h>
#include <unistd.h>
#include <unordered_map>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace {
// What a fence's signal hands to its waiters, as the thread sanitizer sees it (it does not see the eventfd's).
[[maybe_unused]] char gFenceOrder;
}  // namespace

namespace android {

// Allocated and never freed, so code running during static destruction can still use it.
const sp<Fence>& Fence::NO_FENCE = *new sp<Fence>(new Fence);

// Takes ownership of the descriptor, which the destructor closes.
Fence::Fence(int fenceFd) : mFd(fenceFd) {}

Fence::~Fence() {
    if (mFd >= 0) close(mFd);
}

// The caller owns the returned descriptor and must close it; -1 means there was none to duplicate
// or the call failed.
int Fence::dup() const { return mFd >= 0 ? ::fcntl(mFd, F_DUPFD_CLOEXEC, 0) : -1; }

// A fence without a descriptor counts as already signalled. The wait polls and does not read the
// eventfd, so its counter stays set and later or parallel waits on the same fence succeed too.
status_t Fence::wait(int timeoutMs) {
    if (mFd < 0) return OK;
    pollfd p{mFd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (n > 0) {
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(&gFenceOrder);
#endif
            return OK;
        }
        if (n == 0) return TIMED_OUT;
        // An interrupted poll is not a failure: the loop polls again, with the full timeout.
        if (errno != EINTR) return -errno;
    }
}

status_t Fence::waitForever(const char* logname) {
    const status_t err = wait(TIMEOUT_NEVER);
    if (err != OK) ALOGE("%s: fence wait failed (%d)", logname != nullptr ? logname : "Fence", err);
    return err;
}

namespace {

constexpr uint32_t kStrideAlignPixels = 16;
// Bounds the size arithmetic: 16384 x 16384 pixels of 8 bytes make 2^31 bytes, which still fits an
// unsigned 32-bit size.
constexpr uint32_t kMaxDimension = 16384;
// A buffer's native handle: this mark, then the buffer id in two halves.
constexpr int kHandleMark = 0x67627566;
constexpr int kHandleInts = 3;
// Each constructor takes an id even if it then fails, so a buffer made over a handle has an id of
// its own.
std::atomic<uint64_t> gNextId{1};

// Memory of the living buffers by id, for buffers made over their handles.
struct Registry {
    std::mutex lock;
    // Weak, so an entry does not keep memory alive; the size lets a wrapping buffer check that its
    // layout fits.
    std::unordered_map<uint64_t, std::pair<std::weak_ptr<uint8_t>, size_t>> buffers;
};
Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: buffers may outlive static destruction
    return *r;
}

// Rounds up to a multiple of a: width 100 with 16 gives 115 / 16 * 16 = 112.
uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Bytes per pixel of the packed formats, 0 for YCbCr or unknown formats.
uint32_t bytesPerPixel(PixelFormat f) {
    switch (f) {
        case HAL_PIXEL_FORMAT_RGBA_8888:
        case HAL_PIXEL_FORMAT_RGBX_8888:
        case HAL_PIXEL_FORMAT_BGRA_8888:
        case HAL_PIXEL_FORMAT_RGBA_1010102: return 4;
        case HAL_PIXEL_FORMAT_RGB_888: return 3;
        case HAL_PIXEL_FORMAT_RGB_565: return 2;
        case HAL_PIXEL_FORMAT_RGBA_FP16: return 8;
        default: return 0;
    }
}

bool isTenBitYuv(PixelFormat f) {
    return f == HAL_PIXEL_FORMAT_YCBCR_P010 || f == HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS;
}

// Bytes of a buffer of this layout, 0 for an unknown format.
size_t layoutBytes(uint32_t s, uint32_t h, PixelFormat f) {
    const uint32_t bpp = bytesPerPixel(f);
    // Chroma has half as many rows as luma, so an odd height is rounded up: 5 rows become 6, with
    // 3 chroma rows.
    const size_t evenH = alignUp(h, 2);
    if (bpp) return static_cast<size_t>(s) * h * bpp;
    if (isTenBitYuv(f)) return static_cast<size_t>(s) * 2 * (evenH + evenH / 2);
    if (f == HAL_PIXEL_FORMAT_YV12) {
        // The chroma stride is aligned on its own: width 100 gives stride 112, half is 56, aligned
        // 64. At height 50 that makes 112 * 50 + 2 * 64 * 25 = 8800 bytes.
        const size_t chromaStride = alignUp(s / 2, kStrideAlignPixels);
        return static_cast<size_t>(s) * evenH + 2 * chromaStride * (evenH / 2);
    }
    if (GraphicBuffer::isYuvFormat(f)) return static_cast<size_t>(s) * (evenH + evenH / 2);
    return 0;
}

}  // namespace

bool GraphicBuffer::isYuvFormat(PixelFormat f) {
    return f == HAL_PIXEL_FORMAT_YCBCR_420_888 || f == HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED ||
           f == HAL_PIXEL_FORMAT_YCRCB_420_SP || f == HAL_PIXEL_FORMAT_YV12 || isTenBitYuv(f);
}

// mInitCheck starts as an error and turns OK only at the end of publish(), so each early return
// leaves a buffer that the lock methods refuse.
GraphicBuffer::GraphicBuffer(uint32_t w, uint32_t h, PixelFormat f, uint32_t /*layerCount*/, uint64_t u,
                             std::string /*requestorName*/)
    : mInitCheck(NO_MEMORY), mData(nullptr), mSize(0), mId(gNextId.fetch_add(1)) {
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    format = f;
    usage = u;
    if (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension) return;
    const uint32_t s = alignUp(w, kStrideAlignPixels);
    stride = static_cast<int>(s);
    mSize = layoutBytes(s, h, f);
    if (mSize == 0) return;
    // Zeroed memory, held by a shared pointer because buffers made over this one's handle take a
    // share of it.
    mMemory.reset(static_cast<uint8_t*>(calloc(mSize, 1)), free);
    mData = mMemory.get();
    if (mData) publish();
}

GraphicBuffer::GraphicBuffer(uint32_t w, uint32_t h, PixelFormat f, uint64_t u) : GraphicBuffer(w, h, f, 1, u) {}

// Shares the memory of the buffer whose id the handle carries. Format and size may differ from
// that buffer's as long as the new layout fits its bytes.
GraphicBuffer::GraphicBuffer(const native_handle_t* inHandle, HandleWrapMethod method, uint32_t w, uint32_t h,
                             PixelFormat f, uint32_t /*layerCount*/, uint64_t u, uint32_t s)
    : mInitCheck(BAD_VALUE), mData(nullptr), mSize(0), mId(gNextId.fetch_add(1)) {
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    format = f;
    usage = u;
    stride = static_cast<int>(s);
    if (inHandle && inHandle->numInts >= kHandleInts && inHandle->data[inHandle->numFds] == kHandleMark && w > 0 &&
        h > 0 && w <= s && s <= kMaxDimension && h <= kMaxDimension) {
        // A native handle stores its descriptors first, so the integers begin at index numFds.
        const int* ints = &inHandle->data[inHandle->numFds];
        // The casts to uint32_t prevent sign extension: a low half with its top bit set would
        // otherwise fill the upper half with ones.
        const uint64_t id = static_cast<uint32_t>(ints[1]) | (static_cast<uint64_t>(static_cast<uint32_t>(ints[2])) << 32);
        const size_t needed = layoutBytes(s, h, f);
        Registry& r = registry();
        // Released at the end of this block, before publish() locks the same non-recursive mutex.
        std::lock_guard<std::mutex> l(r.lock);
        auto it = r.buffers.find(id);
        if (it != r.buffers.end() && needed > 0 && needed <= it->second.second) {
            mMemory = it->second.first.lock();
            mSize = it->second.second;
        }
    }
    // These two methods hand over the handle, so it is disposed of whether or not the memory was
    // found, and only after its id was read. With other methods it stays the caller's.
    if (method == TAKE_HANDLE || method == TAKE_UNREGISTERED_HANDLE) {
        native_handle_close(inHandle);
        native_handle_delete(const_cast<native_handle_t*>(inHandle));
    }
    mData = mMemory.get();
    if (mData) publish();
}

// Enters the memory under this buffer's own id, also when it is shared, so its handle can be
// wrapped in turn.
void GraphicBuffer::publish() {
    mHandle = native_handle_create(0, kHandleInts);
    if (!mHandle) return;
    mHandle->data[0] = kHandleMark;
    mHandle->data[1] = static_cast<int>(static_cast<uint32_t>(mId));
    mHandle->data[2] = static_cast<int>(static_cast<uint32_t>(mId >> 32));
    handle = mHandle;
    Registry& r = registry();
    std::lock_guard<std::mutex> l(r.lock);
    r.buffers[mId] = {mMemory, mSize};
    mInitCheck = OK;
}

// Removes the entry first; the bytes are freed afterwards with mMemory, unless another buffer
// still shares them.
GraphicBuffer::~GraphicBuffer() {
    if (mHandle) {
        Registry& r = registry();
        std::lock_guard<std::mutex> l(r.lock);
        r.buffers.erase(mId);
        native_handle_delete(mHandle);
    }
}

status_t GraphicBuffer::lock(uint32_t u, void** vaddr, int32_t* outBytesPerPixel, int32_t* outBytesPerStride) {
    return lock(u, Rect(width, height), vaddr, outBytesPerPixel, outBytesPerStride);
}

// Checks the rectangle and computes an address; it does not keep other users out. For RGBA at
// width 100, a rectangle starting at (10, 2) begins at byte (2 * 112 + 10) * 4 = 936.
status_t GraphicBuffer::lock(uint32_t /*usage*/, const Rect& rect, void** vaddr, int32_t* outBytesPerPixel,
                             int32_t* outBytesPerStride) {
    if (mInitCheck != OK) return mInitCheck;
    if (rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height) return BAD_VALUE;
    const uint32_t bpp = bytesPerPixel(format);
    // Packed formats start at the rectangle; YCbCr formats at their first plane.
    *vaddr = bpp ? mData + (static_cast<size_t>(rect.top) * static_cast<size_t>(stride) + static_cast<size_t>(rect.left)) * bpp
                 : mData;
    if (outBytesPerPixel) *outBytesPerPixel = static_cast<int32_t>(bpp);
    // For YCbCr this is the length of a luma row, two bytes per sample in the ten-bit formats.
    if (outBytesPerStride) *outBytesPerStride = stride * static_cast<int32_t>(bpp ? bpp : (isTenBitYuv(format) ? 2 : 1));
    return OK;
}

status_t GraphicBuffer::lockYCbCr(uint32_t u, android_ycbcr* ycbcr) { return lockYCbCr(u, Rect(width, height), ycbcr); }

// The rectangle is only checked against the bounds: the pointers returned are the starts of the
// whole planes.
status_t GraphicBuffer::lockYCbCr(uint32_t /*usage*/, const Rect& rect, android_ycbcr* ycbcr) {
    if (mInitCheck != OK) return mInitCheck;
    if (!isYuvFormat(format) || !ycbcr) return BAD_VALUE;
    if (rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height) return BAD_VALUE;
    memset(ycbcr, 0, sizeof(*ycbcr));
    const size_t evenH = static_cast<size_t>((height + 1) & ~1);
    const size_t s = static_cast<size_t>(stride);
    if (isTenBitYuv(format)) {
        ycbcr->y = mData;
        ycbcr->ystride = ycbcr->cstride = s * 2;
        ycbcr->cb = mData + s * 2 * evenH;
        // Cb and Cr alternate as two-byte samples, so Cr lies 2 bytes on and the next pair 4.
        ycbcr->cr = static_cast<uint8_t*>(ycbcr->cb) + 2;
        ycbcr->chroma_step = 4;
    } else if (format == HAL_PIXEL_FORMAT_YV12) {
        // Must equal the chroma stride in layoutBytes(), or the second chroma plane would be
        // misplaced.
        const size_t cs = (s / 2 + 15) / 16 * 16;
        ycbcr->y = mData;
        ycbcr->ystride = s;
        ycbcr->cstride = cs;
        // YV12 stores Cr before Cb: at 100 x 50, Cr starts at byte 5600 and Cb at 5600 + 64 * 25 =
        // 7200.
        ycbcr->cr = mData + s * evenH;
        ycbcr->cb = static_cast<uint8_t*>(ycbcr->cr) + cs * evenH / 2;
        ycbcr->chroma_step = 1;
    } else {
        uint8_t* chroma = mData + s * evenH;
        ycbcr->y = mData;
        ycbcr->ystride = ycbcr->cstride = s;
        const bool nv21 = format == HAL_PIXEL_FORMAT_YCRCB_420_SP;
        ycbcr->cb = nv21 ? chroma + 1 : chroma;
        ycbcr->cr = nv21 ? chroma : chroma + 1;
        ycbcr->chroma_step = 2;
    }
    return OK;
}

status_t GraphicBuffer::unlock() { return mInitCheck; }

}  // namespace android

namespace platform {

// The counter starts at 0, so the descriptor is not readable until signalFenceFd() adds to it.
int createFenceFd() { return eventfd(0, EFD_CLOEXEC); }

void signalFenceFd(int fd) {
#if defined(__SANITIZE_THREAD__)
    // Must precede the write, since a waiter may return from poll as soon as the counter changes.
    __tsan_release(&gFenceOrder);
#endif
    // An eventfd takes writes of 8 bytes, added to its counter.
    const uint64_t one = 1;
    while (write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
