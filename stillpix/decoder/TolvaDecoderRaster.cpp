/*
 * Decodes DNG, PNG and TIFF images with one shared class, where a constant RasterFormat record
 * selects the parser, the decoder, ICC handling and log texts. An init parses the header and
 * accepts the input only if the detected format is the expected one. A preferred colour format
 * must then be set before decoding. Whole pictures go through decodeInto, and regions go through a
 * cached region decoder, with the output in a new frame or in a caller's bitmap. Only the primary
 * picture is ever decoded.
 */
#include "TolvaDecoderRaster.h"

#include <log/log.h>
#include <nuvra/NuvraBufferCodec.h>

#include <cstdlib>
#include <new>

#include "decoder/DecoderSupport.h"

namespace android {
namespace decoder {

// What differs between the three decoders.
struct RasterFormat {
    // The Android log tag, which lets the shared code report under the name of the concrete
    // decoder.
    const char* tag;
    bool dng;                      // parse with WzParserImageCodec, decode with WzDecodeDNGByteArray
    int parseCode;                 // the parser's code of the format
    const char* wrongFormat;       // with %d for the code where the class logs it
    bool icc;                      // the cover's ICC profile is read and attached
    // A printf format: the DNG text takes two numbers and the others take one, and decodeInto
    // passes arguments to match. The two texts below are printed as plain strings.
    const char* decodeFailure;
    const char* newInstanceFailure;
    const char* regionFailure;
};

namespace {
constexpr int kDngParserCode = 7;
const RasterFormat kDng{"TolvaDecoderDng", true, kDngParserCode, "image is not a DNG format", false,
                        "can not decode Dng(%d), err(%d)", "can not make Dng newInstance", "can not decode Dng"};
const RasterFormat kPng{"TolvaDecoderPng", false, NUVRA_BUFFER_PNG, "image is not a PNG format", true,
                        "can not decode png(%d)", "can not make png newInstance", "can not decode png"};
const RasterFormat kTiff{"TolvaDecoderTiff", false, NUVRA_BUFFER_TIFF, "image is not a tiff format (%d)", true,
                         "can not decode tiff(%d)", "can not make tiff newInstance", "can not decode tiff"};
}  // namespace
}  // namespace decoder

// These macros read mFormat, so they work only inside members. That is why regionDecode, a free
// function, leaves logging to its callers.
#define RLOGE(...) __android_log_print(ANDROID_LOG_ERROR, mFormat.tag, __VA_ARGS__)
#define RLOGI(...) __android_log_print(ANDROID_LOG_INFO, mFormat.tag, __VA_ARGS__)

// The subclasses differ only in the record they hand to the base class.
TolvaDecoderDng::TolvaDecoderDng() : TolvaDecoderRaster(decoder::kDng) {}
TolvaDecoderPng::TolvaDecoderPng() : TolvaDecoderRaster(decoder::kPng) {}
TolvaDecoderTiff::TolvaDecoderTiff() : TolvaDecoderRaster(decoder::kTiff) {}

TolvaDecoderRaster::TolvaDecoderRaster(const decoder::RasterFormat& format)
    : mFormat(format), mVendorCode(0), mRegionDecoder(nullptr), mIcc(nullptr) {
    mInfo.clear();
}

TolvaDecoderRaster::~TolvaDecoderRaster() { deinit(); }

// Input loaded from a path is released, while a caller's buffer is not. The region decoder is
// handled outside the test because it has its own null check.
void TolvaDecoderRaster::deinit() {
    if (mInitialized) {
        mInitialized = false;
        if (mInputKind == INPUT_FILE) releaseInput();
        free(mIcc);
        mIcc = nullptr;
        // This was a copy of the mIcc pointer just freed, so it must not outlive it. The cover
        // size stays until the next parse overwrites it.
        mInfo.cover.icc = nullptr;
        mInfo.cover.iccSize = 0;
        mInfo.thumbnail.icc = nullptr;
        mInfo.thumbnail.iccSize = 0;
    }
    if (mRegionDecoder != nullptr) recycle(mRegionDecoder);
    mRegionDecoder = nullptr;
}

bool TolvaDecoderRaster::init(const unsigned char* data, int size) {
    // Parsing is passed as a callback, so buffers and files go through the same format check.
    return adoptData(data, size, mFormat.tag, [this] { return internalParseInfo(); });
}

bool TolvaDecoderRaster::init(const char* path) {
    // A second path frees the first file and what was parsed from it.
    deinit();
    if (!TolvaDecoder::init(path)) return false;
    if (!internalParseInfo()) {
        // deinit would skip the input while mInitialized is false, so it is released here.
        releaseInput();
        return false;
    }
    mPath = path;
    // Tells deinit that the input came from a path and has to be released.
    mInputKind = INPUT_FILE;
    mInitialized = true;
    return true;
}

// Reads the size and checks the format. A code of 0 means the data could not be parsed; any other
// unexpected code is a different format, such as a PNG given to the TIFF decoder, and is refused
// too.
bool TolvaDecoderRaster::internalParseInfo() {
    int width = 0, height = 0;
    const int code = mFormat.dng ? WzParserImageCodec(mData, mDataSize, &width, &height)
                                 : NuvraGetImageInfoFromBuffer(mData, 0, mDataSize, &width, &height);
    if (code == 0) {
        RLOGE("Can not parse information to buffer");
        return false;
    }
    if (code != mFormat.parseCode) {
        // Only the TIFF text prints the code; printf-style calls ignore surplus arguments.
        RLOGE(mFormat.wrongFormat, code);
        return false;
    }
    if (mFormat.icc) {
        int iccSize = 0;
        // Frees the profile of an earlier parse before the pointer is replaced.
        free(mIcc);
        mIcc = WzGetICCProfile(mData, mDataSize, &iccSize);
        mInfo.cover.icc = mIcc;
        // Size 0 stands for no usable profile, and internalProc then attaches none.
        mInfo.cover.iccSize = mIcc != nullptr && iccSize > 0 ? iccSize : 0;
    }
    mInfo.cover.width = width;
    mInfo.cover.height = height;
    if (mFormat.dng) {
        RLOGE("image format is %d", code);
        RLOGI("cover(%dx%d)", width, height);
    } else {
        RLOGI("cover(%dx%d:%d)", width, height, mInfo.cover.iccSize);
    }
    return true;
}

bool TolvaDecoderRaster::setPreferredOutputColorFormat(TolvaColorFormat format) {
    const int code = decoder::vendorCodeOf(format);
    // An unsupported format changes nothing, so the frame format and the vendor code always stay a
    // matching pair.
    if (code == 0) return false;
    mPreferredFormat = format;
    mVendorCode = code;
    return true;
}

// Prepares a frame without pixel memory. PNG and TIFF refuse modes other than primary right here,
// while for DNG the mode is left for the callers to test.
sp<TolvaFrame> TolvaDecoderRaster::internalProc(TolvaDecodeMode mode) {
    sp<TolvaFrame> frame = new (std::nothrow) TolvaFrame();
    if (frame == nullptr) return nullptr;
    if (!mFormat.dng) {
        if (mode != TOLVA_DECODE_MODE_PRIMARY) return nullptr;
        if (mInfo.cover.icc != nullptr && mInfo.cover.iccSize > 0) {
            RLOGI("exist icc data(%d) in cover", mInfo.cover.iccSize);
            frame->setIcc(mInfo.cover.icc, mInfo.cover.iccSize);
        }
    }
    if (!frame->setColorFormat(mPreferredFormat)) {
        RLOGE("Can not support this color format(%d)", mPreferredFormat);
        return nullptr;
    }
    return frame;
}

// The single place where whole pictures are decoded. Only the DNG call receives capacity; the
// other decoder is not told the buffer size, so the caller must choose a sampleSize whose output
// fits.
bool TolvaDecoderRaster::decodeInto(uint8_t* pixels, int capacity, int sampleSize, int colorCode) {
    if (mFormat.dng) {
        WzDecodeOptions options{};
        options.sampleSize = sampleSize;
        const int result = WzDecodeDNGByteArray(mData, mDataSize, pixels, capacity, colorCode, &options);
        // The DNG decoder counts zero and negative results as failure, whereas the call below
        // signals failure with 0 alone.
        if (result <= 0) {
            RLOGE(mFormat.decodeFailure, 0, result);
            return false;
        }
        return true;
    }
    if (NuvraDecodeBuffer(mData, pixels, mDataSize, colorCode, sampleSize) == 0) {
        RLOGE(mFormat.decodeFailure, 0);
        return false;
    }
    return true;
}

bool TolvaDecoderRaster::internalDecode(TolvaDecodeMode mode, const sp<TolvaFrame>& frame, int sampleSize) {
    if (mode != TOLVA_DECODE_MODE_PRIMARY) {
        RLOGE("unsupported mode(%d)", mode);
        return false;
    }
    if (frame == nullptr || frame->getPixels() == nullptr ||
        !decodeInto(static_cast<uint8_t*>(frame->getPixels()), frame->getPixelsSize(), sampleSize, mVendorCode)) {
        return false;
    }
    const PLOV_IMGB* imgb = frame->getPlovImgb();
    RLOGI("output img, WxH(%dx%d), cs(%d)", imgb->w[0], imgb->h[0], imgb->cs);
    return true;
}

sp<TolvaFrame> TolvaDecoderRaster::process(TolvaDecodeMode mode) {
    if (!mInitialized) return nullptr;
    sp<TolvaFrame> frame = internalProc(mode);
    // Needed for DNG, whose frame comes back from internalProc in any mode.
    if (frame == nullptr || mode != TOLVA_DECODE_MODE_PRIMARY) return nullptr;
    if (!frame->allocate(mPreferredFormat, mInfo.cover.width, mInfo.cover.height)) {
        RLOGE("failed to allocate imgb memory");
        return nullptr;
    }
    return internalDecode(mode, frame, 1) ? frame : nullptr;
}

// Common start of both bitmap paths. It fills view for the caller and returns a frame laid over
// the bitmap's pixels, so no separate image memory is allocated. The failure text is a parameter
// because the two callers log different messages.
sp<TolvaFrame> TolvaDecoderRaster::frameOverBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap,
                                                   decoder::BitmapView* view, const char* allocFailure) {
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr) return nullptr;
    if (mode != TOLVA_DECODE_MODE_PRIMARY) {
        RLOGE("Can not support mode(%d)", mode);
        return nullptr;
    }
    if (!decoder::readBitmap(bitmap, view, mFormat.tag) ||
        !frame->allocImgbWithExternalBuffer(TolvaFrame::ALLOC_TYPE_PLOV, int(view->width), int(view->height),
                                            view->pixels)) {
        RLOGE("%s", allocFailure);
        return nullptr;
    }
    return frame;
}

