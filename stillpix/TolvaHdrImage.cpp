// Makes gain maps for still pictures and applies them. Creation looks at the main frame: 10-bit
// input goes to TolvaUltraHdr, 8-bit input goes to Lumeq with an optional second picture, and both
// return a TolvaHdrImageFrame with the SDR picture and its map. The generator option and dc set
// through setMetadata feed only the 8-bit path, so they must be set before creation. Creation also
// fills words of a debug block kept in the object, which getMetadata hands out and a later
// creation writes over. applyGainmap uses none of this state.
#define LOG_TAG "TolvaHdrImage"

#include "TolvaHdrImage.h"

#include <log/log.h>

#include <cstring>
#include <new>

#include "TolvaUltraHdr.h"
#include "lumeq/Lumeq.h"
#include "tazo/tazo_csc.h"

namespace android {
namespace {

constexpr int kReducedResizeRatio = 4;
constexpr int kApplyResizeRatio = 4;
constexpr uint32_t kTenBitMethod = 10000;
constexpr uint8_t kNeutralChroma = 128;
constexpr uint8_t kDebugStartTag[4] = {'T', 'H', 'D', 'S'};
constexpr uint8_t kDebugEndTag[4] = {'T', 'H', 'D', 'E'};
// Word offsets of the debug block.
constexpr int kDebugSizeWord = 8;
constexpr int kDebugVersionWord = 12;
constexpr int kDebugEvWord = 16;
constexpr int kDebugMethodWord = 20;
constexpr int kDebugShakyWord = 24;
constexpr int kDebugSubWord = 28;
// The end tag takes bytes 96 to 99, so kTolvaDebugInfoSize must be at least 100.
constexpr int kDebugEndTagAt = 96;
constexpr uint32_t kDebugVersion = 0x00010001;

// Adding 1 and clearing the low bit rounds odd values up and keeps even ones: 4031 and 4032 both
// give 4032.
int evenUp(int v) { return (v + 1) & ~1; }

// On false, *out is left untouched, so callers must not read their format variable before checking
// the result.
bool lumeqFormat(TolvaColorFormat format, Lumeq::ImageFormat* out) {
    switch (format) {
        case TOLVA_COLOR_FORMAT_YUV420: *out = Lumeq::IMAGE_FORMAT_I420; return true;
        case TOLVA_COLOR_FORMAT_NV21: *out = Lumeq::IMAGE_FORMAT_NV21; return true;
        case TOLVA_COLOR_FORMAT_NV12: *out = Lumeq::IMAGE_FORMAT_NV12; return true;
        default: return false;
    }
}

// Makes the map colourless, 128 being the midpoint of 8-bit chroma. Planar 4:2:0 has two chroma
// planes and NV12 or NV21 one interleaved plane; for other layouts last is 0 and the loop does not
// run.
void fillNeutralChroma(const sp<TolvaFrame>& frame) {
    QEMN_IMGB* q = frame->getQemnImgb();
    PLOV_IMGB* p = frame->getPlovImgb();
    const int first = 1;
    const int last = q->cs == QEMN_CS_YUV420 ? 2 : (q->cs == QEMN_CS_NV12 || q->cs == QEMN_CS_NV21) ? 1 : 0;
    for (int i = first; i <= last; ++i) {
        if (p->a[i]) memset(p->a[i], kNeutralChroma, static_cast<size_t>(p->s[i]) * p->e[i]);
    }
}

}  // namespace

// Only the constructor writes the tags, size and version. Bytes no word covers stay zero from the
// initialiser.
TolvaHdrImage::TolvaHdrImage() : mGeneratorOption(-1), mDc(-1), mDebugInfo{} {
    memcpy(mDebugInfo, kDebugStartTag, sizeof(kDebugStartTag));
    writeDebugWord(kDebugSizeWord, kTolvaDebugInfoSize);
    writeDebugWord(kDebugVersionWord, kDebugVersion);
    memcpy(mDebugInfo + kDebugEndTagAt, kDebugEndTag, sizeof(kDebugEndTag));
}

TolvaHdrImage::~TolvaHdrImage() = default;

// Stores the value least significant byte first, whatever the CPU's byte order: 0x00010001 becomes
// 01 00 01 00.
void TolvaHdrImage::writeDebugWord(int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) mDebugInfo[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

sp<TolvaHdrImageFrame> TolvaHdrImage::createGainmap(const sp<TolvaFrame>& main, const sp<TolvaFrame>& sub, int ev,
                                                    bool reduce) {
    return createGainmapWithResizeRatio(main, sub, ev, reduce ? kReducedResizeRatio : 1);
}

// The 10-bit path ignores sub, ev and ratio, since its converter uses its own scale factor.
sp<TolvaHdrImageFrame> TolvaHdrImage::createGainmapWithResizeRatio(const sp<TolvaFrame>& main,
                                                                   const sp<TolvaFrame>& sub, int ev, int ratio) {
    if (!main) {
        ALOGE("Invalid main buffer");
        return nullptr;
    }
    sp<TolvaHdrImageFrame> result =
        main->is10BitColorFormat() ? createGainmap16bitImage(main) : createGainmap8BitImage(main, sub, ev, ratio);
    if (result) {
        // Chroma is set here for both paths, because the 8-bit path fills no chroma itself before
        // returning.
        sp<TolvaFrame> gainmap = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
        if (gainmap) fillNeutralChroma(gainmap);
    }
    return result;
}

sp<TolvaHdrImageFrame> TolvaHdrImage::createGainmap16bitImage(const sp<TolvaFrame>& hdr) {
    // Written before the conversion, so the block names this method even if the conversion then
    // fails. The ev, shaky and sub words keep their earlier contents on this path.
    writeDebugWord(kDebugMethodWord, kTenBitMethod);
    sp<TolvaUltraHdr> converter(new (std::nothrow) TolvaUltraHdr());
    if (!converter) return nullptr;
    const TolvaColorFormat format = TOLVA_COLOR_FORMAT_YUV420;
    return converter->process(hdr, format);
}

// Lumeq reads YUV 4:2:0, so RGBA input is converted first. The map is computed from the converted
// frames, but the result carries the caller's main frame as its SDR picture.
sp<TolvaHdrImageFrame> TolvaHdrImage::createGainmap8BitImage(const sp<TolvaFrame>& main, const sp<TolvaFrame>& sub,
                                                             int ev, int ratio) {
    if (!main) {
        ALOGE("Invalid main buffer");
        return nullptr;
    }
    if (ratio < 1) {
        // The map's size is the picture's divided by the ratio.
        ALOGE("Invalid resize ratio(%d)", ratio);
        return nullptr;
    }
    if (sub) {
        ALOGI("use main + sub(%d) image with resize ratio(%d), dc(%d)", ev, ratio, mDc);
    } else {
        ALOGI("use only main image with resize ratio(%d), dc(%d)", ratio, mDc);
    }
    sp<TolvaFrame> convertedMain = convertFrame(main);
    if (!convertedMain) return nullptr;
    // Stays null when there is no sub; this later selects the null pixel pointer, the zero sub
    // sizes and the cleared sub bit in the debug word.
    sp<TolvaFrame> convertedSub;
    if (sub) {
        convertedSub = convertFrame(sub);
        if (!convertedSub) return nullptr;
    }
    Lumeq::ImageFormat format;
    if (!lumeqFormat(convertedMain->getColorFormat(), &format)) {
        ALOGE("Can not support color format(%d)", convertedMain->getColorFormat());
        return nullptr;
    }
    sp<TolvaFrame> gainmap(new (std::nothrow) TolvaFrame());
    if (!gainmap) {
        ALOGE("Can not allocate gainmap instance");
        return nullptr;
    }
    const int gw = Lumeq::gainmapDimension(convertedMain->getWidth(), ratio);
    const int gh = Lumeq::gainmapDimension(convertedMain->getHeight(), ratio);
    if (!gainmap->allocate(TOLVA_COLOR_FORMAT_NV12, gw, gh)) {
        ALOGE("Can not allocate gainmap pixel");
        return nullptr;
    }
    // Taken from main, because convertFrame does not carry the rotation over to a newly converted
    // frame.
    gainmap->setRotation(main->getRotation());

    Lumeq::SizeInfo size{};
    size.mainWidth = convertedMain->getWidth();
    size.mainHeight = convertedMain->getHeight();
    size.mainStride = convertedMain->getStride();
    size.mainElevation = convertedMain->getElevation();
    if (convertedSub) {
        size.subWidth = convertedSub->getWidth();
        size.subHeight = convertedSub->getHeight();
        size.subStride = convertedSub->getStride();
        size.subElevation = convertedSub->getElevation();
    }
    size.ratio = ratio;
    // method and shaky are read from size again after the call. They start at -1 and zero, so
    // those values reach the debug block if the call leaves them alone.
    size.method = -1;
    size.dc = mDc;
    const float brightness = Lumeq::createLumeqGainMap(
        static_cast<const uint8_t*>(convertedMain->getPixels()),
        convertedSub ? static_cast<const uint8_t*>(convertedSub->getPixels()) : nullptr, size,
        static_cast<uint8_t*>(gainmap->getPixels()), format, ev, mGeneratorOption);
    gainmap->getGainmapInfo()->setQorDefault("");

    sp<TolvaHdrImageFrame> result(new (std::nothrow) TolvaHdrImageFrame());
    if (!result) return nullptr;
    result->setFrame(HDR_IMAGE_ROLE_SDR, main);
    result->setFrame(HDR_IMAGE_ROLE_GAINMAP, gainmap);
    result->setBrightnessRatio(brightness);

    // shaky[0] is the low byte: 0x12 and 0x34 pack to 0x3412. The debug words are written only
    // once the result exists, so a failed run leaves the previous ones in place.
    const uint32_t shaky = static_cast<uint32_t>(size.shaky[0]) | (static_cast<uint32_t>(size.shaky[1]) << 8);
    writeDebugWord(kDebugEvWord, static_cast<uint32_t>(ev));
    writeDebugWord(kDebugMethodWord, static_cast<uint32_t>(size.method));
    writeDebugWord(kDebugShakyWord, shaky);
    // Bit 0 tells whether a sub picture was used and bits 8 to 15 hold the low byte of dc. With a
    // sub, dc 3 gives 0x0301 and the default -1 gives 0xff01.
    writeDebugWord(kDebugSubWord, (convertedSub ? 1u : 0u) | ((static_cast<uint32_t>(mDc) & 0xffu) << 8));
    ALOGD("ev : %d, method : %d, shaky1:0(0x%02x:%02x->0x%04x)", ev, size.method, size.shaky[1], size.shaky[0],
          shaky);
    return result;
}

// Returns a new scRGB frame and leaves both inputs as they are. The sub fields of size describe
// the gain map here, not a second picture.
sp<TolvaFrame> TolvaHdrImage::applyGainmap(const sp<TolvaFrame>& sdr, const sp<TolvaFrame>& gainmap,
                                           float brightnessRatio) {
    if (!sdr || !gainmap) {
        ALOGE("Invalid input buffer");
        return nullptr;
    }
    Lumeq::SizeInfo size{};
    size.mainWidth = sdr->getWidth();
    size.mainHeight = sdr->getHeight();
    size.mainStride = sdr->getStride();
    size.mainElevation = sdr->getElevation();
    size.subWidth = gainmap->getWidth();
    size.subHeight = gainmap->getHeight();
    size.subStride = gainmap->getStride();
    size.subElevation = gainmap->getElevation();
    size.ratio = kApplyResizeRatio;
    size.method = -1;
    size.dc = -1;
    Lumeq::ImageFormat format;
    // No conversion is tried here, so an RGBA picture that creation would accept is refused.
    if (!lumeqFormat(sdr->getColorFormat(), &format)) {
        ALOGE("Can not support color format(%d)", sdr->getColorFormat());
        return nullptr;
    }
    sp<TolvaFrame> out(new (std::nothrow) TolvaFrame());
    if (!out) {
        ALOGE("Can not allocate hdr frame");
        return nullptr;
    }
    // Stride and elevation are given explicitly so that rows lie back to back; nothing passed to
    // the call below describes padding in the output.
    if (!out->allocate(TOLVA_COLOR_FORMAT_SCRGB, size.mainWidth, size.mainHeight,
                       size.mainWidth * kScRgbBytesPerPixel, size.mainHeight)) {
        return nullptr;
    }
    Lumeq::applyLumeqGainMapToScRgb(static_cast<const uint8_t*>(sdr->getPixels()),
                                    static_cast<const uint8_t*>(gainmap->getPixels()), size,
                                    static_cast<uint16_t*>(out->getPixels()), brightnessRatio, format);
    return out;
}

// A 4:2:0 frame comes back as the same object, not a copy, so writing to the result would change
// the caller's pixels. Only RGBA8888 leads to a new frame.
sp<TolvaFrame> TolvaHdrImage::convertFrame(const sp<TolvaFrame>& frame) {
    if (!frame) return nullptr;
    switch (frame->getColorFormat()) {
        case TOLVA_COLOR_FORMAT_YUV420:
        case TOLVA_COLOR_FORMAT_NV21:
        case TOLVA_COLOR_FORMAT_NV12:
            return frame;
        case TOLVA_COLOR_FORMAT_RGBA8888:
            break;
        default:
            ALOGE("Can not support color format(%d)", frame->getColorFormat());
            return nullptr;
    }
    sp<TolvaFrame> out(new (std::nothrow) TolvaFrame());
    // Even stride and elevation let the half-size chroma planes cover an odd last column or row.
    if (!out || !out->allocate(TOLVA_COLOR_FORMAT_YUV420, frame->getWidth(), frame->getHeight(),
                               evenUp(frame->getWidth()), evenUp(frame->getHeight()))) {
        ALOGE("can not allocate memory of the frame to be converted");
        return nullptr;
    }
    ALOGI("change color format(%d)", frame->getColorFormat());
    // Both sides must carry the range before tazo_csc runs. This also changes the caller's frame,
    // and the setting stays there afterwards.
    frame->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
    out->getPlovImgb()->range = PLOV_RANGE_BT601_FULL;
    const int rc = tazo_csc(frame->getPlovImgb(), out->getPlovImgb());
    if (rc != 0) {
        ALOGE("Can not convert color space(%d)", rc);
        return nullptr;
    }
    return out;
}

// data must point to as many bytes as the chosen field holds, as no length is passed. An index
// without a case is only logged, and the call still returns 0.
int TolvaHdrImage::setMetadata(TolvaMetadataIndex index, void* data) {
    if (!data) {
        ALOGE("invalid parameter");
        return -1;
    }
    switch (index) {
        case TOLVA_METADATA_GENERATOR_OPTION: memcpy(&mGeneratorOption, data, sizeof(mGeneratorOption)); break;
        // Replaces the whole block, tags, size and version included; creation later rewrites only
        // its own words.
        case TOLVA_METADATA_DEBUG_INFO: memcpy(mDebugInfo, data, kTolvaDebugInfoSize); break;
        case TOLVA_METADATA_DC: memcpy(&mDc, data, sizeof(mDc)); break;
        default: ALOGW("can not support this index (%d)", index); break;
    }
    return 0;
}

int TolvaHdrImage::getMetadata(TolvaMetadataIndex index, void* data) {
    if (!data) {
        ALOGE("invalid parameter");
        return -1;
    }
    switch (index) {
        case TOLVA_METADATA_GENERATOR_OPTION: memcpy(data, &mGeneratorOption, sizeof(mGeneratorOption)); break;
        // Lets a caller size its buffer before asking for TOLVA_METADATA_DEBUG_INFO, which copies
        // that many bytes. The size is written as an int32_t.
        case TOLVA_METADATA_DEBUG_INFO_SIZE: {
            const int32_t size = kTolvaDebugInfoSize;
            memcpy(data, &size, sizeof(size));
            break;
        }
        case TOLVA_METADATA_DEBUG_INFO: memcpy(data, mDebugInfo, kTolvaDebugInfoSize); break;
        // data is left unwritten here although 0 is returned, so callers should initialise it.
        default: ALOGW("can not support this index (%d)", index); break;
    }
    return 0;
}

}  // namespace android
