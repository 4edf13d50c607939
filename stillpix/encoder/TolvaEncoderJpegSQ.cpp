// Encodes JPEG with quantization tables that lorq derives from the picture itself. The buffered
// path (init, process, finish) embeds the thumbnail in the picture's EXIF, brings the cover to
// 16-aligned I420 and lets squeezeEncode write into the caller's buffer. The process overload that
// takes a path needs no init: it encodes with a lorq engine and writes the result to a file. The
// on-the-fly calls are forwarded to an inner TolvaEncoderJpegNuvra that initOTF creates.
#define LOG_TAG "TolvaEncoderJpegSQ"

#include "TolvaEncoderJpegSQ.h"

#include <log/log.h>
#include <nuvra/NuvraBufferCodec.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "TolvaEncoderJpegNuvra.h"
#include "TolvaExifUtils.h"
#include "encoder/JpegAppData.h"
#include "heif/lorq.h"
#include "tazo/tazo_csc.h"

namespace android {
namespace {

constexpr int kAlignment = 16;
constexpr int kTableBlockBytes = 128;  // two 8-bit 64-entry tables, luma first
// The thumbnail shares one APP1 segment with the rest of the EXIF. Of its 65,533 payload bytes
// this leaves 5,533 for everything else.
constexpr int kMaxThumbnailBytes = 60000;
// Tried from best to worst; the first quality whose result fits and can be embedded wins.
constexpr int kThumbnailQualities[] = {90, 85, 75, 60, 45, 20};
// The Wzjpg encoder reports success as 1, unlike the lorq calls, where a negative value means
// failure.
constexpr int kEncodeOk = 1;
constexpr int kLorqWorkers = 4;
constexpr int kReallocSlack = 1024;

// Rounds up to a multiple of 16: 1080 gives 1095 / 16 = 68, so 1088, while 1088 stays 1088. Meant
// for non-negative sizes.
int alignUp(int value) { return (value + kAlignment - 1) / kAlignment * kAlignment; }

// RGBA has no code here, so such a frame must go through convertYUVFrame before it can be encoded.
int encodeColorCode(TolvaColorFormat format) {
    switch (format) {
        case TOLVA_COLOR_FORMAT_YUV420: return WZ_COLOR_I420;
        case TOLVA_COLOR_FORMAT_NV21: return WZ_COLOR_NV21;
        case TOLVA_COLOR_FORMAT_NV12: return WZ_COLOR_NV12;
        default: return -1;
    }
}

// A new I420 frame with 16-aligned stride and elevation carrying the source's EXIF and ICC.
sp<TolvaFrame> newAlignedI420(const sp<TolvaFrame>& source) {
    sp<TolvaFrame> frame = new (std::nothrow) TolvaFrame();
    // The visible size stays that of the source; only stride and elevation are rounded up.
    const int width = source->getWidth(), height = source->getHeight();
    if (frame == nullptr ||
        !frame->allocate(TOLVA_COLOR_FORMAT_YUV420, width, height, alignUp(width), alignUp(height))) {
        ALOGE("can not allocate yuv instance");
        return nullptr;
    }
    // squeezeEncode reads EXIF and ICC from the frame it encodes, so a converted frame without
    // them would yield a JPEG without metadata.
    frame->setExif(source->getExif(), source->getExifSize());
    frame->setIcc(source->getIcc(), source->getIccSize());
    return frame;
}

// The lorq tables of the picture into the block; on any failure the block stays zero.
void squeezeTables(const QEMN_IMGB* image, uint8_t* tables) {
    int status = lorq_init();
    if (status < 0) {
        ALOGE("can not initialize engine(%d)", status);
        return;
    }
    // No callbacks and a worker count of 0, where the path overload of process passes the
    // wobz_mtal functions and kLorqWorkers.
    const LORQE_CDSC desc = {1, image->w, image->h, 0, image->cs, nullptr, nullptr, nullptr, nullptr, 0};
    void* engine = lorqe_create(&desc, &status);
    // Each step runs only if the one before it succeeded, and status keeps the last result for the
    // check after the chain.
    if (engine == nullptr || status < 0) {
        ALOGE("can not create engine(%d)", status);
    } else if ((status = lorqe_push(engine, image)) < 0) {
        ALOGE("can not set image(%d)", status);
    } else if ((status = lorqe_get_qtbl(engine, 2, tables)) < 0) {
        ALOGW("can not generate optimal q-table(%d)", status);
    }
    // Clears whatever a failed call may have left behind, since an all-zero block is the sign for
    // having no tables.
    if (status < 0) memset(tables, 0, kTableBlockBytes);
    lorqe_delete(engine);
    lorq_deinit();
}

}  // namespace

TolvaEncoderJpegSQ::TolvaEncoderJpegSQ() : TolvaEncoder(TOLVA_ENCODER_TYPE_JPEG_SQ) {}

TolvaEncoderJpegSQ::~TolvaEncoderJpegSQ() = default;

bool TolvaEncoderJpegSQ::init(sp<TolvaUserData> userData, void* out, int size) {
    mUserData = userData;
    if (out == nullptr || size <= 0) {
        ALOGE("Invalid output buffer(%p:%d)", out, size);
        return false;
    }
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    // finish reports this value, so a failed process after a new init yields 0 rather than the
    // size of an earlier image.
    mWritten = 0;
    ALOGI("success to init");
    return true;
}

bool TolvaEncoderJpegSQ::process(sp<TolvaFrame> picture, sp<TolvaFrame> thumbnail) {
    // Nothing to write is a failure, not an empty success; finish then reports 0.
    if (picture == nullptr) {
        ALOGE("can not convert cover image");
        return false;
    }
    if (mOutput == nullptr) {
        ALOGE("Invalid output buffer(%p:%d)", static_cast<void*>(mOutput), int(mCapacity));
        return false;
    }
    // Has to precede the conversion, because a converted frame takes over the picture's EXIF as it
    // is at that moment. A thumbnail that can't be embedded does not stop the cover from being
    // encoded. The caller's frame is changed: its EXIF is replaced when embedding succeeds.
    makeExifWithThumbnail(picture, thumbnail);
    sp<TolvaFrame> yuv = convertYUVFrame(picture);
    if (yuv == nullptr) {
        ALOGE("can not convert cover image");
        return false;
    }
    int size = 0;
    const int result = squeezeEncode(yuv, mUserData, 0, 0, mOutput, mCapacity, size);
    if (result != 0) {
        ALOGE("do not encode image due to error(%d)", result);
        return false;
    }
    ALOGI("success to encode image(%d)", size);
    mWritten = size;
    return true;
}

int TolvaEncoderJpegSQ::finish() { return mWritten; }

// Returns 0 on success and a nonzero code on failure; size holds the encoded length only after
// success. The frame must not be null, while userData may be.
int TolvaEncoderJpegSQ::squeezeEncode(const sp<TolvaFrame>& frame, const sp<TolvaUserData>& userData, int /*ignored*/,
                                      int quality, uint8_t* out, int capacity, int& size) {
    const int code = encodeColorCode(frame->getColorFormat());
    if (code < 0) {
        ALOGE("Can not support color format(%d)", int(frame->getColorFormat()));
        return -1;
    }
    size = 0;
    std::vector<uint8_t> app;
    int infoLength = 0;
    const uint8_t* info = userData != nullptr ? userData->getCameraInfo(infoLength) : nullptr;
    // The first operand is widened so that the whole sum is done in 64 bits. With no metadata at
    // all, app stays empty and the encoder gets a null pointer with length 0.
    if (int64_t(frame->getExifSize()) + frame->getIccSize() + infoLength >= 1) {
        appendExifSegment(app, frame->getExif(), frame->getExifSize());
        appendIccSegments(app, frame->getIcc(), frame->getIccSize());
        appendCameraInfoSegment(app, info, infoLength, LOG_TAG);
    }
    // Quality 0 asks lorq for the picture's own tables; without them (an all-zero block) the encoder takes
    // its standard tables at quality 90.
    uint8_t tables[kTableBlockBytes] = {};
    const QEMN_IMGB* image = frame->getQemnImgb();
    // With any other quality the block stays zero and the encoder works from the quality value
    // alone.
    if (quality == 0) squeezeTables(image, tables);
    void* planes[3] = {image->a[0], image->a[1], image->a[2]};
    const int strides[3] = {image->s[0], image->s[1], image->s[2]};
    unsigned char* output = out;
    // Goes in as the buffer's capacity and is read back as the number of bytes produced.
    int length = capacity;
    const int result = WzjpgEncodeToBuffer7(&output, &length, planes, strides, image->w, image->h, code, quality,
                                            app.empty() ? nullptr : app.data(), int(app.size()), tables);
    if (result != kEncodeOk) {
        ALOGE("can not encode image(%d)", result);
        // Callers read 0 as success, so an encoder result of 0, which is a failure, becomes -1.
        // Other failure codes pass through unchanged.
        return result == 0 ? -1 : result;
    }
    size = length;
    return 0;
}

// The result may be the input frame itself, when it is already I420 with aligned stride and
// elevation; changing it then changes the caller's frame. Otherwise it is a new frame, or null on
// failure.
sp<TolvaFrame> TolvaEncoderJpegSQ::convertYUVFrame(const sp<TolvaFrame>& frame) {
    if (frame == nullptr) return nullptr;
    const TolvaColorFormat format = frame->getColorFormat();
    switch (format) {
        case TOLVA_COLOR_FORMAT_RGBA8888:
        case TOLVA_COLOR_FORMAT_NV21:
        case TOLVA_COLOR_FORMAT_NV12: {
            sp<TolvaFrame> yuv = newAlignedI420(frame);
            if (yuv == nullptr) return nullptr;
            // RGBA is converted as full range and the NV formats as limited range. Source and
            // target are given the same value, which also overwrites the range stored in the
            // source frame.
            const bool fullRange = format == TOLVA_COLOR_FORMAT_RGBA8888;
            const int range = fullRange ? PLOV_RANGE_BT601_FULL : PLOV_RANGE_BT601_LIMITED;
            frame->getPlovImgb()->range = range;
            yuv->getPlovImgb()->range = range;
            ALOGI("change color format(%d:%d)", int(format), int(fullRange));
            if (tazo_csc(frame->getPlovImgb(), yuv->getPlovImgb()) != 0) {
                ALOGE("Can not convert color space(%d)", int(format));
                return nullptr;
            }
            return yuv;
        }
        case TOLVA_COLOR_FORMAT_YUV420: {
            const int stride = frame->getStride(), elevation = frame->getElevation();
            // A 1920x1080 frame with elevation 1080 fails this test, as 1080 % 16 is 8, and is
            // copied to one with elevation 1088.
            if (stride % kAlignment == 0 && elevation % kAlignment == 0) return frame;
            ALOGI("need to copy to match 16 align (%dx%d:%dx%d)", frame->getWidth(), frame->getHeight(), stride,
                  elevation);
            sp<TolvaFrame> yuv = newAlignedI420(frame);
            if (yuv == nullptr) return nullptr;
            const PLOV_IMGB* src = frame->getPlovImgb();
            const PLOV_IMGB* dst = yuv->getPlovImgb();
            // Copied row by row because the strides of the two frames can differ; only the visible
            // width of each plane is taken, not its padding.
            for (int i = 0; i < 3; ++i) {
                const auto* from = static_cast<const uint8_t*>(src->a[i]);
                auto* to = static_cast<uint8_t*>(dst->a[i]);
                for (int row = 0; row < src->h[i]; ++row) {
                    memcpy(to + size_t(row) * dst->s[i], from + size_t(row) * src->s[i], size_t(src->w[i]));
                }
            }
            return yuv;
        }
        default:
            ALOGE("Can not support color format(%d)", int(format));
            return nullptr;
    }
}

// Makes a best effort: each early exit leaves the picture's EXIF as it was, since setExif runs
// only once a finished APP1 exists.
void TolvaEncoderJpegSQ::makeExifWithThumbnail(const sp<TolvaFrame>& frame, const sp<TolvaFrame>& thumbnail) {
    // The thumbnail goes into existing EXIF data; a picture that has none gets no thumbnail.
    if (frame->getExifSize() <= 0 || thumbnail == nullptr) return;
    sp<TolvaFrame> yuv = convertYUVFrame(thumbnail);
    if (yuv == nullptr) {
        ALOGE("can not convert thumbnail");
        return;
    }
    // Allows four bytes per pixel, so 320x240 gets 307,200. The product is formed in 64 bits and
    // then checked, because squeezeEncode takes its capacity as an int.
    const int64_t bufferBytes = int64_t(yuv->getWidth()) * yuv->getHeight() * 4;
    if (bufferBytes <= 0 || bufferBytes > INT32_MAX) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
    for (int quality : kThumbnailQualities) {
        int size = 0;
        // Null user data keeps the camera info out of the thumbnail, and a nonzero quality skips
        // the lorq table search.
        const int result = squeezeEncode(yuv, nullptr, 0, quality, buffer.data(), int(bufferBytes), size);
        if (result != 0) {
            ALOGE("do not make thumbnail image due to error(%d)", result);
            return;
        }
        // Too large means trying the next lower quality: 70,000 bytes at 90 is rejected and 58,000
        // at 85 is accepted. If even quality 20 is too large, the loop ends without embedding
        // anything.
        if (size > kMaxThumbnailBytes) {
            ALOGW("retry encoding to thumbnail image(%d:%d)", quality, size);
            continue;
        }
        sp<TolvaExifUtils> exif = new (std::nothrow) TolvaExifUtils();
        if (exif == nullptr || !exif->initialize(frame->getExif(), frame->getExifSize())) return;
        // A failure here also moves on to the next quality, where a smaller thumbnail may fit.
        // Each attempt starts from a fresh helper and the original EXIF.
        if (!exif->setThumbnail(yuv->getWidth(), yuv->getHeight(), buffer.data(), size) || !exif->generateApp1()) {
            continue;
        }
        // The APP1 data must reach the frame before destroyApp1 gives it up.
        frame->setExif(exif->app1(), int(exif->app1Size()));
        exif->destroyApp1();
        ALOGI("success to encode thumbnail image(%d:%d)", quality, size);
        return;
    }
}

void TolvaEncoderJpegSQ::setExtraConfig(void* engine, int flag, int value) {
    int size = int(sizeof(int32_t));
    // A zero flag leaves the Huffman setting as it is rather than switching it off. Failures in
    // either setting are logged and otherwise ignored.
    if (flag != 0) {
        int32_t on = 1;
        const int r = lorqe_config(engine, LORQE_CFG_OPTIMIZE_HUFFMAN, &on, &size);
        if (r < 0) ALOGW("Can not set config(%d:%d)", LORQE_CFG_OPTIMIZE_HUFFMAN, r);
    }
    int32_t v = value;
    const int r = lorqe_config(engine, LORQE_CFG_RESTART_ROWS, &v, &size);
    if (r < 0) ALOGW("Can not set config(%d:%d)", LORQE_CFG_RESTART_ROWS, r);
}

// EXIF that is missing or does not begin with the Exif header is not an error: nothing is set and
// the result is true.
bool TolvaEncoderJpegSQ::setExternalExif(void* engine, const sp<TolvaFrame>& frame) {
    static const uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0};
    const int size = frame->getExifSize();
    if (frame->getExif() == nullptr || size < int(sizeof(kExifHeader)) ||
        memcmp(frame->getExif(), kExifHeader, sizeof(kExifHeader)) != 0)
        return true;
    // One APP1 segment holds at most 65,533 payload bytes.
    if (size + 2 > 0xFFFF) {
        ALOGE("Can not set external exif info(%d)", size);
        return false;
    }
    // The length field is big-endian and counts its own two bytes but not the marker. For 1,000
    // bytes of EXIF it is 1,002, or 0x03EA, stored as 03 EA.
    std::vector<uint8_t> segment = {0xFF, 0xE1, uint8_t((size + 2) >> 8), uint8_t(size + 2)};
    segment.insert(segment.end(), frame->getExif(), frame->getExif() + size);
    frame->setExif(segment.data(), int(segment.size()));
    int length = int(segment.size());
    const int r = lorqe_config(engine, LORQE_CFG_EXTERNAL_EXIF, segment.data(), &length);
    if (r < 0) {
        ALOGE("Can not set external exif info(%d)", r);
        return false;
    }
    return true;
}

