// Decodes HEIF pictures through the quilldec engine, into frames of its own or straight into
// platform bitmaps, whole or by region. The init overloads wrap a buffer, path or descriptor in
// mIo and meet in openEngine(), which also fills mInfo; deinit() undoes this and must come before
// another init. Each decode starts with internalProc(), which makes a frame with metadata but no
// pixels. Region calls share the whole-size frames mCoverFrame and mGainmapFrame, and a gain map
// can also be computed from the cover instead of read from the file.
#define LOG_TAG "TolvaDecoderHeif"

#include "TolvaDecoderHeif.h"

#include <log/log.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "TolvaHdrImage.h"
#include "TolvaHdrImageFrame.h"
#include "TolvaXmp.h"
#include "decoder/DecoderSupport.h"
#include "tazo/tazo_csc.h"

namespace android {
namespace {

constexpr int kGainmapRatio = 4;

sp<TolvaFrame> newFrame() { return sp<TolvaFrame>(new (std::nothrow) TolvaFrame()); }

// Copies the ICC and XMP pointers, not the bytes behind them, so the info must not outlive the
// data that the engine reported. The reference size is the tile size; hasReferenceSize tells
// whether the picture really is a grid.
void copyPicture(const QUILLDEC_PICTURE& from, TolvaPictureInfo* to) {
    to->width = int32_t(from.width);
    to->height = int32_t(from.height);
    to->rotation = int32_t(from.rotation);
    to->icc = from.icc;
    to->iccSize = int32_t(from.icc_len);
    to->xmp = from.xmp;
    to->xmpSize = int32_t(from.xmp_size);
    to->hasReferenceSize = from.is_grid != 0;
    to->referenceWidth = int32_t(from.tile_w);
    to->referenceHeight = int32_t(from.tile_h);
}

// The XMP text up to its last '>' (at least one byte).
int trimmedXmpSize(const uint8_t* xmp, int size) {
    // For the six bytes 'a', 'b', 'c', '>', 0, 0 the end moves from 6 to 4 and stops, as byte 3 is
    // '>'. Text without any '>' shrinks to one byte, because the loop stops at 1.
    int end = size;
    while (end > 1 && xmp[end - 1] != '>') --end;
    return end;
}

// x goes into the low 32 bits and y into the high ones; the point (16, 2) becomes 0x200000010. The
// step through uint32_t keeps a negative x from spreading its sign bits over y.
uint64_t packPoint(int32_t x, int32_t y) { return uint64_t(uint32_t(x)) | (uint64_t(uint32_t(y)) << 32); }

}  // namespace

TolvaDecoderHeif::TolvaDecoderHeif()
    : mHeifDec(nullptr), mIo{}, mMemDescriptor(nullptr), mFileDescriptor(nullptr), mFileInfo{},
      mGainmapFrameReady(false), mCoverFrameReady(false) {}

TolvaDecoderHeif::~TolvaDecoderHeif() { deinit(); }

// The engine reads the caller's buffer through the descriptor and no copy is made, so the buffer
// must stay valid until deinit(). The descriptor is malloc'd memory owned by this object and is
// freed here if the engine does not open.
bool TolvaDecoderHeif::init(const unsigned char* data, int size) {
    if (mInitialized) {
        ALOGE("Already initialized, please deinit first");
        return false;
    }
    if (data != nullptr && size > 0)
        mMemDescriptor = static_cast<QEMN_MFAL_MEM*>(calloc(1, sizeof(QEMN_MFAL_MEM)));
    if (mMemDescriptor == nullptr) {
        ALOGE("failed to initialize using memory buffer");
        return false;
    }
    mMemDescriptor->data = data;
    mMemDescriptor->size = size;
    qemn_mfal_mem_fill(&mIo, mMemDescriptor);
    if (!openEngine("Byte Stream", INPUT_DATA)) {
        free(mMemDescriptor);
        mMemDescriptor = nullptr;
        return false;
    }
    return true;
}

// Common end of the path and descriptor inits, which set up mFileDescriptor first. On failure it
// frees the descriptor and clears the pointer, so that a later init starts afresh.
bool TolvaDecoderHeif::openFile(const char* source) {
    qemn_mfal_file_fill(&mIo, mFileDescriptor);
    if (!openEngine(source, INPUT_FILE)) {
        free(mFileDescriptor);
        mFileDescriptor = nullptr;
        return false;
    }
    return true;
}

// Only a handle together with err 0 counts as open, so a handle that comes with an error is closed
// again. mIo is cleared on failure because it was filled from a descriptor that the caller is
// about to free.
bool TolvaDecoderHeif::openEngine(const char* source, InputKind kind) {
    int err = -1;
    mHeifDec = quilldec_open_mfal(&mIo, &mFileInfo, &err);
    if (mHeifDec == nullptr || err != 0) {
        ALOGE("[%s]failed to get heif decoder, err(%d)", source, err);
        quilldec_close(mHeifDec);
        mHeifDec = nullptr;
        mIo = QEMN_MFAL{};
        return false;
    }
    // mInfo has to be filled before mInitialized is set, since that flag is what hasGainmap()
    // relies on before it reads the XMP out of mInfo.
    setInfo();
    mInitialized = true;
    mInputKind = kind;
    return true;
}

bool TolvaDecoderHeif::init(const char* path) {
    // A second init would leak the open file: refused as for buffers.
    if (mInitialized) {
        ALOGE("Already initialized, please deinit first");
        return false;
    }
    // The strict comparison leaves room for the terminating zero that strcpy writes: the longest
    // path accepted is QEMN_MFAL_PATH_MAX - 1 characters.
    if (path != nullptr && strlen(path) < QEMN_MFAL_PATH_MAX) {
        mFileDescriptor = static_cast<QEMN_MFAL_FILE*>(calloc(1, sizeof(QEMN_MFAL_FILE)));
        if (mFileDescriptor != nullptr) {
            strcpy(mFileDescriptor->path, path);
            // calloc left fd at 0, which is a valid descriptor number; -1 says that there is only
            // a path.
            mFileDescriptor->fd = -1;
        }
    }
    if (!openFile("File Path")) return false;
    mPath = path;
    return true;
}

bool TolvaDecoderHeif::init(int fd, long offset, long length) {
    if (mInitialized) {
        ALOGE("Already initialized, please deinit first");
        return false;
    }
    // offset and length describe the part of the open file that holds the picture, so it may lie
    // inside a larger file. The descriptor number is passed on as it is, not duplicated.
    if (fd < 0 || offset < 0 || length < 0) {
        ALOGW("argument is abnormal. fd : %d, offset : %lld, length %lld", fd, static_cast<long long>(offset),
              static_cast<long long>(length));
    } else {
        mFileDescriptor = static_cast<QEMN_MFAL_FILE*>(calloc(1, sizeof(QEMN_MFAL_FILE)));
        if (mFileDescriptor != nullptr) {
            mFileDescriptor->fd = fd;
            mFileDescriptor->offset = offset;
            mFileDescriptor->length = length;
        }
    }
    return openFile("File Descriptor");
}

// Can be called repeatedly, and the destructor relies on it. The engine is closed before the
// descriptors are freed, because it reads its input through them. mFileInfo and mInfo are cleared
// as well, since they hold pointers obtained from the engine. The preferred colour format stays
// for the next input.
void TolvaDecoderHeif::deinit() {
    if (mInitialized) {
        quilldec_close(mHeifDec);
        mHeifDec = nullptr;
        free(mMemDescriptor);
        mMemDescriptor = nullptr;
        free(mFileDescriptor);
        mFileDescriptor = nullptr;
        mIo = QEMN_MFAL{};
        mFileInfo = QUILLDEC_FILE_INFO{};
        mInfo.clear();
        mInitialized = false;
        mInputKind = INPUT_NONE;
    }
    // The whole-size frames belong to the input just closed; if they were kept, a region of the
    // next picture could be cropped from the old one.
    mCoverFrame = nullptr;
    mGainmapFrame = nullptr;
    mCoverFrameReady = false;
    mGainmapFrameReady = false;
}

// A range test, so it depends on YUV420 and NV12 being the ends of the supported run in the enum.
// A refused format leaves the earlier choice in place.
bool TolvaDecoderHeif::setPreferredOutputColorFormat(TolvaColorFormat format) {
    if (format < TOLVA_COLOR_FORMAT_YUV420 || format > TOLVA_COLOR_FORMAT_NV12) return false;
    mPreferredFormat = format;
    return true;
}

// Translates the engine's file info into mInfo. The thumbnail gets size, rotation and ICC but no
// XMP. hasGainmap stays false even when a gain map picture is present, because that answer needs
// the cover's XMP and is worked out in hasGainmap().
void TolvaDecoderHeif::setInfo() {
    mInfo.clear();
    copyPicture(mFileInfo.primary, &mInfo.cover);
    mInfo.thumbnail.width = int32_t(mFileInfo.thumbnail.width);
    mInfo.thumbnail.height = int32_t(mFileInfo.thumbnail.height);
    mInfo.thumbnail.rotation = int32_t(mFileInfo.thumbnail.rotation);
    mInfo.thumbnail.icc = mFileInfo.thumbnail.icc;
    mInfo.thumbnail.iccSize = int32_t(mFileInfo.thumbnail.icc_len);
    if (mFileInfo.aux.kind == QUILLDEC_AUX_GAINMAP) {
        const auto& a = mFileInfo.aux;
        // The auxiliary picture has a type of its own, so its fields are regrouped for
        // copyPicture(). The values are matched by position and must follow the member order of
        // QUILLDEC_PICTURE.
        const QUILLDEC_PICTURE gain = {a.width, a.height, a.rotation, a.icc, a.icc_len, a.xmp,
                                       a.xmp_size, a.is_grid, a.rows, a.columns, a.tile_w, a.tile_h};
        copyPicture(gain, &mInfo.gainmap);
    }
    mInfo.filled = 1;
    ALOGI("cover(%dx%d:%d:%d)(ref %dx%d), thm(%dx%d:%d:%d), gnm(%dx%d:%d:%d)(ref %d:%d)", mInfo.cover.width,
          mInfo.cover.height, mInfo.cover.rotation, mInfo.cover.iccSize, mInfo.cover.referenceWidth,
          mInfo.cover.referenceHeight, mInfo.thumbnail.width, mInfo.thumbnail.height, mInfo.thumbnail.rotation,
          mInfo.thumbnail.iccSize, mInfo.gainmap.width, mInfo.gainmap.height, mInfo.gainmap.rotation,
          mInfo.gainmap.iccSize, mInfo.gainmap.referenceWidth, mInfo.gainmap.referenceHeight);
}

// Modes other than thumbnail and gain map, EXIF among them, fall back to the cover.
const TolvaPictureInfo& TolvaDecoderHeif::pictureOf(TolvaDecodeMode mode) const {
    return mode == TOLVA_DECODE_MODE_THUMBNAIL ? mInfo.thumbnail
           : mode == TOLVA_DECODE_MODE_GAINMAP ? mInfo.gainmap
                                               : mInfo.cover;
}

// Makes the frame that the decode methods start from: EXIF for the primary picture, the ICC
// profile of the chosen picture and the preferred colour format, with no pixel memory yet. In EXIF
// mode the frame is already the final result and holds a tiny JPEG around the EXIF data.
sp<TolvaFrame> TolvaDecoderHeif::internalProc(TolvaDecodeMode mode) {
    if (mHeifDec == nullptr) {
        ALOGE("mHeifDec is nullptr");
        return nullptr;
    }
    sp<TolvaFrame> frame = newFrame();
    if (frame == nullptr) {
        ALOGE("Can not allocate instance");
        return nullptr;
    }
    const uint32_t exifSize = mFileInfo.exif_size;
    if (mode == TOLVA_DECODE_MODE_PRIMARY || mode == TOLVA_DECODE_MODE_EXIF) {
        if (mode == TOLVA_DECODE_MODE_EXIF && exifSize == 0) {
            ALOGW("exifDataSize is 0");
            return nullptr;
        }
        if (exifSize > 0) {
            // Room for the minimal JPEG around the data: SOI, APP1 marker and length, the data, EOI.
            std::vector<uint8_t> jpeg;
            jpeg.resize(size_t(exifSize) + 8);
            uint32_t length = 0;
            // The data is written at offset 6 so that the header can be put in front later without
            // moving it. A primary decode uses just the data from that offset.
            const int rc = getExifData(mHeifDec, jpeg.data() + 6, &length);
            if (mode == TOLVA_DECODE_MODE_PRIMARY) {
                if (rc == 0) {
                    frame->setExif(jpeg.data() + 6, int(length));
                    ALOGI("success to get exif data (%d:%d)", int(length), int(exifSize));
                } else {
                    // Missing EXIF does not stop a primary decode; the picture is still delivered
                    // without it. In EXIF mode below, the same failure ends the call.
                    ALOGE("failed to get exif data");
                }
            } else {
                // The APP1 length field has 16 bits and counts its own two bytes, so at most 65533
                // bytes of data fit. The length must also equal exifSize, as the buffer and the
                // place of the end marker were worked out from it.
                if (rc != 0 || length != exifSize || length + 2 > 0xFFFF) {
                    ALOGE("failed to allocate tmp buffer");
                    return nullptr;
                }
                const uint32_t segment = length + 2;
                // The length is stored high byte first. For 1000 bytes of data the segment is
                // 1002, written as 03 EA; the end marker then lands at 1006 and 1007 of a
                // 1008-byte buffer.
                const uint8_t head[6] = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(segment >> 8), uint8_t(segment)};
                memcpy(jpeg.data(), head, sizeof(head));
                jpeg[6 + length] = 0xFF;
                jpeg[7 + length] = 0xD9;
                frame->setExif(jpeg.data(), int(jpeg.size()));
                if (frame->getExif() == nullptr) {
                    ALOGE("failed to alloc buffer for exif");
                    return nullptr;
                }
                return frame;
            }
        }
    }
    const TolvaPictureInfo& picture = pictureOf(mode);
    const uint8_t* icc = mode == TOLVA_DECODE_MODE_THUMBNAIL ? mFileInfo.thumbnail.icc
                         : mode == TOLVA_DECODE_MODE_GAINMAP ? mFileInfo.aux.icc
                                                             : mFileInfo.primary.icc;
    if (icc != nullptr && picture.iccSize > 0) {
        ALOGI("exist icc data(%d) in %s", picture.iccSize,
              mode == TOLVA_DECODE_MODE_THUMBNAIL ? "thumbnail" : mode == TOLVA_DECODE_MODE_GAINMAP ? "aux" : "cover");
        frame->setIcc(icc, picture.iccSize);
    }
    if (!frame->setColorFormat(mPreferredFormat)) {
        ALOGE("Can not support this color format(%d)", mPreferredFormat);
        return nullptr;
    }
    return frame;
}

