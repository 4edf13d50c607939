/*
 * Helpers for decoders that fill bitmaps or frames: they check the target, choose a sample size,
 * route RGBA output through a color conversion and load a file into memory. They share no state
 * and report failure through their return value, so a decoder can call the ones it needs in any
 * order, except that bitmapSampleSize divides by the sides and wants a view that readBitmap
 * accepted.
 */
#include "decoder/DecoderSupport.h"

#include <android/graphics/bitmap.h>
#include <log/log.h>
#include <nuvra/NuvraBufferCodec.h>
#include <platform/RegularFile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "tazo/tazo_csc.h"

namespace android {
namespace decoder {
namespace {
constexpr uint32_t kRgbaBytes = 4;
}

int vendorCodeOf(TolvaColorFormat format) {
    switch (format) {
        case TOLVA_COLOR_FORMAT_YUV420: return WZ_COLOR_I420;
        case TOLVA_COLOR_FORMAT_RGBA8888: return WZ_COLOR_RGBA8888;
        case TOLVA_COLOR_FORMAT_NV21: return WZ_COLOR_NV21;
        case TOLVA_COLOR_FORMAT_NV12: return WZ_COLOR_NV12;
        default: return 0;
    }
}

// The view borrows the bitmap's pixels and is written only on success.
bool readBitmap(const graphics::Bitmap* bitmap, BitmapView* view, const char* logTag) {
    if (bitmap == nullptr || bitmap->handle == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "invalid bitmap");
        return false;
    }
    const AndroidBitmapInfo info = ABitmap_getInfo(bitmap->handle);
    auto* pixels = static_cast<uint8_t*>(ABitmap_getPixels(bitmap->handle));
    // Rows must be packed, because the view carries no stride. The product is taken in 64 bits so
    // that a huge width can not wrap to a matching value.
    if (pixels == nullptr || info.width == 0 || info.height == 0 || info.width > uint32_t(INT32_MAX) ||
        info.height > uint32_t(INT32_MAX) || uint64_t(info.stride) != uint64_t(info.width) * kRgbaBytes) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "invalid bitmap(%ux%u:%u)", info.width, info.height,
                            info.stride);
        return false;
    }
    *view = BitmapView{info.width, info.height, pixels};
    return true;
}

int bitmapSampleSize(int width, int height, const BitmapView& bitmap, int sampleSize, const char* logTag) {
    // The requested size is kept only if it equals both ratios, otherwise the width ratio is used.
    // A 4000x3000 picture for a 1000x750 bitmap with sampleSize 2 gives 4; a bitmap wider than the
    // picture gives 0 and is refused.
    const int64_t byWidth = int64_t(width) / bitmap.width, byHeight = int64_t(height) / bitmap.height;
    int64_t s = sampleSize;
    if (s != byWidth || s != byHeight) s = byWidth;
    // Both sides of the sampled picture must fit the bitmap.
    if (s <= 0 || width / s > int64_t(bitmap.width) || height / s > int64_t(bitmap.height)) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "bitmap(%ux%u) can not hold picture(%dx%d) at sampleSize(%d)",
                            bitmap.width, bitmap.height, width, height, int(s));
        return 0;
    }
    return int(s);
}

void logClampedRegion(const TolvaRegion& region, int width, int height, const char* logTag) {
    // Left and top are raised to 0 and the far edges cut to the picture, with sums in 64 bits so
    // that large regions do not overflow.
    __android_log_print(ANDROID_LOG_INFO, logTag, "l(%d), t(%d), r(%d), b(%d)", std::max(region.left, 0),
                        std::max(region.top, 0), int(std::min<int64_t>(int64_t(region.left) + region.width, width)),
                        int(std::min<int64_t>(int64_t(region.top) + region.height, height)));
}

bool decodeRgbaIntoFrame(const sp<TolvaFrame>& frame, const std::function<bool(uint8_t* rgba)>& decode,
                         const char* logTag) {
    // An RGBA frame is decoded in place; other formats go through a temporary RGBA frame of the
    // same size.
    if (frame->getColorFormat() == TOLVA_COLOR_FORMAT_RGBA8888) {
        return decode(static_cast<uint8_t*>(frame->getPixels()));
    }
    sp<TolvaFrame> rgba = new (std::nothrow) TolvaFrame();
    if (rgba == nullptr || !rgba->allocate(TOLVA_COLOR_FORMAT_RGBA8888, frame->getWidth(), frame->getHeight())) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "failed to allocate output image memory");
        return false;
    }
    if (!decode(static_cast<uint8_t*>(rgba->getPixels()))) return false;
    // Both ranges are set before the conversion reads them, and the frame keeps the full-range
    // mark afterwards.
    rgba->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
    frame->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
    if (tazo_csc(rgba->getPlovImgb(), frame->getPlovImgb()) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "failed colorspace conversion");
        return false;
    }
    return true;
}

// The result names the step that failed. On kOk the caller owns data and must release it with
// free.
FileStep readWholeFile(const char* path, WholeFile* file) {
    *file = WholeFile{};
    const int fd = platform::openRegularFile(path);
    if (fd < 0) {
        file->error = errno;
        return FileStep::kOpen;
    }
    // Closes the descriptor on each return below; error is stored before that, as close may change
    // errno.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || lseek(fd, 0, SEEK_SET) < 0) {
        file->error = errno;
        return FileStep::kSeek;
    }
    file->fileSize = end;
    // Empty files are refused, and the upper limit lets the length fit the 32-bit size. fileSize
    // is already set, so the caller can report it.
    if (end == 0 || end > off_t(INT_MAX)) return FileStep::kSize;
    auto* buffer = static_cast<uint8_t*>(malloc(size_t(end)));
    if (buffer == nullptr) return FileStep::kAllocate;
    size_t done = 0;
    while (done < size_t(end)) {
        const ssize_t got = read(fd, buffer + done, size_t(end) - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes before the expected end mean the file became shorter; this is reported as
        // kRead with error 0.
        if (got <= 0) {
            file->error = got < 0 ? errno : 0;
            free(buffer);
            return FileStep::kRead;
        }
        done += size_t(got);
    }
    file->data = buffer;
    file->size = int32_t(end);
    return FileStep::kOk;
}

}  // namespace decoder
}  // namespace android