// The three planes lie in one block, and the image only points into it. The caller owns the
// returned block, must keep it while the image is in use and releases it with freeImgb.
uint8_t* TolvaEncoderJpegSQ::allocImgb(const LORQE_CDSC* desc, QEMN_IMGB* imgb) {
    memset(imgb, 0, sizeof(*imgb));
    if (desc->code != QEMN_CS_YUV420) {
        ALOGE("Unspported color format(%d)", desc->code);
        return nullptr;
    }
    const int w = desc->width, h = desc->height;
    // Chroma sizes round up for odd dimensions before they are aligned. A 1920x1080 image gets
    // 1920x1088 for luma and 960x544 for each chroma plane, 3,133,440 bytes in all.
    const int strides[3] = {alignUp(w), alignUp((w + 1) / 2), alignUp((w + 1) / 2)};
    const int rows[3] = {alignUp(h), alignUp((h + 1) / 2), alignUp((h + 1) / 2)};
    const size_t bytes = size_t(strides[0]) * rows[0] + size_t(strides[1]) * rows[1] + size_t(strides[2]) * rows[2];
    // Zeroed memory gives the padding right of and below the picture a defined value, as the copy
    // in process fills only the visible part.
    uint8_t* block = static_cast<uint8_t*>(calloc(1, bytes));
    if (block == nullptr) return nullptr;
    imgb->w = w;
    imgb->h = h;
    imgb->cs = QEMN_CS_YUV420;
    uint8_t* at = block;
    for (int i = 0; i < 3; ++i) {
        imgb->s[i] = strides[i];
        imgb->e[i] = rows[i];
        imgb->a[i] = at;
        at += size_t(strides[i]) * rows[i];
    }
    return block;
}