bool TolvaDecoderRaster::processToBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, int sampleSize, bool) {
    if (mode == TOLVA_DECODE_MODE_EXIF || mode == TOLVA_DECODE_MODE_THUMBNAIL) {
        RLOGE("Can not support mode(%d)", mode);
        return false;
    }
    if (!mInitialized) return false;
    decoder::BitmapView view;
    sp<TolvaFrame> frame = frameOverBitmap(mode, bitmap, &view, "failed to allocate imgb memory - QEMN_CS_RGBA8888");
    if (frame == nullptr) return false;
    // Settles the scale from the cover and bitmap sizes; 0 means that no decode should take place.
    const int s = decoder::bitmapSampleSize(mInfo.cover.width, mInfo.cover.height, view, sampleSize, mFormat.tag);
    if (s == 0) return false;
    // Four bytes per pixel, computed in 64 bits. A 30000x20000 bitmap gives 2400000000, more than
    // an int can hold, so the value is capped at INT32_MAX before the narrowing cast.
    const int64_t capacity = int64_t(view.width) * view.height * 4;
    if (!decodeInto(view.pixels, int(std::min<int64_t>(capacity, INT32_MAX)), s, mVendorCode)) return false;
    const PLOV_IMGB* imgb = frame->getPlovImgb();
    RLOGI("output img, WxH(%dx%d), cs(%d)", imgb->w[0], imgb->h[0], imgb->cs);
    return true;
}