// Returns the engine's code, where 0 is success. The target must already have its pixel memory.
int TolvaDecoderHeif::decodeWhole(TolvaDecodeMode mode, PLOV_IMGB* imgb) {
    if (mode == TOLVA_DECODE_MODE_THUMBNAIL) return getThumbnail(mHeifDec, imgb);
    if (mode == TOLVA_DECODE_MODE_GAINMAP) return getAuxiliaryImage(mHeifDec, imgb, QUILLDEC_AUX_GAINMAP);
    return getCoverImage(mHeifDec, imgb);
}

// Decodes one whole picture at full size into a new frame. An EXIF request returns before any
// allocation, since internalProc() has already finished that frame.
sp<TolvaFrame> TolvaDecoderHeif::process(TolvaDecodeMode mode) {
    if (mHeifDec == nullptr) {
        ALOGE("mHeifDec is nullptr");
        return nullptr;
    }
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr || mode == TOLVA_DECODE_MODE_EXIF) return frame;
    const TolvaPictureInfo& picture = pictureOf(mode);
    if (picture.width <= 0 || picture.height <= 0 ||
        !frame->allocate(mPreferredFormat, picture.width, picture.height)) {
        ALOGE("failed to allocate image memory");
        return nullptr;
    }
    const int rc = decodeWhole(mode, frame->getPlovImgb());
    if (rc != 0) {
        ALOGE("failed to decode image(%d), mode(%d)", rc, mode);
        return nullptr;
    }
    frame->setRotation(picture.rotation);
    // The gain map carries its parameters, as a JPEG decoder's does; they are read with the gain map's XMP.
    if (mode == TOLVA_DECODE_MODE_GAINMAP && (mInfo.hasGainmap || hasGainmap())) {
        frame->setGainmapInfo(mInfo.gainmapInfo);
    }
    const PLOV_IMGB* imgb = frame->getPlovImgb();
    ALOGI("%s : ouput img, WxH(%dx%d), cs(%d), rotation(%d)", "process", imgb->w[0], imgb->h[0], imgb->cs,
          picture.rotation);
    return frame;
}

