// Builds an HDR picture from a JPEG file that also holds a gain map, found through a named ZMF
// metadata unit. init() loads the whole file, and process() reads the unit, decodes gain map and
// main image to I420 and lets Lumeq combine them with the unit's brightness ratio. The result
// carries the HDR, SDR and gain-map frames together. A file must be loaded and YUV420 or SCRGB
// chosen before process(), as only these two formats get HDR pixels.
#define LOG_TAG "TolvaDecoderHdrImage"

#include "TolvaDecoderHdrImage.h"

#include <log/log.h>
#include <nuvra/NuvraBufferCodec.h>
#include <zmf/ZmfExtension.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "decoder/DecoderSupport.h"
#include "lumeq/Lumeq.h"

namespace android {
namespace {

constexpr char kUnitName[] = "Lumeq_Metadata";
// The unit: 10 signature bytes, the brightness ratio (float), 4 unread bytes, gain-map offset and size (int32).
constexpr int kSignatureBytes = 10;
constexpr int kRatioAt = 10;
constexpr int kGainmapOffsetAt = 18;
constexpr int kGainmapSizeAt = 22;
constexpr int kUnitBytes = 26;
constexpr int kGainmapRatio = 4;

// Puts the value together byte by byte, so neither alignment nor the machine's byte order matters.
// The bytes are widened as unsigned first, since char may be signed and would smear its sign over
// the higher bits. Bytes 00 10 00 00 give 4096.
int32_t readLe32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return int32_t(uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24);
}

// Releases the ZMF handle on whichever return process() takes. It must not be copied, because each
// copy would release the same handle.
struct ZmfHandle {
    void* handle;
    ~ZmfHandle() { releaseZMFBuffer(handle); }
};

}  // namespace

TolvaDecoderHdrImage::TolvaDecoderHdrImage()
    : mPreferredFormat(TOLVA_COLOR_FORMAT_NONE), mData(nullptr), mDataSize(0) {}

TolvaDecoderHdrImage::~TolvaDecoderHdrImage() { free(mData); }

// The new file is read in full before the old buffer is freed, so after a failure the earlier file
// can still be processed.
bool TolvaDecoderHdrImage::init(const char* path) {
    if (path == nullptr) {
        ALOGE("Invalid path(%s)", "null");
        return false;
    }
    decoder::WholeFile file;
    switch (decoder::readWholeFile(path, &file)) {
        case decoder::FileStep::kOk:
            break;
        case decoder::FileStep::kOpen:
            ALOGW("failed to open file(%s) due to %s", path, strerror(file.error));
            return false;
        case decoder::FileStep::kSeek:
            ALOGE("can not handle input path due to %s", strerror(file.error));
            return false;
        case decoder::FileStep::kSize:
        case decoder::FileStep::kAllocate:
        case decoder::FileStep::kRead:
            ALOGE("can not read input path due to %s", file.error != 0 ? strerror(file.error) : "its size");
            return false;
    }
    // A second file replaces the first.
    free(mData);
    mData = file.data;
    mDataSize = file.size;
    mPath = path;
    ALOGI("succeeded to read file(%s:%d)", path, mDataSize);
    return true;
}

// Formats other than YUV420 and SCRGB are ignored and the earlier choice stays; the result is true
// in either case.
bool TolvaDecoderHdrImage::setPreferredOutputColorFormat(TolvaColorFormat format) {
    if (format == TOLVA_COLOR_FORMAT_YUV420 || format == TOLVA_COLOR_FORMAT_SCRGB) mPreferredFormat = format;
    return true;
}

// Takes JPEG bytes and returns an I420 frame. Stride and elevation are passed as exactly width and
// height because the decode call is given no stride, so its rows have to be packed. Both Wzjpg
// calls report failure as 0.
sp<TolvaFrame> TolvaDecoderHdrImage::decodeToJpeg(const uint8_t* data, int size) {
    int width = 0, height = 0;
    if (WzjpgGetImageInfoFromBuffer(data, 0, size, &width, &height) == 0) {
        ALOGE("Can not get information");
        return nullptr;
    }
    ALOGI("width(%d)xheight(%d)", width, height);
    sp<TolvaFrame> frame = new (std::nothrow) TolvaFrame();
    if (frame == nullptr || !frame->allocate(TOLVA_COLOR_FORMAT_YUV420, width, height, width, height) ||
        WzjpgDecodeBuffer(data, static_cast<uint8_t*>(frame->getPixels()), size, WZ_COLOR_I420, 1) == 0) {
        ALOGE("Can not decode image");
        return nullptr;
    }
    return frame;
}