// Created on the first region request and reused until deinit, which spares later regions the
// setup. A failure leaves the member null, so the next request tries again.
void* TolvaDecoderRaster::regionDecoder() {
    if (mRegionDecoder == nullptr) {
        const WzDecodeOptions none{};
        mRegionDecoder = newInstanceByteArray(mData, mDataSize, &none);
        if (mRegionDecoder == nullptr) RLOGE("%s", mFormat.newInstanceFailure);
    }
    return mRegionDecoder;
}

namespace {
// Turns position and size into the edge pairs the decoder expects: top 50 with height 100 becomes
// 50 and 150. Edges beyond the int range are refused. Output is RGBA8888 regardless of the
// preferred format.
bool regionDecode(void* handle, uint8_t* pixels, int width, int height, const TolvaRegion& region, int sampleSize) {
    const int64_t right = int64_t(region.left) + region.width, bottom = int64_t(region.top) + region.height;
    if (right > INT32_MAX || bottom > INT32_MAX) return false;
    WzDecodeOptions options{};
    options.sampleSize = sampleSize;
    options.colorCode = WZ_COLOR_RGBA8888;
    return decodeRegion2(handle, pixels, width, height, WzPackPair(region.left, int32_t(right)),
                         WzPackPair(region.top, int32_t(bottom)), &options) != 0;
}
}  // namespace

