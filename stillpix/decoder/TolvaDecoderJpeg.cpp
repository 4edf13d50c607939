// Decodes the pictures held in one JPEG stream, namely the cover, the EXIF thumbnail and a
// gainmap, into new frames or straight into a bitmap, whole or by region. An init parses the cover
// header, and setPreferredOutputColorFormat then supplies the frame format and the matching vendor
// code. Thumbnail data is parsed on first need, while an embedded gainmap can be decoded only
// after hasGainmap has succeeded. The process methods all start from internalProc, which prepares
// a frame and its metadata, and then choose a decode route. Region decoders and a gainmap computed
// from the cover are kept until deinit.
#define LOG_TAG "TolvaDecoderJpeg"

#include "TolvaDecoderJpeg.h"

#include <log/log.h>
#include <nuvra/NuvraBufferCodec.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "TolvaHdrImage.h"
#include "TolvaHdrImageFrame.h"
#include "TolvaJpegMpf.h"
#include "TolvaJpegXmp.h"
#include "decoder/DecoderSupport.h"
#include "tazo/tazo_csc.h"

namespace android {
namespace {

// Resize ratios handed to createGainmapWithResizeRatio: 2 when processToBitmap builds a gainmap, 4
// when processRegionToBitmap builds the one it caches.
constexpr int kBitmapGainmapRatio = 2;
constexpr int kRegionGainmapRatio = 4;
constexpr int kExifJpegExtraBytes = 8;  // SOI, APP1 marker, length; EOI
constexpr int kRegionColorCode = WZ_COLOR_RGBA8888;

// The nothrow form yields a null pointer when memory runs out, so callers test the result instead
// of catching an exception.
sp<TolvaFrame> newFrame() { return sp<TolvaFrame>(new (std::nothrow) TolvaFrame()); }

// The braces zero every option that is not set here. Regions are decoded as RGBA8888 whatever
// output format was preferred.
WzDecodeOptions regionOptions(int sampleSize) {
    WzDecodeOptions options{};
    options.sampleSize = sampleSize;
    options.colorCode = kRegionColorCode;
    return options;
}

}  // namespace

// mOutputCode stays 0 until setPreferredOutputColorFormat accepts a format, so choose the format
// before decoding.
TolvaDecoderJpeg::TolvaDecoderJpeg()
    : mOutputCode(0), mGainmapPresent(0), mCoverRegionDecoder(nullptr), mGainmapRegionDecoder(nullptr),
      mExif(nullptr), mExifSize(0), mThumbnailOffset(0), mThumbnailSize(0), mThumbnail(nullptr),
      mThumbnailParsed(false), mGainmapOffset(0), mGainmapSize(0), mGainmap(nullptr), mMadeGainmap(false),
      mCoverIcc(nullptr), mThumbnailIcc(nullptr), mGainmapIcc(nullptr) {}

TolvaDecoderJpeg::~TolvaDecoderJpeg() { deinit(); }

// Returns the object to its empty state; the destructor and a second init by path both use it.
// Only input loaded from a path is released here, so a caller's own buffer is left alone. It may
// run repeatedly, because each freed pointer is reset to null and free ignores null.
void TolvaDecoderJpeg::deinit() {
    if (mInitialized) {
        mInitialized = false;
        if (mInputKind == INPUT_FILE) releaseInput();
    }
    free(mCoverIcc);
    free(mThumbnailIcc);
    free(mGainmapIcc);
    mCoverIcc = mThumbnailIcc = mGainmapIcc = nullptr;
    free(mExif);
    mExif = nullptr;
    mExifSize = 0;
    // Not freed on its own: mThumbnail points into the mExif block released just above. In the
    // same way mGainmap points into mData.
    mThumbnail = nullptr;
    mThumbnailOffset = mThumbnailSize = 0;
    mThumbnailParsed = false;
    mGainmap = nullptr;
    mGainmapOffset = mGainmapSize = 0;
    mGainmapPresent = 0;
    mMadeGainmap = false;
    mMadeGainmapFrame.clear();
    if (mCoverRegionDecoder != nullptr) recycle(mCoverRegionDecoder);
    if (mGainmapRegionDecoder != nullptr) recycle(mGainmapRegionDecoder);
    mCoverRegionDecoder = mGainmapRegionDecoder = nullptr;
    // mInfo holds copies of the ICC pointers freed above, so it has to be cleared along with them.
    mInfo.clear();
}

// parseCover is passed as a callback, so both forms of init share one parser for the cover.
bool TolvaDecoderJpeg::init(const unsigned char* data, int size) {
    return adoptData(data, size, LOG_TAG, [this] { return parseCover(); });
}

bool TolvaDecoderJpeg::init(const char* path) {
    // A second path drops what the first one parsed.
    if (mInitialized) deinit();
    // The base init comes first because parseCover reads mData and mDataSize.
    if (!TolvaDecoder::init(path)) return false;
    mInputKind = INPUT_FILE;
    if (!parseCover()) {
        // mInitialized is still false at this point and deinit would skip the input, so it is
        // released directly.
        releaseInput();
        return false;
    }
    mPath = path;
    mInitialized = true;
    return true;
}

// Needs only a readable header: a vendor result of 0 fails the init, whereas a missing ICC profile
// is accepted. No pixels are decoded here.
bool TolvaDecoderJpeg::parseCover() {
    int width = 0, height = 0;
    if (WzjpgGetImageInfoFromBuffer(mData, 0, mDataSize, &width, &height) == 0) {
        ALOGE("Can not parse information to buffer");
        return false;
    }
    int iccSize = 0;
    // Drops the profile of an earlier parse before the pointer is overwritten. The new block
    // belongs to this object and is freed in deinit.
    free(mCoverIcc);
    mCoverIcc = WzGetICCProfile(mData, mDataSize, &iccSize);
    if (mCoverIcc != nullptr && iccSize > 0) {
        mInfo.cover.icc = mCoverIcc;
        mInfo.cover.iccSize = iccSize;
    }
    mInfo.cover.width = width;
    mInfo.cover.height = height;
    ALOGI("cover(%dx%d:%d)", width, height, mInfo.cover.iccSize);
    mInfo.filled = 0;
    return true;
}

// Extracts the EXIF block and locates the thumbnail inside it. Having no EXIF or no thumbnail is
// normal and returns true; false means that thumbnail bytes were found but their header could not
// be read.
bool TolvaDecoderJpeg::parseThumbnail() {
    if (mThumbnailParsed) return true;
    // Set before the work starts, so the extraction runs once per input and mExif is not allocated
    // a second time over the first block.
    mThumbnailParsed = true;
    int length = 0;
    mExif = WzGetExifData(mData, mDataSize, &length);
    if (mExif == nullptr || length <= 0) return true;
    mExifSize = length;
    int offset = 0, size = 0;
    if (WzGetThumbnailPos(mExif, mExifSize, &offset, &size) != 1) return true;
    // The vendor call bounds the thumbnail by the EXIF data; checked again before use.
    if (offset < 0 || size <= 0 || int64_t(offset) + size > mExifSize) return true;
    mThumbnailOffset = offset;
    mThumbnailSize = size;
    mThumbnail = mExif + offset;
    int width = 0, height = 0;
    if (WzjpgGetImageInfoFromBuffer(mThumbnail, 0, mThumbnailSize, &width, &height) == 0) {
        ALOGE("Can not parse information of thumbnail to buffer");
        // A null mThumbnail makes internalDecode refuse thumbnail mode. The EXIF block itself is
        // kept, since the cover frame and EXIF mode still use it.
        mThumbnail = nullptr;
        return false;
    }
    int iccSize = 0;
    mThumbnailIcc = WzGetICCProfile(mThumbnail, mThumbnailSize, &iccSize);
    if (mThumbnailIcc != nullptr && iccSize > 0) {
        mInfo.thumbnail.icc = mThumbnailIcc;
        mInfo.thumbnail.iccSize = iccSize;
    }
    mInfo.thumbnail.width = width;
    mInfo.thumbnail.height = height;
    ALOGI("thumb(%dx%d:%d:%d)", width, height, mInfo.thumbnail.iccSize, mInfo.thumbnail.xmpSize);
    return true;
}

// Only the thumbnail has a separate parse step here; other modes get false without any work.
bool TolvaDecoderJpeg::parseInfo(TolvaDecodeMode mode) {
    if (mode != TOLVA_DECODE_MODE_THUMBNAIL) return false;
    return parseThumbnail();
}

// The two fields change together: mPreferredFormat sizes and tags the frames, and mOutputCode
// tells the vendor decoder what to write into them. A format with no vendor code leaves both as
// they were.
bool TolvaDecoderJpeg::setPreferredOutputColorFormat(TolvaColorFormat format) {
    const int code = decoder::vendorCodeOf(format);
    if (code == 0) return false;
    mPreferredFormat = format;
    mOutputCode = code;
    return true;
}

// More than a query: it locates the gainmap, reads its header and fills the fields that later
// gainmap decodes depend on. Each call repeats the search, but the ICC profile is fetched once and
// reused.
bool TolvaDecoderJpeg::hasGainmap() {
    if (!mInitialized) return false;
    sp<TolvaJpegMpf> mpf = new TolvaJpegMpf();
    int offset = 0, size = 0;
    TolvaGainmapInfo info;
    if (!mpf->findOffsetForGainmap(mData, mDataSize, &offset, &size, info) || offset <= 0 || size <= 0) {
        return false;
    }
    // Points into the input buffer without copying, so the gainmap is usable only as long as mData
    // is.
    const uint8_t* picture = mData + offset;
    sp<TolvaJpegXmp> xmp = new TolvaJpegXmp();
    // The two kinds of gainmap differ in their proof. One recognised by the MPF reader gets
    // default parameters, while the other counts only if the XMP of the primary picture announces
    // it.
    if (mpf->hasAmpfGainmap()) {
        info.setQorDefault("image/jpeg");
    } else {
        if (!xmp->hasGainmapFromPrimaryXmp(mData, mDataSize)) return false;
        const char* text = nullptr;
        int textLength = 0;
        if (xmp->getXmpData(picture, size, &text, &textLength)) {
            mInfo.gainmap.xmp = reinterpret_cast<const uint8_t*>(text);
            mInfo.gainmap.xmpSize = textLength;
        } else {
            // Clears what an earlier call may have stored, so that absent XMP is not reported with
            // old values.
            mInfo.gainmap.xmp = nullptr;
            mInfo.gainmap.xmpSize = 0;
        }
    }
    int width = 0, height = 0;
    if (WzjpgGetImageInfoFromBuffer(picture, 0, size, &width, &height) == 0) {
        ALOGE("Can not parse information of gainmap to buffer");
        return false;
    }
    if (mGainmapIcc == nullptr) {
        int iccSize = 0;
        mGainmapIcc = WzGetICCProfile(picture, size, &iccSize);
        mInfo.gainmap.icc = mGainmapIcc;
        mInfo.gainmap.iccSize = mGainmapIcc != nullptr ? iccSize : 0;
    }
    // Reached only when the header has parsed. mGainmapPresent is the switch that the decode
    // methods test, so a first call that fails leaves embedded gainmap decoding refused.
    mGainmapOffset = offset;
    mGainmapSize = size;
    mGainmap = picture;
    mGainmapInfo = info;
    mGainmapPresent = 1;
    mInfo.hasGainmap = true;
    mInfo.gainmap.width = width;
    mInfo.gainmap.height = height;
    mInfo.gainmapInfo = info;
    ALOGI("gnm(%dx%d:%d:%d)", width, height, mInfo.gainmap.iccSize, mInfo.gainmap.xmpSize);
    return true;
}

// Builds the frame every process method starts from. In EXIF mode the frame is already the final
// result; in the other modes it carries metadata and a colour format, and the caller still has to
// attach pixel memory.
sp<TolvaFrame> TolvaDecoderJpeg::internalProc(TolvaDecodeMode mode) {
    sp<TolvaFrame> frame = newFrame();
    if (frame == nullptr) {
        ALOGE("Can not allocate instance");
        return nullptr;
    }
    // The result is ignored on purpose of flow: a bad thumbnail must not stop the cover from
    // decoding. The call also loads mExif, which primary and EXIF modes read below.
    if (mode != TOLVA_DECODE_MODE_GAINMAP) parseThumbnail();
    if (mode == TOLVA_DECODE_MODE_EXIF) {
        if (mExif != nullptr && mExifSize > 0) {
            // A minimal JPEG around the EXIF segment: SOI, APP1 with its length, the data, EOI.
            std::vector<uint8_t> jpeg;
            jpeg.reserve(size_t(mExifSize) + kExifJpegExtraBytes);
            // A JPEG segment length counts its own two bytes and is stored high byte first. For
            // 1000 bytes of EXIF it is 1002, or 0x03EA, written as 03 then EA.
            const int length = mExifSize + 2;
            jpeg.insert(jpeg.end(), {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
            jpeg.insert(jpeg.end(), mExif, mExif + mExifSize);
            jpeg.insert(jpeg.end(), {0xFF, 0xD9});
            frame->setExif(jpeg.data(), int(jpeg.size()));
            // setExif is checked through its effect: if the frame holds no EXIF afterwards, the
            // copy is taken as failed.
            if (frame->getExif() == nullptr) {
                ALOGE("failed to alloc buffer for exif");
                return nullptr;
            }
        }
        return frame;
    }
    const TolvaPictureInfo* picture = nullptr;
    if (mode == TOLVA_DECODE_MODE_PRIMARY) {
        if (mExif != nullptr && mExifSize > 0) frame->setExif(mExif, mExifSize);
        picture = &mInfo.cover;
    } else if (mode == TOLVA_DECODE_MODE_THUMBNAIL) {
        picture = &mInfo.thumbnail;
    } else if (mode == TOLVA_DECODE_MODE_GAINMAP) {
        picture = &mInfo.gainmap;
    }
    if (picture != nullptr && picture->icc != nullptr && picture->iccSize > 0) {
        // Indexed by mode, so the order of the names must follow the values of the three picture
        // modes. EXIF mode has returned before this point.
        static const char* const kPictureNames[] = {"cover", "thumbnail", "gainmap"};
        ALOGI("exist icc data(%d) in %s", picture->iccSize, kPictureNames[mode]);
        frame->setIcc(picture->icc, picture->iccSize);
    }
    if (!frame->setColorFormat(mPreferredFormat)) {
        ALOGE("Can not support this color format(%d)", mPreferredFormat);
        return nullptr;
    }
    return frame;
}

// Decodes one whole picture into memory the frame already has. The vendor call receives no
// destination size, so the caller must make sure that the picture divided by sampleSize fits the
// frame.
bool TolvaDecoderJpeg::internalDecode(TolvaDecodeMode mode, const sp<TolvaFrame>& frame, int sampleSize) {
    const uint8_t* source = mData;
    int sourceSize = mDataSize;
    if (mode == TOLVA_DECODE_MODE_GAINMAP) {
        if (mGainmapPresent == 0 || mGainmap == nullptr) {
            ALOGE("can not decode jpeg(%d)", mode);
            return false;
        }
        // The parameters needed to apply the gainmap travel with its frame.
        frame->setGainmapInfo(mGainmapInfo);
        source = mGainmap;
        sourceSize = mGainmapSize;
    } else if (mode == TOLVA_DECODE_MODE_THUMBNAIL) {
        source = mThumbnail;
        sourceSize = mThumbnailSize;
    }
    // A null source is how a missing or unreadable thumbnail shows up here. The vendor call
    // reports failure as 0.
    if (source == nullptr ||
        WzjpgDecodeBuffer(source, static_cast<uint8_t*>(frame->getPixels()), sourceSize, mOutputCode, sampleSize) ==
                0) {
        ALOGE("can not decode jpeg(%d)", mode);
        return false;
    }
    const PLOV_IMGB* imgb = frame->getPlovImgb();
    ALOGI("output img, WxH(%dx%d), cs(%d)", imgb->w[0], imgb->h[0], imgb->cs);
    return true;
}

// Full-size decode into a newly allocated frame. EXIF mode returns early because its frame has no
// pixels to decode.
sp<TolvaFrame> TolvaDecoderJpeg::process(TolvaDecodeMode mode) {
    if (!mInitialized) return nullptr;
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr || mode == TOLVA_DECODE_MODE_EXIF) return frame;
    if (mode == TOLVA_DECODE_MODE_GAINMAP && mGainmapPresent == 0) {
        ALOGE("can not decode jpeg(%d)", mode);
        return nullptr;
    }
    const TolvaPictureInfo& picture = mode == TOLVA_DECODE_MODE_GAINMAP     ? mInfo.gainmap
                                      : mode == TOLVA_DECODE_MODE_THUMBNAIL ? mInfo.thumbnail
                                                                            : mInfo.cover;
    // Sizes that were never filled in, such as those of a picture without a thumbnail, are stopped
    // here before allocation.
    if (picture.width <= 0 || picture.height <= 0 ||
        !frame->allocate(mPreferredFormat, picture.width, picture.height)) {
        ALOGE("failed to allocate imgb memory");
        return nullptr;
    }
    return internalDecode(mode, frame, 1) ? frame : nullptr;
}

// Makes the I420 copy of the cover that a gainmap is computed from. sampleSize is a divisor and
// must be at least 1: processToBitmap tests that, and the region path passes 1. A 4000x3000 cover
// with sampleSize 4 gives 1000x750, and a divisor larger than a side gives 0 and is refused.
sp<TolvaFrame> TolvaDecoderJpeg::decodeCoverYuv(int sampleSize) {
    sp<TolvaFrame> yuv = newFrame();
    if (yuv == nullptr || !yuv->setColorFormat(TOLVA_COLOR_FORMAT_YUV420)) {
        ALOGE("mYuvFrame fail");
        return nullptr;
    }
    const int width = mInfo.cover.width / sampleSize, height = mInfo.cover.height / sampleSize;
    if (width <= 0 || height <= 0 || !yuv->allocate(TOLVA_COLOR_FORMAT_YUV420, width, height)) {
        ALOGE("failed to allocate region image memory");
        return nullptr;
    }
    if (WzjpgDecodeBuffer(mData, static_cast<uint8_t*>(yuv->getPixels()), mDataSize, WZ_COLOR_I420, sampleSize) == 0) {
        ALOGE("can not decode jpeg");
        return nullptr;
    }
    return yuv;
}

// Decodes into the caller's bitmap instead of new memory. With makeGainmap in gainmap mode the
// result is computed from the cover, so the stream needs no embedded gainmap; in other modes the
// flag has no effect.
bool TolvaDecoderJpeg::processToBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, int sampleSize,
                                       bool makeGainmap) {
    if (!mInitialized) return false;
    if (mode == TOLVA_DECODE_MODE_EXIF) {
        ALOGE("Can not support exif mode");
        return false;
    }
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr) return false;
    const bool make = mode == TOLVA_DECODE_MODE_GAINMAP && makeGainmap;
    // Chosen after internalProc, which may only now have filled in the thumbnail size.
    const TolvaPictureInfo& picture = make || mode == TOLVA_DECODE_MODE_PRIMARY ? mInfo.cover
                                      : mode == TOLVA_DECODE_MODE_GAINMAP       ? mInfo.gainmap
                                                                                : mInfo.thumbnail;
    decoder::BitmapView view;
    if (!decoder::readBitmap(bitmap, &view, LOG_TAG)) return false;
    // The frame wraps the bitmap's own pixels, so whatever is written to the frame lands in the
    // bitmap.
    if (!frame->allocImgbWithExternalBuffer(TolvaFrame::ALLOC_TYPE_PLOV, int(view.width), int(view.height),
                                            view.pixels)) {
        ALOGE("failed to allocate imgb memory - QEMN_CS_RGBA8888");
        return false;
    }
    if (make) {
        // Must precede decodeCoverYuv, which divides by this value.
        if (sampleSize < 1) return false;
        sp<TolvaFrame> yuv = decodeCoverYuv(sampleSize);
        if (yuv == nullptr) return false;
        sp<TolvaHdrImage> engine = new TolvaHdrImage();
        sp<TolvaHdrImageFrame> made = engine->createGainmapWithResizeRatio(yuv, nullptr, 0, kBitmapGainmapRatio);
        sp<TolvaFrame> gainmap = made != nullptr ? made->getFrame(HDR_IMAGE_ROLE_GAINMAP) : nullptr;
        if (gainmap == nullptr) {
            ALOGE("failed colorspace conversion");
            return false;
        }
        // Both images get the same range tag before the conversion, in which tazo_csc writes the
        // gainmap into the bitmap. Any nonzero result is a failure.
        gainmap->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
        frame->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
        if (tazo_csc(gainmap->getPlovImgb(), frame->getPlovImgb()) != 0) {
            ALOGE("failed colorspace conversion");
            return false;
        }
        return true;
    }
    if (picture.width <= 0 || picture.height <= 0) {
        ALOGE("can not decode jpeg(%d)", mode);
        return false;
    }
    // A mismatch is only logged here; bitmapSampleSize makes the decision and answers 0 to refuse.
    // A 4000 pixel wide picture and a 1000 pixel wide bitmap agree with sampleSize 4.
    if (int64_t(sampleSize) != picture.width / int64_t(view.width) ||
        int64_t(sampleSize) != picture.height / int64_t(view.height)) {
        ALOGE("sampleSize is wrong, sampleSize:%d, width:%d, bitmapInfo.width:%d", sampleSize, picture.width,
              int(view.width));
    }
    const int s = decoder::bitmapSampleSize(picture.width, picture.height, view, sampleSize, LOG_TAG);
    if (s == 0) return false;
    return internalDecode(mode, frame, s);
}