// Computes a gain map from decoded cover pixels, for callers that ask for one to be made. Both
// callers pass a full-size YUV420 cover. Null means that the engine object or the gain map could
// not be made.
sp<TolvaFrame> TolvaDecoderHeif::gainmapFromCover(const sp<TolvaFrame>& cover) {
    sp<TolvaHdrImage> engine = new (std::nothrow) TolvaHdrImage();
    if (engine == nullptr) return nullptr;
    sp<TolvaHdrImageFrame> made = engine->createGainmapWithResizeRatio(cover, nullptr, 0, kGainmapRatio);
    return made != nullptr ? made->getFrame(HDR_IMAGE_ROLE_GAINMAP) : nullptr;
}

// Decodes straight into the bitmap's memory: the frame is wrapped around its pixels, so nothing is
// copied afterwards. The sample size argument is not used, as the scale follows from the bitmap's
// own size. With makeGainmap in gain map mode, the map is computed from the cover instead of read
// from the file.
bool TolvaDecoderHeif::processToBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, int, bool makeGainmap) {
    if (mode == TOLVA_DECODE_MODE_EXIF) {
        ALOGE("Can not support exif mode");
        return false;
    }
    if (mHeifDec == nullptr) {
        ALOGE("mHeifDec is nullptr");
        return false;
    }
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr) return false;
    const bool made = mode == TOLVA_DECODE_MODE_GAINMAP && makeGainmap;
    // A gain map made here comes from the cover's pixels and has no rotation entry in the file, so
    // 0 is reported.
    const int rotation = made ? 0 : pictureOf(mode).rotation;
    decoder::BitmapView view;
    if (!decoder::readBitmap(bitmap, &view, LOG_TAG) ||
        !frame->allocImgbWithExternalBuffer(TolvaFrame::ALLOC_TYPE_PLOV, int(view.width), int(view.height),
                                            view.pixels)) {
        ALOGE("failed to allocate imgb memory - QEMN_CS_RGBA8888");
        return false;
    }
    PLOV_IMGB* target = frame->getPlovImgb();
    int rc = 0;
    if (!made) {
        // The bitmap must be the picture at one integer scale on both axes, and scaled output must be RGBA.
        const TolvaPictureInfo& picture = pictureOf(mode);
        const int64_t bw = view.width, bh = view.height;
        // A 4000x3000 picture and a 1000x750 bitmap give scale 4, and both products match. A
        // 1000x700 bitmap also gives 4, but 4 x 700 is not 3000, so it is refused. A bitmap wider
        // than the picture gives 0 and is refused too.
        const int64_t scale = bw > 0 ? picture.width / bw : 0;
        if (scale < 1 || scale * bw != picture.width || scale * bh != picture.height ||
            (scale != 1 && mPreferredFormat != TOLVA_COLOR_FORMAT_RGBA8888)) {
            ALOGE("can not decode %dx%d into a bitmap of %ux%u", picture.width, picture.height, view.width,
                  view.height);
            return false;
        }
        // Modes that are neither thumbnail nor gain map are decoded as the primary picture.
        rc = decodeWhole(mode == TOLVA_DECODE_MODE_THUMBNAIL || mode == TOLVA_DECODE_MODE_GAINMAP
                                 ? mode
                                 : TOLVA_DECODE_MODE_PRIMARY,
                         target);
    } else {
        // The cover is decoded at full size in YUV420 whatever the preferred format is, because
        // the gain map is computed from that. Only the finished map is converted into the bitmap.
        sp<TolvaFrame> yuv = newFrame();
        if (yuv == nullptr || !yuv->setColorFormat(TOLVA_COLOR_FORMAT_YUV420)) {
            ALOGE("mYuvFrame fail");
            return false;
        }
        if (!yuv->allocate(TOLVA_COLOR_FORMAT_YUV420, mInfo.cover.width, mInfo.cover.height)) {
            ALOGE("failed to allocate region image memory");
            return false;
        }
        rc = getCoverImage(mHeifDec, yuv->getPlovImgb());
        if (rc == 0) {
            sp<TolvaFrame> gainmap = gainmapFromCover(yuv);
            if (gainmap == nullptr) return false;
            gainmap->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
            target->range = PLOV_RANGE_BT601_FULL;
            // A failed conversion is turned into a nonzero rc so that both branches share the
            // error check below.
            rc = tazo_csc(gainmap->getPlovImgb(), target) == 0 ? 0 : -5;
        }
    }
    if (rc != 0) {
        ALOGE("failed to decode image(%d), mode(%d)", rc, mode);
        return false;
    }
    ALOGI("%s : ouput img, WxH(%dx%d), cs(%d), rotation(%d)", "processToBitmap", target->w[0], target->h[0],
          target->cs, rotation);
    return true;
}

