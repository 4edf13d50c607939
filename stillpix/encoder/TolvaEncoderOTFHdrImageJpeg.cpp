// Builds a JPEG with an appended gain map while the primary picture is still being fed in. init
// puts a placeholder XMP into the user data and starts the inner encoder on the caller's buffer;
// cover parts and then a thumbnail go through it. The thumbnail or gain-map call that comes first
// closes the primary, and appendGainmap then copies the gain map behind it and patches the XMP and
// MPF inside the finished primary. mSdrSize and mWritten carry the primary's and the total length
// between these steps, and finish returns the total.
#define LOG_TAG "TolvaEncoderOTFHdrImageJpeg"

#include <log/log.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "TolvaEncoderHdrImageJpeg.h"
#include "TolvaEncoderOTFHdrImage.h"
#include "TolvaJpegMpf.h"
#include "TolvaXmpUtils.h"
#include "jpeg/JpegSegmentWalk.h"

namespace android {
namespace {

// The gain-map length named in the primary XMP until the gain map is written: ten digits, room for any length.
constexpr int kPlaceholderLength = 1178683726;
constexpr int kGainmapRatio = 4;
constexpr int64_t kMinGainmapBuffer = 1024000;
constexpr int kApp1Marker = 0xFFE1;

// The primary XMP segment this writer put into the primary: the XMP APP1 that names the placeholder length (camera
// information copied before it may hold XMP segments of its own). Its marker offset and length, or -1.
int findOwnXmpSegment(const uint8_t* data, int size, int* segmentLength) {
    // The quotes make the search match the whole attribute value, not the same digits inside a
    // longer number.
    const std::string placeholder = "\"" + std::to_string(kPlaceholderLength) + "\"";
    return jpeg::walkSegments(data, size, 4, LOG_TAG, [&](int offset, int marker, int length) {
        if (marker != kApp1Marker || length < 2 + jpeg::kXmpHeaderLength ||
            memcmp(data + offset + 4, jpeg::kXmpNamespace, size_t(jpeg::kXmpHeaderLength)) != 0)
            return false;
        const uint8_t* begin = data + offset + 4;
        // length counts its own two bytes but not the two marker bytes, so the segment ends at
        // offset + 2 + length.
        const uint8_t* end = data + offset + 2 + length;
        if (std::search(begin, end, placeholder.begin(), placeholder.end()) == end) return false;
        *segmentLength = length;
        return true;
    });
}

}  // namespace

TolvaEncoderOTFHdrImageJpeg::TolvaEncoderOTFHdrImageJpeg() : mSdrDone(false), mSdrSize(0) {}

TolvaEncoderOTFHdrImageJpeg::~TolvaEncoderOTFHdrImageJpeg() = default;

int TolvaEncoderOTFHdrImageJpeg::init(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) {
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    mWritten = 0;
    mSdrDone = false;
    mSdrSize = 0;
    mUserData = userData;
    mResult = nullptr;
    // appendLumeqInfo changes the object the caller passed in, since sp shares it. It has to come
    // before the XMP version is built from mUserData, or the debug bytes would miss the primary.
    if (mUserData != nullptr && mEngine != nullptr)
        mUserData->appendLumeqInfo(mEngine->getDebugInfo(), mEngine->getDebugInfoSize());
    sp<TolvaUserData> withXmp = makeUserDataWithXmpAndMPF(mUserData, kPlaceholderLength);
    if (withXmp == nullptr) return -1;
    mUserData = withXmp;
    mEncoder = TolvaEncoder::Create(TOLVA_ENCODER_TYPE_JPEG_NUVRA);
    if (mEncoder == nullptr) return -1;
    if (!mEncoder->initOTF(cover, mUserData, out, size)) {
        ALOGE("cat not initialize the otf encoder");
        return -1;
    }
    mCover = cover;
    ALOGI("Success to initialize (%d)", size);
    return 0;
}

int TolvaEncoderOTFHdrImageJpeg::processCover(sp<TolvaFrame> part, bool& flag) {
    return mEncoder != nullptr && mEncoder->processCoverOTF(part, flag) ? 0 : -1;
}

void TolvaEncoderOTFHdrImageJpeg::checkSdrEncodingCompleted() {
    // finishOTF must run once per image, so mSdrDone guards it against the thumbnail and gain-map
    // calls both arriving here.
    if (mEncoder == nullptr || mEncoder->getType() != TOLVA_ENCODER_TYPE_JPEG_NUVRA || mSdrDone) return;
    mSdrSize = mEncoder->finishOTF();
    mWritten = std::max(mSdrSize, 0);
    mSdrDone = true;
    ALOGI("completed sdr image encoding(%d)", mSdrSize);
}

int TolvaEncoderOTFHdrImageJpeg::processThumbnail(sp<TolvaFrame> thumbnail) {
    if (mEncoder == nullptr || !mEncoder->processThumbnailOTF(thumbnail)) return -1;
    checkSdrEncodingCompleted();
    return 0;
}

int TolvaEncoderOTFHdrImageJpeg::appendGainmap(const sp<TolvaFrame>& gainmap, int64_t bufferBytes) {
    if (mSdrSize < 1) {
        ALOGE("failed to encode gainmap(%d)", mSdrSize);
        return -1;
    }
    // The gain map is encoded into a buffer of its own, so a failure leaves the primary and
    // mWritten as they were, and finish still returns the primary's length.
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
    const int length = TolvaEncoderHdrImageJpeg::convertGainmapToJpeg(gainmap, buffer.data(), int(buffer.size()));
    if (length <= 0) {
        ALOGE("failed to encode gainmap(%d)", length);
        return -1;
    }
    // The gain map goes right after the primary, inside the caller's buffer.
    if (int64_t(mWritten) + length > mCapacity) {
        ALOGE("not enough output buffer(%lld:%d)", static_cast<long long>(int64_t(mWritten) + length), int(mCapacity));
        return -1;
    }
    memcpy(mOutput + mWritten, buffer.data(), size_t(length));
    mWritten += length;
    int segmentLength = 0;
    const int p = findOwnXmpSegment(mOutput, mSdrSize, &segmentLength);
    if (p > 0) {
        TolvaGainmapInfo info;
        info.setQorDefault("image/jpeg");
        const std::string xmp = TolvaLumeqXmpUtils::generateForPrimaryImage(length, info);
        const size_t payload = size_t(segmentLength - 2);
        // The segment keeps its declared length, so nothing after it moves: shorter new text is
        // padded with spaces, and text that does not fit is not written.
        if (size_t(jpeg::kXmpHeaderLength) + xmp.size() <= payload) {
            uint8_t* at = mOutput + p + 4;
            memset(at, ' ', payload);
            memcpy(at, jpeg::kXmpNamespace, size_t(jpeg::kXmpHeaderLength));
            memcpy(at + jpeg::kXmpHeaderLength, xmp.data(), xmp.size());
            ALOGI("rewrite primary xmp buffer(%d:0x%x)", int(xmp.size()), unsigned(xmp.size()));
        }
    }
    sp<TolvaJpegMpf> mpf = new TolvaJpegMpf();
    // Runs last, since it takes both final lengths, the primary's and the gain map's.
    mpf->updateGainmapInfo(mOutput, mCapacity, mSdrSize, length);
    return 0;
}

int TolvaEncoderOTFHdrImageJpeg::processGainmap(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value) {
    sp<TolvaHdrImageFrame> result;
    if (mEngine != nullptr && sdr != nullptr)
        result = mEngine->createGainmapWithResizeRatio(sdr, hdr, hdr != nullptr ? value : 0, kGainmapRatio);
    // The primary is closed even when no gain map came out, so finish can still return it on its
    // own.
    checkSdrEncodingCompleted();
    if (result == nullptr || result->getFrame(HDR_IMAGE_ROLE_GAINMAP) == nullptr) return -1;
    mResult = result;
    sp<TolvaFrame> base = result->getFrame(HDR_IMAGE_ROLE_SDR);
    const int64_t pixels = base != nullptr ? int64_t(base->getWidth()) * base->getHeight() : 0;
    // A 4000x3000 base gives a 12,000,000-byte buffer; a missing or small base, such as 1000x1000,
    // gets the 1,024,000-byte minimum.
    return appendGainmap(result->getFrame(HDR_IMAGE_ROLE_GAINMAP), std::max(pixels, kMinGainmapBuffer));
}

int TolvaEncoderOTFHdrImageJpeg::processGainmap(sp<TolvaFrame> gainmap, const TolvaGainmapInfo& info) {
    checkSdrEncodingCompleted();
    if (gainmap == nullptr) return -1;
    gainmap->setGainmapInfo(info);
    const int64_t pixels = int64_t(gainmap->getWidth()) * gainmap->getHeight();
    // Four bytes per gain-map pixel: 1000x750 gives 3,000,000. Below 256,000 pixels the minimum
    // takes over.
    return appendGainmap(gainmap, std::max(4 * pixels, kMinGainmapBuffer));
}

int TolvaEncoderOTFHdrImageJpeg::finish() {
    mUserData = nullptr;
    mResult = nullptr;
    mCover = nullptr;
    ALOGI("HDR Image size : %d", int(mWritten));
    return mWritten;
}

}  // namespace android
