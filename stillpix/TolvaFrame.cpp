// Holds one picture: its pixels, geometry, colour description and copies of its metadata blocks.
// set wraps a caller's buffer and allocate creates an owned one; both end in refreshImgb, which
// derives the plane records mPlov and mQemn from the frame's fields. mActiveImgb decides whether
// the geometry getters read those fields or one of the records, and mOwnsPixels decides whether
// releaseImgb frees the buffer. crop and convertColorFormat work on mPlov, so it must describe the
// picture before they run.
#define LOG_TAG "TolvaFrame"

#include "TolvaFrame.h"

#include <log/log.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tazo/tazo_csc.h"
#include "ultrahdr/ColorMath.h"

namespace android {
namespace {

// Rows [first, first + rows) of a picture whose planes after the first are 4:2:0 chroma.
PLOV_IMGB bandOf(const PLOV_IMGB& picture, int first, int rows) {
    // A shallow copy: the band points into the same pixels and owns nothing. Only the height of
    // plane 0 is changed; the other heights keep the value of the whole picture.
    PLOV_IMGB band = picture;
    band.h[0] = rows;
    for (int i = 0; i < kImgbMaxPlanes; ++i) {
        if (!band.a[i]) continue;
        // first must be even, or luma and chroma would start at different picture rows. With first
        // = 6 the luma address moves by 6 rows and each chroma address by 3.
        const size_t row = i == 0 ? static_cast<size_t>(first) : static_cast<size_t>(first / 2);
        band.a[i] = static_cast<uint8_t*>(band.a[i]) + row * static_cast<size_t>(band.s[i]);
    }
    return band;
}

// Pixel buffers of at least this size, which malloc maps afresh for each allocation instead of reusing freed heap,
// are placed on transparent huge pages where the system offers them on request: a 4000 x 3000 RGBA picture is
// otherwise first touched in twelve thousand page faults.
constexpr size_t kHugePageBytes = size_t{2} << 20;
// 32 MiB. A 4000 x 3000 RGBA picture takes 48,000,000 bytes and is above it; the same picture in
// 4:2:0 takes 18,000,000 and comes from plain malloc.
constexpr size_t kHugePageMinBytes = 16 * kHugePageBytes;
constexpr size_t kPageBytes = 4096;

// A block for pixels, released with free().
uint8_t* allocatePixels(size_t size) {
    if (size < kHugePageMinBytes) return static_cast<uint8_t*>(malloc(size));
    void* block = nullptr;
    // Aligned to the huge page size, because only a whole aligned 2 MiB range can be backed by one
    // huge page. The block may still be released with free(), as a malloc'ed one is.
    if (posix_memalign(&block, kHugePageBytes, size) != 0) return nullptr;
    // A hint: where it fails the block is simply on small pages.
    madvise(block, (size + kPageBytes - 1) / kPageBytes * kPageBytes, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(block);
}

// JPEG APP2 identifier of an embedded ICC profile, with its terminating zero.
constexpr char kIccApp2Identifier[] = "ICC_PROFILE";
constexpr int kIccApp2IdentifierSize = sizeof(kIccApp2Identifier);  // 12, zero included
// Identifier, chunk number and chunk count.
constexpr int kIccApp2HeaderSize = kIccApp2IdentifierSize + 2;
constexpr int kRgbaBytesPerPixel = 4;

// Accepts the whole enumerator range between the two ends, so the check depends on the order of
// the enum: a format added between them passes without further change.
bool isValidFormat(int32_t format) { return format >= TOLVA_COLOR_FORMAT_YUV420 && format <= TOLVA_COLOR_FORMAT_RGBA1010102; }

// Chroma size of a luma size, rounded up so that an odd last row or column keeps its chroma
// sample: 5 gives 3.
int32_t half(int32_t v) { return (v + 1) / 2; }

// Copies `size` bytes into a new malloc'ed block; null when there is nothing to copy or no memory.
uint8_t* copyBlock(const void* data, int size) {
    if (!data || size < 1) return nullptr;
    auto* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    if (block) memcpy(block, data, static_cast<size_t>(size));
    return block;
}

// The colour setters: stores value when it is at most maxValue, else logs "Can not support <what>(<value>)" and
// keeps the field.
template <typename Enum>
bool setIfSupported(Enum value, Enum maxValue, const char* what, Enum* field) {
    // Only the upper end is tested, so this relies on the supported enumerators being numbered
    // upwards to maxValue.
    if (value > maxValue) {
        ALOGE("Can not support %s(%d)", what, value);
        return false;
    }
    *field = value;
    return true;
}

// Takes both by reference so that pointer and size are reset together. free() accepts null, so
// calling it on an empty block is harmless.
void freeBlock(uint8_t*& block, int32_t& size) {
    free(block);
    block = nullptr;
    size = 0;
}

// Buffer size of an allocation in 64 bits; -1 when it does not fit an int32 or a dimension is negative.
int64_t allocationSize(TolvaColorFormat format, int width, int height, int stride, int elevation) {
    if (width < 0 || height < 0 || stride < 0 || elevation < 0) return -1;
    const int64_t s = stride;
    const int64_t e = elevation;
    int64_t size = 0;
    switch (format) {
        case TOLVA_COLOR_FORMAT_NV21:
        case TOLVA_COLOR_FORMAT_NV12:
        case TOLVA_COLOR_FORMAT_P010:
            // Two-plane layout: the interleaved chroma plane uses the full luma stride and half
            // the rows, rounded up. An elevation of 5 gives 5 + 3 = 8 rows of stride bytes.
            size = s * (e + (e + 1) / 2);
            break;
        case TOLVA_COLOR_FORMAT_RGBA8888:
        case TOLVA_COLOR_FORMAT_RGBA1010102:
            size = s * e;
            break;
        case TOLVA_COLOR_FORMAT_YUV420:
            // Two chroma planes, each half the stride and half the elevation, both rounded up.
            // Stride 5 and elevation 5 give 25 + 3 * 6 = 43 bytes. This must agree with the plane
            // addresses computed in refreshImgb, or the last plane would run past the buffer.
            size = s * e + ((e + 1) / 2) * ((s + 1) / 2 * 2);
            break;
        case TOLVA_COLOR_FORMAT_SCRGB:
            // Depends on width and height alone; stride and elevation play no part for this
            // format.
            size = static_cast<int64_t>(width) * height * kScRgbBytesPerPixel;
            break;
        default:
            return -1;
    }
    return size > INT_MAX ? -1 : size;
}

}  // namespace

// Starts as an empty frame that owns nothing, with Display P3, sRGB transfer and full range until
// a setter says otherwise.
TolvaFrame::TolvaFrame()
    : mActiveImgb(0), mPlov{}, mQemn{}, mExif(nullptr), mExifSize(0), mIcc(nullptr), mIccSize(0), mRegion(nullptr),
      mOwnsPixels(false), mWidth(0), mHeight(0), mStride(0), mElevation(0), mRotation(0),
      mColorFormat(TOLVA_COLOR_FORMAT_NONE), mColorGamut(TOLVA_COLOR_GAMUT_DISPLAY_P3),
      mColorTransfer(TOLVA_COLOR_TRANSFER_SRGB), mColorRange(TOLVA_COLOR_RANGE_FULL), mPixels(nullptr),
      mPixelsSize(0), mXmp(nullptr), mXmpSize(0), mQuality(0), mIsoMetadata(nullptr), mIsoMetadataSize(0) {
    mGainmapInfo = TolvaGainmapInfo();
}

TolvaFrame::~TolvaFrame() {
    release();
    mHeldFrame.clear();
}

// Rebuilds both plane records from the frame's fields and must run after those fields are stored.
// The records only point into mPixels. mActiveImgb is left alone, so this does not change which
// source the getters read.
void TolvaFrame::refreshImgb() {
    memset(&mPlov, 0, sizeof(mPlov));
    memset(&mQemn, 0, sizeof(mQemn));
    mPlov.range = mColorRange == TOLVA_COLOR_RANGE_FULL ? PLOV_RANGE_BT601_FULL : PLOV_RANGE_BT601_LIMITED;
    const int32_t w = mWidth, h = mHeight, s = mStride, e = mElevation;
    // The second plane starts after stride * elevation bytes, padding included, and not after the
    // visible rows. A null buffer gives null planes instead of an offset from null.
    uint8_t* const plane1 = mPixels ? mPixels + static_cast<size_t>(s) * e : nullptr;
    auto setPlane = [this](int i, int32_t pw, int32_t ph, int32_t ps, int32_t pe, void* addr) {
        mPlov.w[i] = pw;
        mPlov.h[i] = ph;
        mPlov.s[i] = ps;
        mPlov.e[i] = pe;
        mPlov.a[i] = addr;
    };
    mQemn.w = w;
    mQemn.h = h;
    switch (mColorFormat) {
        case TOLVA_COLOR_FORMAT_YUV420: {
            // With stride 8 and elevation 4 the first chroma plane starts at byte 32 and the
            // second at 32 + 2 * 4 = 40, and the picture ends at 48, which is what allocationSize
            // returns.
            uint8_t* const plane2 = plane1 ? plane1 + static_cast<size_t>(half(e)) * half(s) : nullptr;
            setPlane(0, w, h, s, e, mPixels);
            setPlane(1, half(w), half(h), half(s), half(e), plane1);
            setPlane(2, half(w), half(h), half(s), half(e), plane2);
            mPlov.cs = PLOV_CS_YUV420;
            mQemn.cs = QEMN_CS_YUV420;
            for (int i = 0; i < 3; ++i) {
                mQemn.s[i] = mPlov.s[i];
                mQemn.e[i] = mPlov.e[i];
                mQemn.a[i] = mPlov.a[i];
            }
            break;
        }
        case TOLVA_COLOR_FORMAT_NV21:
        case TOLVA_COLOR_FORMAT_NV12:
        case TOLVA_COLOR_FORMAT_P010:
            // A 10-bit frame does not keep the sRGB transfer: it becomes HLG here. As the
            // constructor sets sRGB, a new P010 frame comes out as HLG unless a lower-numbered
            // transfer was set before.
            if (mColorFormat == TOLVA_COLOR_FORMAT_P010 && mColorTransfer >= TOLVA_COLOR_TRANSFER_SRGB) {
                mColorTransfer = TOLVA_COLOR_TRANSFER_HLG;
            }
            setPlane(0, w, h, s, e, mPixels);
            // Width is halved but the stride is not, because each chroma position stores its two
            // samples side by side in one row.
            setPlane(1, half(w), half(h), s, half(e), plane1);
            mPlov.cs = mColorFormat == TOLVA_COLOR_FORMAT_NV21 ? PLOV_CS_NV21
                       : mColorFormat == TOLVA_COLOR_FORMAT_NV12 ? PLOV_CS_NV12
                                                                 : PLOV_CS_P010;
            mQemn.cs = mColorFormat == TOLVA_COLOR_FORMAT_NV21 ? QEMN_CS_NV21
                       : mColorFormat == TOLVA_COLOR_FORMAT_NV12 ? QEMN_CS_NV12
                                                                 : QEMN_CS_P010;
            mQemn.s[0] = s;
            mQemn.s[1] = s;
            mQemn.e[0] = e;
            mQemn.e[1] = half(e);
            mQemn.a[0] = mPixels;
            mQemn.a[1] = plane1;
            break;
        case TOLVA_COLOR_FORMAT_RGBA8888:
        case TOLVA_COLOR_FORMAT_RGBA1010102:
            // The same replacement of sRGB by HLG as for P010, again written to the frame's own
            // field and not just to a record.
            if (mColorFormat == TOLVA_COLOR_FORMAT_RGBA1010102 && mColorTransfer >= TOLVA_COLOR_TRANSFER_SRGB) {
                mColorTransfer = TOLVA_COLOR_TRANSFER_HLG;
            }
            setPlane(0, w, h, s, e, mPixels);
            mPlov.cs = mColorFormat == TOLVA_COLOR_FORMAT_RGBA8888 ? PLOV_CS_RGBA8888 : PLOV_CS_RGBA1010102;
            mQemn.cs = mColorFormat == TOLVA_COLOR_FORMAT_RGBA8888 ? QEMN_CS_RGBA8888 : QEMN_CS_RGBA1010102;
            mQemn.s[0] = s;
            mQemn.e[0] = e;
            break;
        default:
            // scRGB and unknown formats have no kit description.
            memset(&mQemn, 0, sizeof(mQemn));
            break;
    }
}

// Wraps pixels that stay the caller's: the frame does not free them, so they must outlive its use
// of them. The size is recorded as given and not compared with the geometry. Metadata blocks are
// kept.
bool TolvaFrame::set(TolvaColorFormat format, int width, int height, int stride, int elevation, int rotation,
                     void* pixels, int size) {
    mColorFormat = format;
    if (!isValidFormat(format)) {
        ALOGE("can not support color format(%d)", format);
        return false;
    }
    // Must come before the new pointer is stored: it frees mPixels when the frame owns it, and it
    // resets the size and the active record.
    releaseImgb();
    mWidth = width;
    mHeight = height;
    mStride = stride;
    mElevation = elevation;
    mRotation = rotation;
    mPixels = static_cast<uint8_t*>(pixels);
    mPixelsSize = size;
    mOwnsPixels = false;
    refreshImgb();
    return true;
}

// Allocates without padding: the stride is the width times the bytes per sample and the elevation
// is the height. A P010 picture 1920 wide gets a stride of 3840.
bool TolvaFrame::allocate(TolvaColorFormat format, int width, int height) {
    switch (format) {
        case TOLVA_COLOR_FORMAT_YUV420:
        case TOLVA_COLOR_FORMAT_RGBA8888:
        case TOLVA_COLOR_FORMAT_NV21:
        case TOLVA_COLOR_FORMAT_NV12:
        case TOLVA_COLOR_FORMAT_P010:
        case TOLVA_COLOR_FORMAT_RGBA1010102:
            break;
        default:
            ALOGE("can not support to allocate this color format(%d)", format);
            return false;
    }
    // Computed in 64 bits, since a large width can pass the int range: 600,000,000 RGBA pixels
    // would need 2,400,000,000 bytes per row.
    const int64_t stride = static_cast<int64_t>(getBpp(format)) * width;
    if (stride > INT_MAX) {
        ALOGE("can not allocate pixels with size(%d)", -1);
        return false;
    }
    return allocate(format, width, height, static_cast<int>(stride), height);
}

bool TolvaFrame::allocate(TolvaColorFormat format, int width, int height, int stride, int elevation) {
    mColorFormat = format;
    if (!isValidFormat(format)) {
        ALOGE("can not support color format(%d)", format);
        return false;
    }
    const int64_t size = allocationSize(format, width, height, stride, elevation);
    // The new buffer is obtained before the old one is released, so a failure leaves the old
    // pixels and dimensions in place. A size of 0 and the -1 of allocationSize both end as a
    // failure.
    uint8_t* pixels = size > 0 ? allocatePixels(static_cast<size_t>(size)) : nullptr;
    if (!pixels) {
        ALOGE("can not allocate pixels with size(%d)", static_cast<int>(size));
        return false;
    }
    releaseImgb();
    mWidth = width;
    mHeight = height;
    mStride = stride;
    mElevation = elevation;
    // A new buffer starts unrotated, so a caller that carries a rotation over has to set it after
    // allocating.
    mRotation = 0;
    mPixels = pixels;
    mPixelsSize = static_cast<int32_t>(size);
    mOwnsPixels = true;
    refreshImgb();
    return true;
}

// Bytes per sample of the first plane, used to derive a stride. Chroma is not counted, so the
// 4:2:0 formats with 8-bit samples give 1 and not 1.5. An unknown format gives -1.
int TolvaFrame::getBpp(TolvaColorFormat format) {
    switch (format) {
        case TOLVA_COLOR_FORMAT_YUV420:
        case TOLVA_COLOR_FORMAT_NV21:
        case TOLVA_COLOR_FORMAT_NV12:
            return 1;
        case TOLVA_COLOR_FORMAT_P010:
            return 2;
        case TOLVA_COLOR_FORMAT_RGBA8888:
        case TOLVA_COLOR_FORMAT_RGBA1010102:
            return 4;
        default:
            ALOGE("can not support to allocate this color format(%d)", format);
            return -1;
    }
}

// Works from mStride and mElevation and ignores the active record and mPixelsSize. A YUV420 frame
// with stride 1920 and elevation 1080 gives 3,110,400.
int TolvaFrame::getSize() const {
    switch (mColorFormat) {
        case TOLVA_COLOR_FORMAT_YUV420:
        case TOLVA_COLOR_FORMAT_NV21:
        case TOLVA_COLOR_FORMAT_NV12:
        case TOLVA_COLOR_FORMAT_P010:
            return mStride * mElevation * 3 / 2;
        case TOLVA_COLOR_FORMAT_RGBA8888:
        case TOLVA_COLOR_FORMAT_RGBA1010102:
            return mStride * mElevation;
        default:
            return 0;
    }
}

void TolvaFrame::setPixels(void* pixels, int size) {
    mPixels = static_cast<uint8_t*>(pixels);
    mPixelsSize = size;
}

// This getter and the four after it choose their source the same way: the record named by
// mActiveImgb, or the frame's own fields when it is 0. A change to the choice has to be made in
// all five, or the size and address would come from different descriptions.
int TolvaFrame::getWidth() const {
    return mActiveImgb == ALLOC_TYPE_PLOV ? mPlov.w[0] : mActiveImgb == ALLOC_TYPE_QEMN ? mQemn.w : mWidth;
}

int TolvaFrame::getHeight() const {
    return mActiveImgb == ALLOC_TYPE_PLOV ? mPlov.h[0] : mActiveImgb == ALLOC_TYPE_QEMN ? mQemn.h : mHeight;
}

int TolvaFrame::getStride() const {
    return mActiveImgb == ALLOC_TYPE_PLOV ? mPlov.s[0] : mActiveImgb == ALLOC_TYPE_QEMN ? mQemn.s[0] : mStride;
}

int TolvaFrame::getElevation() const {
    return mActiveImgb == ALLOC_TYPE_PLOV ? mPlov.e[0] : mActiveImgb == ALLOC_TYPE_QEMN ? mQemn.e[0] : mElevation;
}

void* TolvaFrame::getPixels() const {
    return mActiveImgb == ALLOC_TYPE_PLOV ? mPlov.a[0] : mActiveImgb == ALLOC_TYPE_QEMN ? mQemn.a[0] : mPixels;
}

// Copies a whole record, so record must point to a complete structure of the kind that type names.
// Addresses in it are taken over without ownership. The active source stays as it was, and a null
// record changes nothing.
void TolvaFrame::setImgb(AllocType type, const void* record) {
    if (type == ALLOC_TYPE_PLOV) {
        if (record) memcpy(&mPlov, record, sizeof(mPlov));
    } else if (type == ALLOC_TYPE_QEMN) {
        if (record) memcpy(&mQemn, record, sizeof(mQemn));
    } else {
        ALOGW("Unknown allocation type(%d)", type);
    }
}

// Lays planes over the caller's buffer and allocates nothing, despite its name. The colour format
// must be set beforehand because it selects the layout. The result lives in mPlov, which becomes
// the active record, so the getters report it while mWidth and the related fields stay unchanged.
bool TolvaFrame::allocImgbWithExternalBuffer(AllocType type, int width, int height, void* buffer) {
    if (type == ALLOC_TYPE_QEMN) {
        ALOGE("Do not implement this function(%d), (%s:%d)", type, __func__, __LINE__);
        return false;
    }
    if (type != ALLOC_TYPE_PLOV) {
        ALOGE("Unknown allocation type(%d)", type);
        return false;
    }
    if (mColorFormat != TOLVA_COLOR_FORMAT_YUV420 && mColorFormat != TOLVA_COLOR_FORMAT_RGBA8888) {
        ALOGE("Can not support cs (%d)", mColorFormat);
        return false;
    }
    auto* base = static_cast<uint8_t*>(buffer);
    if (mColorFormat == TOLVA_COLOR_FORMAT_YUV420) {
        const int32_t cw = half(width), ch = half(height);
        const int32_t widths[3] = {width, cw, cw};
        const int32_t heights[3] = {height, ch, ch};
        uint8_t* addr = base;
        for (int i = 0; i < 3; ++i) {
            mPlov.w[i] = widths[i];
            mPlov.h[i] = heights[i];
            mPlov.s[i] = widths[i];
            mPlov.e[i] = heights[i];
            mPlov.a[i] = addr;
            // Planes follow each other without padding. A 5 x 3 picture has 15 luma bytes and 3 x
            // 2 chroma planes, which start at 15 and 21, and ends at 27. A null buffer leaves all
            // addresses null.
            if (addr) addr += static_cast<size_t>(widths[i]) * heights[i];
        }
        mPlov.cs = PLOV_CS_YUV420;
        mPixelsSize = width * height + 2 * cw * ch;
    } else {
        mPlov.w[0] = width;
        mPlov.h[0] = height;
        mPlov.s[0] = kRgbaBytesPerPixel * width;
        mPlov.e[0] = height;
        mPlov.a[0] = base;
        mPlov.cs = PLOV_CS_RGBA8888;
        mPixelsSize = kRgbaBytesPerPixel * width * height;
    }
    mOwnsPixels = false;
    mActiveImgb = ALLOC_TYPE_PLOV;
    return true;
}

// Frees the pixels if the frame owns them and goes back to the frame's own fields as the active
// source. For a borrowed buffer the pointer and the records are left as they are, and only the
// size and the active source are reset.
void TolvaFrame::releaseImgb() {
    if (mOwnsPixels) {
        if (mActiveImgb == ALLOC_TYPE_PLOV) {
            memset(&mPlov, 0, sizeof(mPlov));
        } else if (mActiveImgb == ALLOC_TYPE_QEMN) {
            memset(&mQemn, 0, sizeof(mQemn));
        } else {
            // Both records describe the frame's own buffer.
            memset(&mPlov, 0, sizeof(mPlov));
            memset(&mQemn, 0, sizeof(mQemn));
        }
        free(mPixels);
        // Clearing the pointer and the flag lets the destructor run after an explicit release
        // without freeing the block twice.
        mPixels = nullptr;
        mOwnsPixels = false;
    }
    mPixelsSize = 0;
    mActiveImgb = 0;
}

// Drops metadata as well as pixels. set and allocate call releaseImgb instead, so Exif, ICC, XMP
// and ISO blocks survive a change of buffer.
void TolvaFrame::release() {
    freeBlock(mExif, mExifSize);
    freeBlock(mIcc, mIccSize);
    freeBlock(mXmp, mXmpSize);
    freeBlock(mIsoMetadata, mIsoMetadataSize);
    releaseImgb();
}

// Changes the field without rebuilding the plane records. allocImgbWithExternalBuffer reads it
// afterwards to choose a layout.
bool TolvaFrame::setColorFormat(TolvaColorFormat format) {
    mColorFormat = format;
    if (!isValidFormat(format)) {
        ALOGE("can not support color format(%d)", format);
        return false;
    }
    return true;
}

bool TolvaFrame::setColorGamut(TolvaColorGamut gamut) {
    return setIfSupported(gamut, TOLVA_COLOR_GAMUT_BT2100, "color gamut", &mColorGamut);
}

bool TolvaFrame::setColorTransfer(TolvaColorTransfer transfer) {
    return setIfSupported(transfer, TOLVA_COLOR_TRANSFER_SRGB, "color transfer", &mColorTransfer);
}

bool TolvaFrame::setColorRange(TolvaColorRange range) {
    return setIfSupported(range, TOLVA_COLOR_RANGE_FULL, "color range", &mColorRange);
}

bool TolvaFrame::is10BitColorFormat() const {
    return mColorFormat == TOLVA_COLOR_FORMAT_P010 || mColorFormat == TOLVA_COLOR_FORMAT_RGBA1010102;
}

// Null or empty data clears the stored block, unlike the other metadata setters, which then keep
// what they have. The old block is freed before the copy, so data must not point into it.
void TolvaFrame::setExif(const void* data, int size) {
    freeBlock(mExif, mExifSize);
    mExif = copyBlock(data, size);
    if (mExif) mExifSize = size;
}

// Stores the bare profile, removing a leading APP2 header if there is one. The chunk number and
// count in that header are skipped unread.
void TolvaFrame::setIcc(const void* data, int size) {
    if (!data || size < 1) return;
    auto* bytes = static_cast<const uint8_t*>(data);
    int skip = 0;
    // The size is tested first so that the comparison does not read past a short input.
    if (size >= kIccApp2IdentifierSize && memcmp(bytes, kIccApp2Identifier, kIccApp2IdentifierSize) == 0) {
        // The header takes 14 bytes: 12 for the identifier and 2 for the chunk fields. With it
        // present, 14 bytes are refused and 15 leave a profile of 1 byte.
        if (size <= kIccApp2HeaderSize) {
            // An APP2 header with no profile behind it.
            ALOGE("invalid icc profile size(%d)", size);
            return;
        }
        skip = kIccApp2HeaderSize;
        ALOGD("skip icc profile header(%d)", skip);
    }
    // Reached only with usable input, so a refused header leaves the earlier profile in place.
    freeBlock(mIcc, mIccSize);
    mIcc = copyBlock(bytes + skip, size - skip);
    if (!mIcc) {
        ALOGE("failed to set icc data(OOM)");
        return;
    }
    mIccSize = size - skip;
}

void TolvaFrame::setXmp(const void* data, int size) {
    if (!data || size < 1) return;
    freeBlock(mXmp, mXmpSize);
    mXmp = copyBlock(data, size);
    if (!mXmp) {
        ALOGE("failed to set xmp data(OOM)");
        return;
    }
    mXmpSize = size;
}

void TolvaFrame::setISOGainmapMetadata(const void* data, int size) {
    if (!data || size <= 0) return;
    freeBlock(mIsoMetadata, mIsoMetadataSize);
    mIsoMetadata = copyBlock(data, size);
    if (mIsoMetadata) mIsoMetadataSize = size;
}

// Copies the part of source covered by mRegion into this frame, whose mPlov must already describe
// a picture of the same format with room for the region. The region may reach beyond the source:
// the overlap is copied to its matching position and the rest of the destination is left
// untouched.
bool TolvaFrame::crop(const sp<TolvaFrame>& source) {
    if (!mRegion) {
        ALOGE("Do not exist region information");
        return false;
    }
    if (!source) return false;
    const PLOV_IMGB& src = source->mPlov;
    const int32_t x = mRegion->left, y = mRegion->top, w = mRegion->width, h = mRegion->height;
    const int32_t W = src.w[0], H = src.h[0];
    const int32_t sx = std::max(x, 0), sy = std::max(y, 0);
    // A negative origin becomes an offset in the destination. For x = -10, w = 100 and a source 80
    // wide, reading starts at 0, writing starts at 10, and cw is first 90 and then limited to 80.
    const int32_t dx = x < 0 ? -x : 0, dy = y < 0 ? -y : 0;
    int32_t cw = x > 0 ? w : w + x;
    if (x + w > W) cw = W - sx;
    int32_t ch = y > 0 ? h : h + y;
    if (y + h > H) ch = H - sy;
    if (dx + cw > w) {
        ALOGW("Width should be the smaller than (%d + %d : %d)", dx, cw, w);
        cw = w - dx;
    }
    if (dy + ch > h) {
        ALOGW("Height should be the smaller than (%d + %d : %d)", dy, ch, h);
        ch = h - dy;
    }
    ALOGI("src[x:y(%d:%d),w:h(%d:%d),cs(%d)] dst[x:y(%d:%d),w:h(%d:%d),cs(%d)", sx, sy, W, H, src.cs, dx, dy, cw, ch,
          mPlov.cs);
    // A region wholly outside the source leaves nothing to copy.
    cw = std::max(cw, 0);
    ch = std::max(ch, 0);

    auto copyRows = [](const PLOV_IMGB& s, PLOV_IMGB& d, int plane, int32_t srcX, int32_t srcY, int32_t dstX,
                       int32_t dstY, int32_t bytes, int32_t rows, int32_t bytesPerPixel) {
        if (bytes <= 0 || rows <= 0 || !s.a[plane] || !d.a[plane]) return;
        const auto* from = static_cast<const uint8_t*>(s.a[plane]) + static_cast<size_t>(srcY) * s.s[plane] +
                           static_cast<size_t>(srcX) * bytesPerPixel;
        auto* to = static_cast<uint8_t*>(d.a[plane]) + static_cast<size_t>(dstY) * d.s[plane] +
                   static_cast<size_t>(dstX) * bytesPerPixel;
        // Copied row by row because the two pictures may have different strides, and so that
        // destination padding is not overwritten.
        for (int32_t r = 0; r < rows; ++r) {
            memcpy(to, from, static_cast<size_t>(bytes));
            from += s.s[plane];
            to += d.s[plane];
        }
    };

    if (src.cs >= PLOV_CS_RGBA8888 && src.cs <= PLOV_CS_ABGR8888) {
        copyRows(src, mPlov, 0, sx, sy, dx, dy, cw * kRgbaBytesPerPixel, ch, kRgbaBytesPerPixel);
        return true;
    }
    if (src.cs == PLOV_CS_YUV420) {
        copyRows(src, mPlov, 0, sx, sy, dx, dy, cw, ch, 1);
        // Chroma positions round down; the sizes cover the luma rectangle and stay inside both chroma planes.
        for (int plane = 1; plane <= 2; ++plane) {
            // For dx = 3 and cw = 5, luma columns 3 to 7 need chroma columns 1 to 3: half(8) - 1 =
            // 3 bytes. The other two terms stop at the end of the destination and source rows.
            const int32_t bytes = std::min({half(dx + cw) - dx / 2, mPlov.w[plane] - dx / 2, src.w[plane] - sx / 2});
            const int32_t rows = std::min({half(dy + ch) - dy / 2, mPlov.h[plane] - dy / 2, src.h[plane] - sy / 2});
            // Rounding can yield a chroma sample for an empty luma rectangle: with dx = 1 and cw =
            // 0 the first term is half(1) - 0 = 1. Hence the test on the luma size.
            if (cw > 0 && ch > 0) copyRows(src, mPlov, plane, sx / 2, sy / 2, dx / 2, dy / 2, bytes, rows, 1);
        }
        return true;
    }
    ALOGE("Do not support color format(%d)", src.cs);
    return false;
}

// Returns a new frame, or null on an unsupported pair, failed allocation or failed conversion.
// Rotation, Exif and ICC are carried over; XMP and ISO gain map metadata are not.
sp<TolvaFrame> TolvaFrame::convertColorFormat(TolvaColorFormat target) {
    if (mColorFormat != TOLVA_COLOR_FORMAT_YUV420 || target != TOLVA_COLOR_FORMAT_RGBA8888) {
        ALOGE("Can not support color format(%d->%d)", mColorFormat, target);
        return nullptr;
    }
    sp<TolvaFrame> out = new TolvaFrame();
    if (!out->allocate(TOLVA_COLOR_FORMAT_RGBA8888, getWidth(), getHeight())) return nullptr;
    out->setColorTransfer(mColorTransfer);
    out->setColorGamut(mColorGamut);
    out->setColorRange(mColorRange);
    const int32_t range = mColorRange == TOLVA_COLOR_RANGE_FULL ? PLOV_RANGE_BT601_FULL : PLOV_RANGE_BT601_LIMITED;
    // setColorRange changes only the field, so the record may still hold an older range. Both
    // records get the current one before bands are copied from them.
    mPlov.range = range;
    out->mPlov.range = range;
    // Bands of whole chroma rows are converted in parallel.
    std::atomic<bool> failed{false};
    // The step of 2 keeps each band starting on an even row, as bandOf needs. Every band has its
    // own record copies and writes its own output rows, so the pixels need no lock.
    ultrahdr::parallelRows(getHeight(), 2, [&](int first, int end) {
        PLOV_IMGB from = bandOf(mPlov, first, end - first);
        PLOV_IMGB to = bandOf(out->mPlov, first, end - first);
        if (tazo_csc(&from, &to) != 0) failed = true;
    });
    if (failed) {
        ALOGE("Can not convert color format(%d->%d)", mColorFormat, target);
        return nullptr;
    }
    // Has to follow allocate, which resets the rotation to 0.
    out->setRotation(mRotation);
    // The setters copy the blocks, so the two frames can be released independently.
    out->setExif(mExif, mExifSize);
    out->setIcc(mIcc, mIccSize);
    return out;
}

}  // namespace android