// Decodes the region into a whole-size frame, then crops it into `output`. The region must already
// be set on `output`, because both the clamping and the crop take it from there. failFormat has to
// accept two ints, the engine's code and the mode.
bool TolvaDecoderHeif::regionStep(TolvaDecodeMode mode, const sp<TolvaFrame>& output, bool fromMadeGainmap,
                                  const char* failFormat) {
    const TolvaRegion* region = output->getRegion();
    const TolvaPictureInfo& picture = pictureOf(mode);
    const int32_t left = region->left > 0 ? region->left : 0;
    const int32_t top = region->top > 0 ? region->top : 0;
    // The sum is made in 64 bits so that a large left plus width cannot overflow. In a picture
    // 4000 wide, left 3900 with width 200 ends at 4000; left -10 with width 100 covers 0 to 90.
    const int64_t r = std::min<int64_t>(int64_t(region->left) + region->width, picture.width);
    const int64_t b = std::min<int64_t>(int64_t(region->top) + region->height, picture.height);
    ALOGI("l(%d), t(%d), r(%d), b(%d)", left, top, int(r), int(b));
    if (mode == TOLVA_DECODE_MODE_THUMBNAIL) return true;
    const bool gain = mode == TOLVA_DECODE_MODE_GAINMAP;
    sp<TolvaFrame>& whole = gain ? mGainmapFrame : mCoverFrame;
    bool& ready = gain ? mGainmapFrameReady : mCoverFrameReady;
    // A computed gain map exists only in mGainmapFrame and the engine cannot decode it, so it is
    // used as it stands and only cropped.
    if (fromMadeGainmap) {
        if (!mGainmapFrameReady || mGainmapFrame == nullptr) return false;
    } else {
        if (!ready || whole == nullptr) {
            sp<TolvaFrame> made = newFrame();
            if (made == nullptr || !made->setColorFormat(mPreferredFormat)) {
                ALOGE("Can not support this color format(%d)", mPreferredFormat);
                return false;
            }
            if (picture.width <= 0 || picture.height <= 0 ||
                !made->allocate(mPreferredFormat, picture.width, picture.height)) {
                ALOGE("failed to allocate region image memory");
                return false;
            }
            whole = made;
            // Here the flag says that the buffer exists, not that it holds the picture: the engine
            // call below still decodes the requested rectangle on each call. Keeping the frame
            // saves allocating a whole picture for every region.
            ready = true;
        }
        // The engine takes the clamped corners, with the end point just past the last column and
        // row.
        const uint64_t start = packPoint(left, top), end = packPoint(int32_t(r), int32_t(b));
        const int rc = gain ? getGainRegionWithWholeImage(mHeifDec, whole->getPlovImgb(), start, end,
                                                          QUILLDEC_AUX_GAINMAP)
                            : getRegionWithWholeImage(mHeifDec, whole->getPlovImgb(), start, end);
        if (rc != 0) {
            ALOGE(failFormat, rc, mode);
            return false;
        }
    }
    if (!output->crop(whole)) {
        if (gain) ALOGE("can not crop gainmap image(%d)", 0);
        else ALOGE("can not crop cover image(%d)", 0);
        return false;
    }
    return true;
}