// Decodes a rectangle of the cover or the embedded gainmap as RGBA. The region is in source
// pixels, while width and height describe the output buffer. Gainmap callers must have checked
// mGainmap beforehand.
bool TolvaDecoderJpeg::decodeRegionRgba(TolvaDecodeMode mode, const TolvaRegion& region, uint8_t* pixels, int width,
                                        int height, int sampleSize) {
    const bool gainmap = mode == TOLVA_DECODE_MODE_GAINMAP;
    // A reference to the member, so a decoder created below is kept for later regions and recycled
    // in deinit. After a failed creation it stays null and the next call tries again.
    void*& handle = gainmap ? mGainmapRegionDecoder : mCoverRegionDecoder;
    if (handle == nullptr) {
        const WzDecodeOptions none{};
        handle = gainmap ? newInstanceByteArray(mGainmap, mGainmapSize, &none)
                         : newInstanceByteArray(mData, mDataSize, &none);
        if (handle == nullptr) {
            ALOGE(gainmap ? "can not make gain jpeg newInstance" : "can not make jpeg newInstance");
            return false;
        }
    }
    const WzDecodeOptions options = regionOptions(sampleSize);
    // The decoder takes edges, not sizes: left 100 with width 200 becomes the pair 100 and 300.
    // The sums are made in 64 bits so that an edge beyond the int range is refused instead of
    // wrapping.
    const int64_t right = int64_t(region.left) + region.width, bottom = int64_t(region.top) + region.height;
    if (right > INT32_MAX || bottom > INT32_MAX ||
        decodeRegion2(handle, pixels, width, height, WzPackPair(region.left, int32_t(right)),
                      WzPackPair(region.top, int32_t(bottom)), &options) == 0) {
        ALOGE(gainmap ? "can not decode gain jpeg" : "can not decode jpeg");
        return false;
    }
    return true;
}