sp<TolvaFrame> TolvaDecoderRaster::processRegion(TolvaDecodeMode mode, const TolvaRegion* region) {
    if (!mInitialized || region == nullptr) return nullptr;
    RLOGI("start(%d:%d), wxh(%dx%d)", region->left, region->top, region->width, region->height);
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr || mode == TOLVA_DECODE_MODE_EXIF) return frame;
    const TolvaPictureInfo& bounds = mode == TOLVA_DECODE_MODE_THUMBNAIL ? mInfo.thumbnail : mInfo.cover;
    if (region->width <= 0 || region->height <= 0 ||
        !frame->allocate(mPreferredFormat, region->width, region->height)) {
        RLOGE("failed to allocate output image memory");
        return nullptr;
    }
    frame->setRegion(const_cast<TolvaRegion*>(region));
    // Used for logging only; the decode below receives the region as the caller gave it.
    decoder::logClampedRegion(*region, bounds.width, bounds.height, mFormat.tag);
    if (mode != TOLVA_DECODE_MODE_PRIMARY) {
        RLOGE("unsupported mode(%d)", mode);
        return nullptr;
    }
    void* handle = regionDecoder();
    if (handle == nullptr) return nullptr;
    // The helper supplies an RGBA buffer for the decoder to fill. The region keeps its full size
    // here, hence the scale of 1.
    const bool decoded = decoder::decodeRgbaIntoFrame(
            frame,
            [&](uint8_t* rgba) {
                if (regionDecode(handle, rgba, region->width, region->height, *region, 1)) return true;
                RLOGE("%s", mFormat.regionFailure);
                return false;
            },
            mFormat.tag);
    return decoded ? frame : nullptr;
}

bool TolvaDecoderRaster::processRegionToBitmap(TolvaDecodeMode mode, const TolvaRegion* region,
                                               const graphics::Bitmap* bitmap, int sampleSize, bool) {
    if (mode == TOLVA_DECODE_MODE_EXIF || mode == TOLVA_DECODE_MODE_THUMBNAIL) {
        RLOGE("Can not support mode(%d)", mode);
        return false;
    }
    if (!mInitialized || region == nullptr) return false;
    RLOGI("start(%d:%d), wxh(%dx%d)", region->left, region->top, region->width, region->height);
    decoder::BitmapView view;
    sp<TolvaFrame> frame = frameOverBitmap(mode, bitmap, &view, "failed to allocate output image memory");
    if (frame == nullptr) return false;
    int s = sampleSize;
    // A scale that disagrees with either side is replaced by the ratio of the widths. A 1200x900
    // region for a 400x300 bitmap gives 3, whatever other value was passed.
    if (int64_t(s) != region->width / int64_t(view.width) || int64_t(s) != region->height / int64_t(view.height)) {
        s = int(region->width / int64_t(view.width));
    }
    frame->setRegion(const_cast<TolvaRegion*>(region));
    decoder::logClampedRegion(*region, mInfo.cover.width, mInfo.cover.height, mFormat.tag);
    void* handle = regionDecoder();
    if (handle == nullptr) return false;
    // The bitmap's size describes the output, while the region stays in source pixels; s links the
    // two.
    if (!regionDecode(handle, view.pixels, int(view.width), int(view.height), *region, s)) {
        RLOGE("%s", mFormat.regionFailure);
        return false;
    }
    return true;
}

}  // namespace android
