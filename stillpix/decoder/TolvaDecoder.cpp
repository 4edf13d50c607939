// Picks a decoder from the first bytes of a picture and holds what the concrete decoders share:
// the input buffer, the picture info and the XMP and ICC getters. Create() only looks at the
// bytes, so the caller must still call an init on the object it returns. Input is either borrowed,
// through adoptData(), or read from a path into a malloc'd buffer that releaseInput() frees. The
// getters answer from mInfo.
#define LOG_TAG "TolvaDecoder"

#include "TolvaDecoder.h"

#include <log/log.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "TolvaDecoderHeif.h"
#include "TolvaDecoderJpeg.h"
#include "TolvaDecoderRaster.h"
#include "decoder/DecoderSupport.h"

namespace android {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kFtypAt = 4;
constexpr int kFirstBrandAt = 8;
constexpr int kLastBrandAt = 28;
constexpr int kBrandBytes = 4;

// Bytes 4 to 7 must be "ftyp"; "heic" is then looked for in the 4-byte slots at 8, 12 and so on up
// to 28, six in all. A slot counts only if it lies wholly in the data: with 18 bytes, slots 8 and
// 12 are read and 16 is not.
bool isHeif(const unsigned char* data, int size) {
    if (size < kFirstBrandAt || memcmp(data + kFtypAt, "ftyp", 4) != 0) return false;
    for (int at = kFirstBrandAt; at <= kLastBrandAt && at + kBrandBytes <= size; at += kBrandBytes) {
        if (memcmp(data + at, "heic", kBrandBytes) == 0) return true;
    }
    return false;
}

}  // namespace

TolvaInfo::TolvaInfo() { clear(); }

void TolvaInfo::clear() {
    cover = TolvaPictureInfo{};
    thumbnail = TolvaPictureInfo{};
    hasGainmap = false;
    gainmap = TolvaPictureInfo{};
    filled = 0;
    gainmapInfo = TolvaGainmapInfo();
}

TolvaDecoder::TolvaDecoder()
    : mInputKind(INPUT_NONE), mInitialized(false), mPreferredFormat(TOLVA_COLOR_FORMAT_NONE), mData(nullptr),
      mDataSize(0), mOwnedData(nullptr) {}

TolvaDecoder::~TolvaDecoder() { releaseInput(); }

// mData is cleared only when it points at the owned buffer, since it would dangle after the free.
// A buffer borrowed from a caller stays in place.
void TolvaDecoder::releaseInput() {
    if (mOwnedData != nullptr) {
        if (mData == mOwnedData) {
            mData = nullptr;
            mDataSize = 0;
        }
        free(mOwnedData);
        mOwnedData = nullptr;
    }
}

// Null means an unknown format, empty input or a failed allocation. Each test checks the size
// before it reads, so a 2-byte input matches none.
sp<TolvaDecoder> TolvaDecoder::Create(const unsigned char* data, int size) {
    if (data == nullptr || size <= 0) return nullptr;
    if (isHeif(data, size)) return sp<TolvaDecoder>(new (std::nothrow) TolvaDecoderHeif());
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return sp<TolvaDecoder>(new (std::nothrow) TolvaDecoderJpeg());
    }
    if (size >= int(sizeof(kPngSignature)) && memcmp(data, kPngSignature, sizeof(kPngSignature)) == 0) {
        return sp<TolvaDecoder>(new (std::nothrow) TolvaDecoderPng());
    }
    return nullptr;
}

// Only loads the file; it parses nothing and leaves mInitialized alone. The new file is read
// before the old one is released, so a failed read keeps the earlier input.
bool TolvaDecoder::init(const char* path) {
    decoder::WholeFile file;
    switch (decoder::readWholeFile(path, &file)) {
        case decoder::FileStep::kOk:
            break;
        case decoder::FileStep::kOpen:
            ALOGE("can not open file(%s)", path != nullptr ? path : "");
            return false;
        case decoder::FileStep::kSeek:
            ALOGE("can not handle input path due to %s", strerror(file.error));
            return false;
        case decoder::FileStep::kSize:
        case decoder::FileStep::kAllocate:
            ALOGE("can not allocate large memory(%ld)", long(file.fileSize));
            return false;
        case decoder::FileStep::kRead:
            // A short read leaves error at 0, where strerror would have no failure to name.
            ALOGE("can not read input path due to %s", file.error != 0 ? strerror(file.error) : "end of file");
            return false;
    }
    // A second path replaces the first file.
    releaseInput();
    mOwnedData = file.data;
    mData = file.data;
    mDataSize = file.size;
    return true;
}

// The buffer is borrowed, not copied, so it must outlive its use here. mData and mDataSize are set
// before parse() runs so that it can read them, and are cleared if it fails, which leaves the
// decoder open to another try.
bool TolvaDecoder::adoptData(const unsigned char* data, int size, const char* logTag,
                             const std::function<bool()>& parse) {
    if (mInitialized) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "Already initialized, please deinit first");
        return false;
    }
    if (data == nullptr || size <= 0) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "invalid input buffer(%p:%d)", data, size);
        return false;
    }
    mData = data;
    mDataSize = size;
    if (!parse()) {
        mData = nullptr;
        mDataSize = 0;
        return false;
    }
    mInputKind = INPUT_DATA;
    mInitialized = true;
    return true;
}

bool TolvaDecoder::parseInfo(TolvaDecodeMode) { return true; }

bool TolvaDecoder::getInfo(TolvaInfo* info) {
    if (info == nullptr) return false;
    *info = mInfo;
    return true;
}

bool TolvaDecoder::getGainmapInfo(TolvaInfo* info) {
    // hasGainmap() must run before the copies: the HEIF decoder fills mInfo.gainmapInfo while
    // answering it. The cover and thumbnail in the caller's struct are left as they were.
    if (info == nullptr || !hasGainmap()) return false;
    info->hasGainmap = mInfo.hasGainmap;
    info->gainmap = mInfo.gainmap;
    info->gainmapInfo = mInfo.gainmapInfo;
    return true;
}

// The returned frame carries the XMP and no pixels. Modes other than gain map and primary give
// null, as does a missing or empty block.
sp<TolvaFrame> TolvaDecoder::getXmpData(TolvaDecodeMode mode) {
    const TolvaPictureInfo* picture = mode == TOLVA_DECODE_MODE_GAINMAP   ? &mInfo.gainmap
                                      : mode == TOLVA_DECODE_MODE_PRIMARY ? &mInfo.cover
                                                                          : nullptr;
    if (picture == nullptr || picture->xmp == nullptr || picture->xmpSize <= 0) return nullptr;
    sp<TolvaFrame> frame = new (std::nothrow) TolvaFrame();
    if (frame != nullptr) frame->setXmp(picture->xmp, picture->xmpSize);
    return frame;
}

sp<TolvaFrame> TolvaDecoder::getIccData(TolvaDecodeMode mode) {
    const TolvaPictureInfo* picture = mode == TOLVA_DECODE_MODE_GAINMAP     ? &mInfo.gainmap
                                      : mode == TOLVA_DECODE_MODE_THUMBNAIL ? &mInfo.thumbnail
                                      : mode == TOLVA_DECODE_MODE_PRIMARY   ? &mInfo.cover
                                                                            : nullptr;
    if (picture == nullptr || picture->icc == nullptr || picture->iccSize <= 0) return nullptr;
    sp<TolvaFrame> frame = new (std::nothrow) TolvaFrame();
    if (frame != nullptr) frame->setIcc(picture->icc, picture->iccSize);
    return frame;
}

}  // namespace android