sp<TolvaHdrImageFrame> TolvaDecoderHdrImage::process(TolvaDecodeMode) {
    if (mData == nullptr || mDataSize <= 0) {
        ALOGE("Invalid buffer");
        return nullptr;
    }
    ZmfHandle zmf{checkZMFInBuffer(mData, mDataSize)};
    if (zmf.handle == nullptr) return nullptr;
    ALOGI("find ZMF DATA(%d)", zmfUnitCount(zmf.handle));
    int64_t unitOffset = 0, unitLength = 0;
    // This position is only logged; the unit itself is fetched by name below.
    if (getZMFInFileByName(zmf.handle, kUnitName, &unitOffset, &unitLength)) {
        ALOGI("find ZMF Offset(%lld:%lld)", static_cast<long long>(unitOffset), static_cast<long long>(unitLength));
    }
    sp<TolvaHdrImageFrame> result = new (std::nothrow) TolvaHdrImageFrame();
    if (result == nullptr) return nullptr;
    zmfdata_unit* unit = extractZMFDataFromFilebyName(zmf.handle, kUnitName, int(strlen(kUnitName)));
    if (unit == nullptr || unit->data == nullptr) return nullptr;
    ALOGI("find lumeq ZMF unit(%d:%d)", unit->name_len, unit->data_len);
    // The unit and the gain-map position it gives are checked before use.
    if (unit->data_len < kUnitBytes) {
        ALOGE("lumeq ZMF unit too short(%d)", unit->data_len);
        return nullptr;
    }
    // Copied with an explicit length, as nothing in the unit promises a terminating zero after
    // these bytes.
    const std::string signature(unit->data, kSignatureBytes);
    ALOGI("data signature %s", signature.c_str());
    float ratio = 0;
    // Offset 10 need not be aligned for a float, so the bytes are copied rather than read through
    // a cast pointer. Unlike the two integers, they are taken in the machine's own byte order.
    memcpy(&ratio, unit->data + kRatioAt, sizeof(ratio));
    const int32_t gainmapOffset = readLe32(unit->data + kGainmapOffsetAt);
    const int32_t gainmapSize = readLe32(unit->data + kGainmapSizeAt);
    ALOGI("HU %f, %d, %d", ratio, gainmapOffset, gainmapSize);
    // The sum is made in 64 bits, since two large int32 values could overflow and pass as
    // negative. In a 5000-byte file, offset 4000 with size 1000 ends exactly at the end and is
    // accepted; size 1001 is refused.
    if (gainmapOffset < 0 || gainmapSize <= 0 || int64_t(gainmapOffset) + gainmapSize > mDataSize) {
        ALOGE("gainmap(%d:%d) is outside the file(%d)", gainmapOffset, gainmapSize, mDataSize);
        return nullptr;
    }
    // The offset counts from the start of the file, not from the metadata unit.
    sp<TolvaFrame> gainmap = decodeToJpeg(mData + gainmapOffset, gainmapSize);
    if (gainmap == nullptr) {
        ALOGE("Can not decode gainmap");
        return nullptr;
    }
    result->setBrightnessRatio(ratio);
    // The main image starts at byte 0. Its own length isn't known here, so the size given is that
    // of the whole file, gain map included.
    sp<TolvaFrame> main = decodeToJpeg(mData, mDataSize);
    if (main == nullptr) {
        ALOGE("Can not decode main image");
        return nullptr;
    }
    sp<TolvaFrame> output = new (std::nothrow) TolvaFrame();
    if (output == nullptr) return nullptr;
    const int width = main->getWidth(), height = main->getHeight();
    output->setColorFormat(mPreferredFormat);
    if (mPreferredFormat == TOLVA_COLOR_FORMAT_SCRGB) {
        // The stride passed here is in bytes, hence the factor on the width.
        if (!output->allocate(TOLVA_COLOR_FORMAT_SCRGB, width, height, width * kScRgbBytesPerPixel, height)) return nullptr;
    } else if (mPreferredFormat == TOLVA_COLOR_FORMAT_YUV420) {
        if (!output->allocate(TOLVA_COLOR_FORMAT_YUV420, width, height)) return nullptr;
    }
    Lumeq::SizeInfo size{};
    size.mainWidth = width;
    size.mainHeight = height;
    size.mainStride = main->getStride();
    size.mainElevation = main->getElevation();
    size.subWidth = gainmap->getWidth();
    size.subHeight = gainmap->getHeight();
    size.subStride = gainmap->getStride();
    size.subElevation = gainmap->getElevation();
    // This is the fixed 4, not the brightness ratio read from the unit, which goes to Lumeq as an
    // argument of its own.
    size.ratio = kGainmapRatio;
    size.method = -1;
    size.dc = -1;
    ALOGI("%d:%d:%d:%d, %d:%d:%d:%d", size.mainWidth, size.mainHeight, size.mainStride, size.mainElevation,
          size.subWidth, size.subHeight, size.subStride, size.subElevation);
    const auto* mainPixels = static_cast<const uint8_t*>(main->getPixels());
    const auto* mapPixels = static_cast<const uint8_t*>(gainmap->getPixels());
    // Both inputs are declared I420 because decodeToJpeg() produces nothing else; only the output
    // layout differs between the two calls.
    if (mPreferredFormat == TOLVA_COLOR_FORMAT_SCRGB) {
        Lumeq::applyLumeqGainMapToScRgb(mainPixels, mapPixels, size, static_cast<uint16_t*>(output->getPixels()), ratio,
                                        Lumeq::IMAGE_FORMAT_I420);
    } else if (mPreferredFormat == TOLVA_COLOR_FORMAT_YUV420) {
        Lumeq::applyLumeqGainMap(mainPixels, mapPixels, size, static_cast<uint8_t*>(output->getPixels()), ratio,
                                 Lumeq::IMAGE_FORMAT_I420);
    }
    result->setFrame(HDR_IMAGE_ROLE_HDR, output);
    result->setFrame(HDR_IMAGE_ROLE_SDR, main);
    result->setFrame(HDR_IMAGE_ROLE_GAINMAP, gainmap);
    return result;
}

}  // namespace android