sp<TolvaFrame> TolvaDecoderJpeg::processRegion(TolvaDecodeMode mode, const TolvaRegion* region) {
    if (!mInitialized || region == nullptr) return nullptr;
    ALOGI("start(%d:%d), wxh(%dx%d)", region->left, region->top, region->width, region->height);
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr || mode == TOLVA_DECODE_MODE_EXIF) return frame;
    if (region->width <= 0 || region->height <= 0 ||
        !frame->allocate(mPreferredFormat, region->width, region->height)) {
        ALOGE("failed to allocate output image memory");
        return nullptr;
    }
    // The cast is there because setRegion takes a non-const pointer.
    frame->setRegion(const_cast<TolvaRegion*>(region));
    const TolvaPictureInfo& picture = mode == TOLVA_DECODE_MODE_GAINMAP ? mInfo.gainmap : mInfo.cover;
    decoder::logClampedRegion(*region, picture.width, picture.height, LOG_TAG);
    if (mode == TOLVA_DECODE_MODE_THUMBNAIL) return frame;
    if (mode == TOLVA_DECODE_MODE_GAINMAP && (mGainmapPresent == 0 || mGainmap == nullptr)) {
        ALOGE("can not make gain jpeg newInstance");
        return nullptr;
    }
    // The region decoder produces RGBA, so it fills the buffer supplied by the helper rather than
    // the frame directly. The scale is 1 because the frame was allocated at the region's size.
    const bool decoded = decoder::decodeRgbaIntoFrame(
            frame,
            [&](uint8_t* rgba) { return decodeRegionRgba(mode, *region, rgba, region->width, region->height, 1); },
            LOG_TAG);
    if (!decoded) return nullptr;
    return frame;
}