void TolvaEncoderJpegSQ::freeImgb(uint8_t* block) { free(block); }

bool TolvaEncoderJpegSQ::writeToFile(const char* path, const uint8_t* data, int length) {
    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        ALOGE("Can not open file(%s) due to (%s)", path, strerror(errno));
        return false;
    }
    int written = 0;
    // fwrite may accept fewer bytes than asked, so the rest is offered again until all is written
    // or no progress is made.
    while (written < length) {
        const size_t n = fwrite(data + written, 1, size_t(length - written), file);
        if (n == 0) break;
        written += int(n);
    }
    // fclose flushes buffered data and can itself fail, so its result counts too. It stands first
    // in the condition so that the file is closed even after a short write.
    const bool ok = fclose(file) == 0 && written == length;
    if (!ok) ALOGE("Can not write buffer");
    return ok;
}

// Takes only frames whose PLOV image is YUV420 and does no conversion. The buffer and user data
// given to init play no part.
bool TolvaEncoderJpegSQ::process(sp<TolvaFrame> picture, const char* path) {
    const PLOV_IMGB* src = picture != nullptr ? picture->getPlovImgb() : nullptr;
    if (src == nullptr || src->cs != PLOV_CS_YUV420 || path == nullptr) {
        ALOGE("Unsupported color format");
        return false;
    }
    const LORQE_CDSC desc = {1, src->w[0], src->h[0], 0, QEMN_CS_YUV420, wobz_mtal_create, wobz_mtal_run,
                             wobz_mtal_join, wobz_mtal_delete, kLorqWorkers};
    const double n = double(desc.width) * desc.height;
    // The allowance per pixel shrinks as the picture grows. At 12,000,000 pixels it is 1.0625 -
    // 0.0625 = 1 byte, so 12,000,000 bytes; at 204,000,000 pixels it reaches 0 and the picture is
    // refused.
    const int64_t capacity = int64_t((n / -192000000.0 + 1.0625) * n);
    if (capacity <= 0 || capacity > INT32_MAX) {
        ALOGE("Can not allocate output bitstream buffer");
        return false;
    }
    std::vector<uint8_t> out;
    out.resize(size_t(capacity));
    int status = lorq_init();
    if (status < 0) {
        ALOGE("Can not init lorq(%d)", status);
        return false;
    }
    void* engine = lorqe_create(&desc, &status);
    if (engine == nullptr || status < 0) {
        ALOGE("Can not create lorq(%d)", status);
        // From a successful lorq_init on, each exit has to be matched by lorq_deinit.
        lorq_deinit();
        return false;
    }
    bool ok = false;
    uint8_t* block = nullptr;
    // Runs once; the loop exists so that break can leave from any step and still reach the shared
    // cleanup below, where a block that is still null is harmless to free.
    do {
        int32_t zero = 0;
        int size = int(sizeof(zero));
        status = lorqe_config(engine, LORQE_CFG_RESTART_ROWS, &zero, &size);
        if (status < 0) ALOGW("Can not set config(%d:%d)", LORQE_CFG_RESTART_ROWS, status);
        QEMN_IMGB image;
        block = allocImgb(&desc, &image);
        if (block == nullptr) {
            ALOGE("Can not support color format(%d)", desc.code);
            break;
        }
        // The copy goes into the aligned layout that allocImgb sets up, row by row because source
        // and target strides can differ.
        for (int i = 0; i < 3; ++i)
            for (int row = 0; row < src->h[i]; ++row)
                memcpy(static_cast<uint8_t*>(image.a[i]) + size_t(row) * image.s[i],
                       static_cast<const uint8_t*>(src->a[i]) + size_t(row) * src->s[i], size_t(src->w[i]));
        status = lorqe_push(engine, &image);
        if (status < 0) {
            ALOGE("Can not push to lorq(%d)", status);
            break;
        }
        if (!setExternalExif(engine, picture)) break;
        uint8_t tables[kTableBlockBytes] = {};
        status = lorqe_get_qtbl(engine, 2, tables);
        if (status < 0) {
            ALOGE("Can not make q table in lorq(%d)", status);
            break;
        }
        const LORQE_OUTPUT output = {out.data(), int32_t(out.size())};
        int result = 0;
        lorqe_encode(engine, &output, &result);
        // A full output buffer is not final: the engine is asked for the size it needs, and the
        // finished stream is copied out without encoding again.
        if (result == LORQ_ERR_OUTBUF) {
            int needed = 0;
            // The upper bound keeps the addition of the slack from overflowing an int. A reported
            // 13,000,000 becomes a buffer of 13,001,024 bytes.
            if (lorqe_config(engine, LORQE_CFG_QUERY_SIZE, nullptr, &needed) < 0 || needed <= 0 ||
                needed > INT32_MAX - kReallocSlack)
                break;
            needed += kReallocSlack;
            ALOGI("reallocate large size(%d)", needed);
            out.assign(size_t(needed), 0);
            if (lorqe_config(engine, LORQE_CFG_COPY_OUT, out.data(), &needed) < 0) break;
            // The copy call receives needed by address, as the buffer size, and its value
            // afterwards is the length written to the file.
            result = needed;
        } else if (result < 0) {
            ALOGE("Can not encode in lorq(%d)", result);
            break;
        }
        ok = writeToFile(path, out.data(), result);
    } while (false);
    freeImgb(block);
    // The engine is deleted before the library it belongs to is shut down.
    lorqe_delete(engine);
    lorq_deinit();
    return ok;
}

bool TolvaEncoderJpegSQ::initOTF(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) {
    // Replacing the inner encoder drops the reference to the previous one, whose destructor ends
    // any session it still has open.
    mInner = new (std::nothrow) TolvaEncoderJpegNuvra();
    return mInner != nullptr && mInner->initOTF(cover, userData, out, size);
}

bool TolvaEncoderJpegSQ::processCoverOTF(sp<TolvaFrame> part, bool& flag) {
    return mInner != nullptr && mInner->processCoverOTF(part, flag);
}

bool TolvaEncoderJpegSQ::processThumbnailOTF(sp<TolvaFrame> thumbnail) {
    return mInner != nullptr && mInner->processThumbnailOTF(thumbnail);
}

// Without an earlier initOTF the result is -1, the same value the inner encoder gives when it has
// no session.
int TolvaEncoderJpegSQ::finishOTF() { return mInner != nullptr ? mInner->finishOTF() : -1; }

}  // namespace android