// The output frame has the size of the requested region, even where the region reaches beyond the
// picture. The region is set on the frame before regionStep(), which reads it back from there.
sp<TolvaFrame> TolvaDecoderHeif::processRegion(TolvaDecodeMode mode, const TolvaRegion* region) {
    if (region == nullptr) return nullptr;
    ALOGI("start(%d:%d), wxh(%dx%d)", region->left, region->top, region->width, region->height);
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr || mode == TOLVA_DECODE_MODE_EXIF) return frame;
    if (region->width <= 0 || region->height <= 0 ||
        !frame->allocate(mPreferredFormat, region->width, region->height)) {
        ALOGE("failed to allocate output image memory");
        return nullptr;
    }
    frame->setRegion(const_cast<TolvaRegion*>(region));
    return regionStep(mode, frame, false, "failed to decode image(%d), mode(%d)") ? frame : nullptr;
}

// Writes one region into a bitmap. With makeGainmap the calls have an order: the first primary
// call computes the gain map from the cover and keeps it in mGainmapFrame, and gain map calls crop
// from that frame.
bool TolvaDecoderHeif::processRegionToBitmap(TolvaDecodeMode mode, const TolvaRegion* region,
                                             const graphics::Bitmap* bitmap, int, bool makeGainmap) {
    if (mode == TOLVA_DECODE_MODE_EXIF) {
        ALOGE("Can not support exif mode");
        return false;
    }
    if (region == nullptr) return false;
    ALOGI("%d : start(%d:%d), wxh(%dx%d)", mode, region->left, region->top, region->width, region->height);
    sp<TolvaFrame> frame = internalProc(mode);
    if (frame == nullptr) return false;
    // Nothing is computed for a gain map request; without a finished map from an earlier call it
    // is refused.
    if (mode == TOLVA_DECODE_MODE_GAINMAP && makeGainmap && (!mGainmapFrameReady || mGainmapFrame == nullptr))
        return false;
    // Runs until a gain map frame is ready; later primary calls skip it and go straight to the
    // region. The cover is needed twice, as YUV420 to compute the map and in the preferred format
    // for cropping, so it is decoded once and converted.
    if (mode == TOLVA_DECODE_MODE_PRIMARY && makeGainmap && !mGainmapFrameReady) {
        sp<TolvaFrame> yuv = newFrame();
        if (yuv == nullptr || !yuv->setColorFormat(TOLVA_COLOR_FORMAT_YUV420)) {
            ALOGE("mYuvFrame fail");
            return false;
        }
        if (!yuv->allocate(TOLVA_COLOR_FORMAT_YUV420, mInfo.cover.width, mInfo.cover.height)) {
            ALOGE("failed to allocate region image memory");
            return false;
        }
        // The corners (0, 0) and (width, height) cover the whole picture, as the end point is
        // exclusive.
        const int rc = getRegionWithWholeImage(mHeifDec, yuv->getPlovImgb(), packPoint(0, 0),
                                               packPoint(mInfo.cover.width, mInfo.cover.height));
        if (rc != 0) {
            ALOGE("failed to decode image(%d), mode(%d)", rc, mode);
            return false;
        }
        sp<TolvaFrame> cover = newFrame();
        if (cover == nullptr || !cover->setColorFormat(mPreferredFormat) ||
            !cover->allocate(mPreferredFormat, mInfo.cover.width, mInfo.cover.height)) {
            ALOGE("failed to allocate region image memory");
            return false;
        }
        yuv->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
        cover->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
        if (tazo_csc(yuv->getPlovImgb(), cover->getPlovImgb()) != 0) return false;
        // The cover is kept before the gain map is attempted. If the map then fails,
        // mGainmapFrameReady is still false and the next primary call tries again.
        mCoverFrame = cover;
        mCoverFrameReady = true;
        sp<TolvaFrame> gainmap = gainmapFromCover(yuv);
        sp<TolvaFrame> converted = newFrame();
        // The computed map comes in the engine's own format, so it is converted to the preferred
        // one, which the later crops into bitmaps expect.
        if (gainmap == nullptr || converted == nullptr || !converted->setColorFormat(mPreferredFormat)) {
            ALOGE("Can not support this color format(%d)", mPreferredFormat);
            return false;
        }
        if (!converted->allocate(mPreferredFormat, gainmap->getWidth(), gainmap->getHeight())) {
            ALOGE("failed to allocate create gain image memory");
            return false;
        }
        gainmap->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
        converted->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
        if (tazo_csc(gainmap->getPlovImgb(), converted->getPlovImgb()) != 0) return false;
        // Stored only after the conversion succeeded, so a failure on the way never leaves a
        // half-made map marked as ready.
        mGainmapFrame = converted;
        mGainmapFrameReady = true;
    }
    decoder::BitmapView view;
    // Wraps the frame around the bitmap's pixels, so the crop in regionStep() writes directly into
    // the bitmap.
    if (!decoder::readBitmap(bitmap, &view, LOG_TAG) ||
        !frame->allocImgbWithExternalBuffer(TolvaFrame::ALLOC_TYPE_PLOV, int(view.width), int(view.height),
                                            view.pixels)) {
        ALOGE("failed to allocate output image memory");
        return false;
    }
    // The crop writes region-sized rows: the bitmap must hold them.
    if (int64_t(region->width) > int64_t(view.width) || int64_t(region->height) > int64_t(view.height)) {
        ALOGE("failed to allocate output image memory");
        return false;
    }
    frame->setRegion(const_cast<TolvaRegion*>(region));
    const bool fromMade = mode == TOLVA_DECODE_MODE_GAINMAP && makeGainmap;
    return regionStep(mode, frame, fromMade,
                      mode == TOLVA_DECODE_MODE_GAINMAP ? "failed to decode gain image(%d), mode(%d)"
                                                        : "failed to decode image(%d), mode(%d)");
}