// A computed gainmap takes two calls in order. A primary call with makeGainmap builds and caches
// it, and later gainmap calls with makeGainmap crop their regions from that cache.
bool TolvaDecoderJpeg::processRegionToBitmap(TolvaDecodeMode mode, const TolvaRegion* region,
                                             const graphics::Bitmap* bitmap, int sampleSize, bool makeGainmap) {
    if (!mInitialized || region == nullptr) return false;
    if (mode == TOLVA_DECODE_MODE_EXIF) {
        ALOGE("Can not support exif mode");
        return false;
    }
    ALOGI("start(%d:%d), wxh(%dx%d)", region->left, region->top, region->width, region->height);
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr) return false;
    int width = mInfo.cover.width, height = mInfo.cover.height;
    if (mode == TOLVA_DECODE_MODE_GAINMAP && makeGainmap) {
        // Without an earlier primary call that built the gainmap there is nothing to crop.
        if (!mMadeGainmap || mMadeGainmapFrame == nullptr) return false;
        width = mMadeGainmapFrame->getWidth();
        height = mMadeGainmapFrame->getHeight();
    } else if (mode == TOLVA_DECODE_MODE_GAINMAP) {
        width = mInfo.gainmap.width;
        height = mInfo.gainmap.height;
    } else if (mode == TOLVA_DECODE_MODE_THUMBNAIL) {
        width = mInfo.thumbnail.width;
        height = mInfo.thumbnail.height;
    }
    // Computed from the whole cover, not just the requested region, so one result serves later
    // regions. The cover region itself is still decoded further down.
    if (mode == TOLVA_DECODE_MODE_PRIMARY && makeGainmap && !mMadeGainmap) {
        sp<TolvaFrame> yuv = decodeCoverYuv(1);
        if (yuv == nullptr) return false;
        sp<TolvaHdrImage> engine = new TolvaHdrImage();
        sp<TolvaHdrImageFrame> made = engine->createGainmapWithResizeRatio(yuv, nullptr, 0, kRegionGainmapRatio);
        sp<TolvaFrame> gainmap = made != nullptr ? made->getFrame(HDR_IMAGE_ROLE_GAINMAP) : nullptr;
        sp<TolvaFrame> converted = newFrame();
        if (gainmap == nullptr || converted == nullptr) {
            ALOGE("failed colorspace conversion");
            return false;
        }
        if (!converted->setColorFormat(mPreferredFormat)) {
            ALOGE("Can not support this color format(%d)", mPreferredFormat);
            return false;
        }
        if (!converted->allocate(mPreferredFormat, gainmap->getWidth(), gainmap->getHeight())) {
            ALOGE("failed to allocate create gain image memory");
            return false;
        }
        gainmap->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
        converted->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
        if (tazo_csc(gainmap->getPlovImgb(), converted->getPlovImgb()) != 0) {
            ALOGE("failed colorspace conversion");
            return false;
        }
        // Stored only after the conversion succeeded, so a failed attempt leaves the cache empty
        // and the next primary call starts over.
        mMadeGainmapFrame = converted;
        mMadeGainmap = true;
    }
    decoder::BitmapView view;
    if (!decoder::readBitmap(bitmap, &view, LOG_TAG) ||
        !frame->allocImgbWithExternalBuffer(TolvaFrame::ALLOC_TYPE_PLOV, int(view.width), int(view.height),
                                            view.pixels)) {
        ALOGE("failed to allocate output image memory");
        return false;
    }
    int s = sampleSize;
    // If the given scale does not match both sides, it is recomputed from the widths alone. A
    // region of 1000x800 for a 250x200 bitmap needs 4, so a passed value of 2 becomes 4.
    if (int64_t(s) != region->width / int64_t(view.width) || int64_t(s) != region->height / int64_t(view.height)) {
        s = int(region->width / int64_t(view.width));
    }
    frame->setRegion(const_cast<TolvaRegion*>(region));
    decoder::logClampedRegion(*region, width, height, LOG_TAG);
    if (mode == TOLVA_DECODE_MODE_THUMBNAIL) return true;
    if (mode == TOLVA_DECODE_MODE_GAINMAP && makeGainmap) {
        // The crop writes region-sized rows: the bitmap must hold them.
        if (int64_t(region->width) > int64_t(view.width) || int64_t(region->height) > int64_t(view.height) ||
            !frame->crop(mMadeGainmapFrame)) {
            ALOGE("can not crop gainmap image(%d)", mode);
            return false;
        }
        return true;
    }
    if (mode == TOLVA_DECODE_MODE_GAINMAP && (mGainmapPresent == 0 || mGainmap == nullptr)) {
        ALOGE("can not make gain jpeg newInstance");
        return false;
    }
    return decodeRegionRgba(mode, *region, view.pixels, int(view.width), int(view.height), s);
}

}  // namespace android
