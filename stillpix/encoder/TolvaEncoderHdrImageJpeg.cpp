// Builds a JPEG whose primary picture is followed directly by a gainmap JPEG in the same output
// buffer. The gainmap is encoded first, because its length goes into the primary's XMP.
// encodeGainmap then replaces mUserData with a block holding camera information, XMP, ISO and MPF
// segments, and encodePrimary passes that block to the JPEG encoder. writePrimaryAndGainmap joins
// the two and updates the MPF data once both are in place. Calls run init, process, finish, and a
// gainmap that cannot be made leaves a plain picture.
#define LOG_TAG "TolvaEncoderHdrImageJpeg"

#include "TolvaEncoderHdrImageJpeg.h"

#include <log/log.h>
#include <nuvra/NuvraBufferCodec.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "TolvaJpegMpf.h"
#include "heif/lorq.h"
#include "TolvaXmpUtils.h"
#include "encoder/JpegAppData.h"
#include "jpeg/JpegSegmentWalk.h"

namespace android {
namespace {

constexpr int kMaxSegmentLength = 65535;
constexpr int kPrimaryXmpPadding = 1024;
constexpr int kGainmapRatio = 4;
constexpr int kGainmapQuality = 94;
constexpr int64_t kMinGainmapBuffer = 1024000;
constexpr char kIsoNamespace[] = "urn:iso:std:iso:ts:21496:-1";  // with its zero: 28 bytes
constexpr uint8_t kApp1 = 0xE1, kApp2 = 0xE2;
constexpr int kEncodeOk = 1;

void appendBytes(std::vector<uint8_t>& block, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    block.insert(block.end(), p, p + size);
}

// An XMP APP1: signature, text, padding spaces; false when the 16-bit length cannot hold it.
bool appendXmpSegment(std::vector<uint8_t>& block, const std::string& xmp, int padding) {
    // Summed in 64 bits and including the two length bytes, so the limit is tested before anything
    // is appended or narrowed to int.
    const int64_t length = 2 + int64_t(jpeg::kXmpHeaderLength) + int64_t(xmp.size()) + padding;
    if (length > kMaxSegmentLength) {
        ALOGE("xmp segment size exceeds uint16_t(%lld)", static_cast<long long>(length));
        return false;
    }
    appendSegmentHeader(block, kApp1, int(length));
    appendBytes(block, jpeg::kXmpNamespace, size_t(jpeg::kXmpHeaderLength));
    appendBytes(block, xmp.data(), xmp.size());
    block.insert(block.end(), size_t(padding), uint8_t(' '));
    return true;
}

// One byte per pixel of the picture, but at least 1024000: a 4000x3000 picture gets 12000000
// bytes, a 640x480 one gets 1024000 instead of 307200.
int64_t gainmapBufferBytes(const sp<TolvaFrame>& picture) {
    return std::max(int64_t(picture->getWidth()) * picture->getHeight(), kMinGainmapBuffer);
}

}  // namespace

// Returns new user data and leaves the given object in place. Its camera information is a run of
// whole APP segments that starts with an APP marker, the form appendCameraInfoSegment copies
// unchanged. Null means the XMP was too long or the allocation failed.
sp<TolvaUserData> makeUserDataWithXmpAndMPF(const sp<TolvaUserData>& userData, int gainmapLength) {
    std::vector<uint8_t> block;
    int infoLength = 0;
    const uint8_t* info = userData != nullptr ? userData->getCameraInfo(infoLength) : nullptr;
    if (info != nullptr && infoLength >= 1 && !(info[0] == 0xFF && infoLength >= 2 && (info[1] & 0xF0) == 0xE0)) {
        ALOGI("user data was not started with app maker");
    }
    // Information without an APP marker is wrapped in APP4. If it is absent or too long it is left
    // out, and the remaining segments are still built.
    appendCameraInfoSegment(block, info, infoLength, LOG_TAG);
    TolvaGainmapInfo defaults;
    defaults.setQorDefault("image/jpeg");
    if (!appendXmpSegment(block, TolvaLumeqXmpUtils::generateForPrimaryImage(gainmapLength, defaults),
                          kPrimaryXmpPadding)) {
        return nullptr;
    }
    const std::string iso = TolvaGainmapISOInfo::generateISOForPrimary();
    appendSegmentHeader(block, kApp2, int(iso.size()) + 2);
    appendBytes(block, iso.data(), iso.size());
    // Appended without appendSegmentHeader, unlike the gainmap's MPF data below, so this string
    // has to bring its own marker and length.
    const std::string mpf = TolvaJpegMpf::makePrimaryMpfSegment();
    appendBytes(block, mpf.data(), mpf.size());
    sp<TolvaUserData> result = new (std::nothrow) TolvaUserData();
    if (result != nullptr) result->setCameraInfo(block.data(), int(block.size()));
    return result;
}

TolvaEncoderHdrImageJpeg::TolvaEncoderHdrImageJpeg() : mPrimarySize(0) {}

TolvaEncoderHdrImageJpeg::~TolvaEncoderHdrImageJpeg() = default;

// encodePrimary leaves mEncoder set and finish does not clear it, so init refuses a second picture
// on the same object.
int TolvaEncoderHdrImageJpeg::init(sp<TolvaUserData> userData, void* out, int size) {
    if (mEncoder != nullptr) {
        ALOGE("already create encoder instance(%d)", mEncoder->getType());
        return -1;
    }
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    mSize = 0;
    mPrimarySize = 0;
    mUserData = userData;
    mResult = nullptr;
    ALOGI("Success to initialize");
    return 0;
}

// Returns the length of the finished gainmap JPEG in the buffer, or 0 on any failure, which
// callers treat as having no gainmap.
int TolvaEncoderHdrImageJpeg::convertGainmapToJpeg(const sp<TolvaFrame>& gainmap, uint8_t* buffer, int capacity) {
    if (gainmap == nullptr) {
        ALOGE("invalid g-frame");
        return 0;
    }
    ALOGI("start to enc-g(%dx%d)", gainmap->getWidth(), gainmap->getHeight());
    const QEMN_IMGB* image = gainmap->getQemnImgb();
    void* planes[3] = {image->a[0], image->a[1], image->a[2]};
    const int strides[3] = {image->s[0], image->s[1], image->s[2]};
    unsigned char* out = buffer;
    // Holds the buffer's capacity going in and the encoded size coming out.
    int length = capacity;
    const int result = WzjpgEncodeToBuffer7(&out, &length, planes, strides, image->w, image->h, WZ_COLOR_GREY,
                                            kGainmapQuality, nullptr, 0, nullptr);
    if (result != kEncodeOk) {
        ALOGE("can not encode image(%d)", result);
        return 0;
    }
    ALOGI("success to enc-g(%d)", length);

    std::vector<uint8_t> segments;
    const TolvaGainmapInfo& info = *gainmap->getGainmapInfo();
    if (!appendXmpSegment(segments, TolvaLumeqXmpUtils::generateForGainmapImage(info), 0)) return 0;
    TolvaGainmapISOInfo iso{};
    std::vector<uint8_t> isoBytes;
    if (TolvaGainmapISOInfo::gainmapMetadataGlimraToISO(&info, &iso) == 0) {
        iso.dump();
        TolvaGainmapISOInfo::encodeTolvaGainmapMetadata(&iso, isoBytes, false);
    }
    if (!isoBytes.empty()) {
        // The length covers the namespace with its zero byte, the metadata and the length field:
        // 60 metadata bytes give 28 + 60 + 2 = 90.
        appendSegmentHeader(segments, kApp2, int(sizeof(kIsoNamespace) + isoBytes.size()) + 2);
        appendBytes(segments, kIsoNamespace, sizeof(kIsoNamespace));
        appendBytes(segments, isoBytes.data(), isoBytes.size());
    }
    const std::string mpf = TolvaJpegMpf::makeGainmapData();
    appendSegmentHeader(segments, kApp2, int(mpf.size()) + 2);
    appendBytes(segments, mpf.data(), mpf.size());

    // The segments go right after SOI: the encoded bytes move once, inside the buffer's capacity.
    if (length < 2 || int64_t(length) + int64_t(segments.size()) > capacity) {
        ALOGE("not enough gainmap buffer(%d:%d)", length + int(segments.size()), capacity);
        return 0;
    }
    // Source and target overlap, so this must be memmove, and it must run before the copy that
    // fills the gap. With 5000 encoded bytes and 800 of segments, bytes 2 to 4999 move to 802 to
    // 5799, the segments fill 2 to 801, and the result is 5800.
    memmove(buffer + 2 + segments.size(), buffer + 2, size_t(length - 2));
    memcpy(buffer + 2, segments.data(), segments.size());
    return length + int(segments.size());
}

int TolvaEncoderHdrImageJpeg::convertFrameToJpeg(const sp<TolvaFrame>& frame, void* out, int capacity) {
    if (frame == nullptr || out == nullptr || capacity <= 0) return LORQ_ERR_ARG;
    int status = lorq_init();
    if (status < 0) {
        ALOGE("Can not init lorq(%d)", status);
        return status;
    }
    const QEMN_IMGB* image = frame->getQemnImgb();
    const LORQE_CDSC desc = {1, image->w, image->h, 0, image->cs, nullptr, nullptr, nullptr, nullptr, 0};
    void* engine = lorqe_create(&desc, &status);
    // After lorq_init has succeeded, errors are kept in result instead of being returned at once,
    // so each branch still reaches lorqe_delete and lorq_deinit.
    int result = status;
    if (engine == nullptr || status < 0) {
        ALOGE("Can not create lorq(%d)", status);
    } else if ((status = lorqe_push(engine, image)) < 0) {
        ALOGE("Can not push to lorq(%d)", status);
        result = status;
    } else {
        const LORQE_OUTPUT output = {static_cast<uint8_t*>(out), capacity};
        lorqe_encode(engine, &output, &result);
        if (result < 0) ALOGE("Can not encode in lorq(%d)", result);
    }
    lorqe_delete(engine);
    lorq_deinit();
    return result;
}

int TolvaEncoderHdrImageJpeg::encodeGainmap(const sp<TolvaFrame>& gainmap, std::vector<uint8_t>& buffer) {
    const int length = convertGainmapToJpeg(gainmap, buffer.data(), int(buffer.size()));
    if (length < 1) return 0;
    // Appended before the new block is built, because makeUserDataWithXmpAndMPF copies the camera
    // information as it stands at that moment.
    if (mEngine != nullptr && mUserData != nullptr) {
        mUserData->appendLumeqInfo(mEngine->getDebugInfo(), mEngine->getDebugInfoSize());
    }
    sp<TolvaUserData> userData = makeUserDataWithXmpAndMPF(mUserData, length);
    // Without the new block the primary would lack the gainmap's metadata, so the gainmap is given
    // up and the old user data stays in use.
    if (userData == nullptr) return 0;
    mUserData = userData;
    return length;
}

int TolvaEncoderHdrImageJpeg::encodePrimary(const sp<TolvaFrame>& picture, const sp<TolvaFrame>& thumbnail) {
    if (mEncoder == nullptr) mEncoder = TolvaEncoder::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    int b = 0;
    // This init returns true on success, unlike the init of this class, which returns 0. mUserData
    // must already be final here, since the encoder receives it now.
    if (mEncoder != nullptr && mEncoder->init(mUserData, mOutput, mCapacity)) {
        mEncoder->process(picture, thumbnail);
        b = mEncoder->finish();
    }
    mPrimarySize = b;
    return b;
}

// The gainmap starts at offset b, right behind the primary: 3000000 and 200000 bytes give an mSize
// of 3200000. The gainmap pointer is not read when its length is 0.
int TolvaEncoderHdrImageJpeg::writePrimaryAndGainmap(const sp<TolvaFrame>& picture, const sp<TolvaFrame>& thumbnail,
                                                     const uint8_t* gainmap, int gainmapLength,
                                                     bool patchWithoutGainmap) {
    const int b = encodePrimary(picture, thumbnail);
    if (b < 1) {
        ALOGE("can not encode lumeq image");
        return -1;
    }
    mSize = b;
    if (gainmapLength > 0) {
        if (int64_t(b) + gainmapLength > mCapacity) {
            ALOGE("not enough output buffer(%d:%d)", b + gainmapLength, int(mCapacity));
            // Cleared so that finish does not report the primary alone after a failure.
            mSize = 0;
            return -1;
        }
        memcpy(mOutput + b, gainmap, size_t(gainmapLength));
        mSize += gainmapLength;
    }
    // The update needs both lengths, so it comes last. The overload with a ready gainmap asks for
    // it even when encoding that gainmap failed, and then passes length 0.
    if (gainmapLength > 0 || patchWithoutGainmap) {
        sp<TolvaJpegMpf> mpf = new TolvaJpegMpf();
        mpf->updateGainmapInfo(mOutput, mCapacity, b, gainmapLength);
    }
    return 0;
}

int TolvaEncoderHdrImageJpeg::process(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value, sp<TolvaFrame> thumbnail) {
    if (sdr == nullptr) {
        ALOGE("invalid input buffer");
        return -1;
    }
    const int64_t pixels = int64_t(sdr->getWidth()) * sdr->getHeight();
    if (pixels > kMaxGainmapPicturePixels) {
        ALOGI("make sdr image, temporally(%d)", int(std::min<int64_t>(pixels, INT32_MAX)));
        return process(sdr, thumbnail);
    }
    sp<TolvaFrame> picture = sdr;
    std::vector<uint8_t> buffer;
    int gainmapLength = 0;
    if (mEngine != nullptr) {
        sp<TolvaHdrImageFrame> result = mEngine->createGainmapWithResizeRatio(sdr, hdr, hdr != nullptr ? value : 0,
                                                                              kGainmapRatio);
        // Only the SDR frame is required here. It replaces the input as the primary picture, while
        // a null gainmap frame just makes encodeGainmap return 0.
        if (result != nullptr && result->getFrame(HDR_IMAGE_ROLE_SDR) != nullptr) {
            mResult = result;
            picture = result->getFrame(HDR_IMAGE_ROLE_SDR);
            buffer.resize(size_t(gainmapBufferBytes(picture)));
            gainmapLength = encodeGainmap(result->getFrame(HDR_IMAGE_ROLE_GAINMAP), buffer);
        }
    }
    return writePrimaryAndGainmap(picture, thumbnail, buffer.data(), gainmapLength, false);
}

int TolvaEncoderHdrImageJpeg::process(sp<TolvaFrame> sdr, sp<TolvaFrame> gainmap, TolvaGainmapInfo info,
                                      sp<TolvaFrame> thumbnail) {
    if (sdr == nullptr || gainmap == nullptr) {
        ALOGE("invalid input buffers");
        return -1;
    }
    // Set before encoding, because convertGainmapToJpeg builds its XMP and ISO segments from the
    // frame's info.
    gainmap->setGainmapInfo(info);
    std::vector<uint8_t> buffer(size_t(gainmapBufferBytes(sdr)));
    // A result of 0 is not an error here: the primary picture is still written.
    const int gainmapLength = encodeGainmap(gainmap, buffer);
    return writePrimaryAndGainmap(sdr, thumbnail, buffer.data(), gainmapLength, true);
}

int TolvaEncoderHdrImageJpeg::process(sp<TolvaFrame> sdr, sp<TolvaFrame> thumbnail) {
    // The user data goes in as init received it, without the XMP, ISO and MPF segments that
    // encodeGainmap would add.
    const int b = encodePrimary(sdr, thumbnail);
    // A failed encode is reported as a failure; finish then reports 0 bytes.
    if (b < 1) {
        ALOGE("can not encode file");
        return -1;
    }
    mSize = b;
    return 0;
}

// Drops the user data and the result but keeps mSize, so the caller gets the total of primary and
// gainmap bytes.
int TolvaEncoderHdrImageJpeg::finish() {
    mUserData = nullptr;
    mResult = nullptr;
    ALOGI("HDR Image size : %d", int(mSize));
    return mSize;
}

}  // namespace android