// The two XMP blocks have different jobs: the gain map's supplies the parameters, while the
// cover's decides whether there is a gain map at all. The answer and the parameters are stored in
// mInfo, where process() and getGainmapInfo() pick them up.
bool TolvaDecoderHeif::hasGainmap() {
    if (!mInitialized) return false;
    sp<TolvaXmp> xmp = new (std::nothrow) TolvaXmp();
    if (xmp == nullptr) return false;
    // The parse result is not tested here, because this block alone does not settle the answer.
    sp<TolvaFrame> gainXmp = getXmpData(TOLVA_DECODE_MODE_GAINMAP);
    if (gainXmp != nullptr && gainXmp->getXmp() != nullptr && gainXmp->getXmpSize() > 0) {
        const int size = trimmedXmpSize(gainXmp->getXmp(), gainXmp->getXmpSize());
        ALOGI("gainmapXmpSize(%d)", size);
        xmp->parseGainmapInfoFromXmpBuf(reinterpret_cast<const char*>(gainXmp->getXmp()), size, mParsedGainmapInfo);
    }
    sp<TolvaFrame> coverXmp = getXmpData(TOLVA_DECODE_MODE_PRIMARY);
    // The raw pointer is tested first to tell an ordinary picture without XMP, logged at debug
    // level, from XMP that is present but could not be fetched, which is logged as an error.
    if (mInfo.cover.xmp == nullptr) {
        ALOGD("cover xmp data does not exist, sdr image");
        return false;
    }
    if (coverXmp == nullptr || coverXmp->getXmpSize() <= 0) {
        ALOGE("coverXmp(%p), coverXmpSize(%d)", mInfo.cover.xmp, mInfo.cover.xmpSize);
        return false;
    }
    const int size = trimmedXmpSize(coverXmp->getXmp(), coverXmp->getXmpSize());
    ALOGI("coverXmpSize(%d)", size);
    const bool has = xmp->hasGainmapFromPrimaryXmpBuf(reinterpret_cast<const char*>(coverXmp->getXmp()), size);
    mInfo.hasGainmap = has;
    if (!has) return false;
    // The parameters are published only once the cover confirms the gain map; until then they stay
    // in mParsedGainmapInfo.
    mInfo.gainmapInfo = mParsedGainmapInfo;
    return true;
}

}  // namespace android
