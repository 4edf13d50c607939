// Turns a 10-bit HDR frame into an SDR picture and a gain map with the Ultra HDR engine. process
// fills in missing colour tags, wraps the frames as raw images, tone maps to SDR, derives the map
// from both pictures, and copies the map and its metadata into frames. The raw image wrappers
// borrow the pixels of their frames, so a frame must outlive its wrapper. convertColorFormat is a
// separate route that only repacks a 10-bit frame as RGBA1010102.
#define LOG_TAG "TolvaUltraHdr"

#include "TolvaUltraHdr.h"

#include <log/log.h>

#include <cmath>
#include <cstring>
#include <new>

#include "TolvaUltraHdrRaw.h"
#include "ultrahdr/IccHelper.h"
#include "ultrahdr/JpegR.h"

namespace android {
namespace {

// Divides both sides of the picture, so a 4000x3000 input gives a 1000x750 map.
constexpr size_t kMapDimensionScaleFactor = 4;
constexpr int kMapCompressQuality = 85;
// The row copy in process takes one byte per map pixel, which holds only while the map has a
// single channel.
constexpr bool kUseMultiChannelGainMap = false;
constexpr float kGainmapGamma = 1.0f;
constexpr int kBufferAlignment = 16;
constexpr uint8_t kNeutralChroma = 128;
// Frame strides count bytes while raw image strides count pixels, so these sizes convert between
// the two.
constexpr int kRgba1010102Bytes = 4;
constexpr int kP010SampleBytes = 2;

// Integer division drops the remainder: 1080 gives 1095 / 16 = 68, times 16 = 1088, while 1920
// stays 1920. It works for any positive a, not just powers of two.
int alignUp(int v, int a) { return (v + a - 1) / a * a; }

// A fresh frame, or null when memory runs out.
sp<TolvaFrame> newFrame() { return sp<TolvaFrame>(new (std::nothrow) TolvaFrame()); }

// Fills the chroma of a grey 4:2:0 frame with the neutral value.
void fillNeutralChroma(const sp<TolvaFrame>& frame) {
    QEMN_IMGB* q = frame->getQemnImgb();
    PLOV_IMGB* p = frame->getPlovImgb();
    if (q->cs == QEMN_CS_NV12 || q->cs == QEMN_CS_NV21) {
        if (p->a[1]) memset(p->a[1], kNeutralChroma, static_cast<size_t>(p->s[1]) * p->e[1]);
    } else if (q->cs == QEMN_CS_YUV420) {
        // Planar chroma lies in two separate planes, unlike the single interleaved one above.
        for (int i = 1; i <= 2; ++i) {
            if (p->a[i]) memset(p->a[i], kNeutralChroma, static_cast<size_t>(p->s[i]) * p->e[i]);
        }
    }
}

// This and the next two functions only serve the log line in printHDRSetting. Unspecified also
// shows up for a tag that the converters below could not map.
const char* transferName(uhdr_color_transfer t) {
    switch (t) {
        case UHDR_CT_HLG: return "ColorTransfer-HLG";
        case UHDR_CT_PQ: return "ColorTransfer-PQ";
        case UHDR_CT_SRGB: return "ColorTransfer-SRGB";
        default: return "ColorTransfer-Unspecified";
    }
}

const char* gamutName(uhdr_color_gamut g) {
    switch (g) {
        case UHDR_CG_BT709: return "ColorGamut-BT709";
        case UHDR_CG_DISPLAY_P3: return "ColorGamut-P3";
        case UHDR_CG_BT2100: return "ColorGamut-BT2100";
        default: return "ColorGamut-Unspecified";
    }
}

const char* rangeName(uhdr_color_range r) {
    switch (r) {
        case UHDR_CR_FULL: return "ColorRange-Full";
        case UHDR_CR_LIMITED: return "ColorRange-Limited";
        default: return "ColorRange-Unspecified";
    }
}

}  // namespace

// An unknown value is logged and mapped to unspecified rather than stopping the caller; the gamut
// and range converters do the same.
uhdr_color_transfer convertColorTransfer(TolvaColorTransfer transfer) {
    switch (transfer) {
        case TOLVA_COLOR_TRANSFER_HLG: return UHDR_CT_HLG;
        case TOLVA_COLOR_TRANSFER_PQ: return UHDR_CT_PQ;
        case TOLVA_COLOR_TRANSFER_SRGB: return UHDR_CT_SRGB;
        default:
            ALOGE("Can not support color transfer(%d)", transfer);
            return UHDR_CT_UNSPECIFIED;
    }
}

uhdr_color_gamut convertColorGamut(TolvaColorGamut gamut) {
    switch (gamut) {
        case TOLVA_COLOR_GAMUT_BT709: return UHDR_CG_BT709;
        case TOLVA_COLOR_GAMUT_DISPLAY_P3: return UHDR_CG_DISPLAY_P3;
        case TOLVA_COLOR_GAMUT_BT2100: return UHDR_CG_BT2100;
        default:
            ALOGE("Can not support color gamut(%d)", gamut);
            return UHDR_CG_UNSPECIFIED;
    }
}

uhdr_color_range convertColorRange(TolvaColorRange range) {
    switch (range) {
        case TOLVA_COLOR_RANGE_LIMITED: return UHDR_CR_LIMITED;
        case TOLVA_COLOR_RANGE_FULL: return UHDR_CR_FULL;
        default:
            ALOGE("Can not support color range(%d)", range);
            return UHDR_CR_UNSPECIFIED;
    }
}

uhdr_img_fmt convertColorFormat(TolvaColorFormat format) {
    switch (format) {
        case TOLVA_COLOR_FORMAT_YUV420: return UHDR_IMG_FMT_YCBCR420;
        case TOLVA_COLOR_FORMAT_P010: return UHDR_IMG_FMT_P010;
        case TOLVA_COLOR_FORMAT_RGBA1010102: return UHDR_IMG_FMT_RGBA1010102;
        default:
            ALOGE("Can not support color format(%d)", format);
            return UHDR_IMG_FMT_UNSPECIFIED;
    }
}

// Describes a 10-bit frame to the engine without copying pixels. Null means an unsupported format
// or no memory; an unmapped colour tag does not fail here. The tags are copied by value, so
// changing them on the frame later has no effect on the wrapper.
std::unique_ptr<uhdr_raw_image> convert10BitRawToTolva(const sp<TolvaFrame>& frame) {
    const TolvaColorFormat format = frame->getColorFormat();
    if (format != TOLVA_COLOR_FORMAT_RGBA1010102 && format != TOLVA_COLOR_FORMAT_P010) {
        ALOGE("Can not support color format(%d)", format);
        return nullptr;
    }
    std::unique_ptr<uhdr_raw_image> raw(new (std::nothrow) uhdr_raw_image{});
    if (!raw) return nullptr;
    auto* pixels = static_cast<uint8_t*>(frame->getPixels());
    const int stride = frame->getStride();
    raw->cg = convertColorGamut(frame->getColorGamut());
    raw->ct = convertColorTransfer(frame->getColorTransfer());
    raw->range = convertColorRange(frame->getColorRange());
    raw->w = static_cast<uint32_t>(frame->getWidth());
    raw->h = static_cast<uint32_t>(frame->getHeight());
    raw->planes[0] = pixels;
    if (format == TOLVA_COLOR_FORMAT_RGBA1010102) {
        raw->fmt = UHDR_IMG_FMT_RGBA1010102;
        // A 1920 pixel row of 7680 bytes becomes a stride of 1920.
        raw->stride[0] = static_cast<uint32_t>(stride / kRgba1010102Bytes);
    } else {
        raw->fmt = UHDR_IMG_FMT_P010;
        raw->stride[0] = static_cast<uint32_t>(stride / kP010SampleBytes);
        // The chroma plane follows all allocated luma rows, padding included: stride 3840 and
        // elevation 1088 put it at byte 4177920. A frame without pixels keeps a null plane instead
        // of an offset from null.
        raw->planes[1] = pixels ? pixels + static_cast<size_t>(stride) * frame->getElevation() : nullptr;
        // P010 interleaves Cb and Cr, so a half-width chroma row takes as many samples as a luma
        // row.
        raw->stride[1] = raw->stride[0];
    }
    return raw;
}

// Wraps a planar 4:2:0 frame in place, so whatever the engine writes to the wrapper lands in the
// frame. No colour tags are set here.
std::unique_ptr<uhdr_raw_image> convert8BitRawToTolva(const sp<TolvaFrame>& frame) {
    if (frame->getColorFormat() != TOLVA_COLOR_FORMAT_YUV420) {
        ALOGE("Can not support color format(%d)", frame->getColorFormat());
        return nullptr;
    }
    std::unique_ptr<uhdr_raw_image> raw(new (std::nothrow) uhdr_raw_image{});
    if (!raw) return nullptr;
    auto* pixels = static_cast<uint8_t*>(frame->getPixels());
    const int stride = frame->getStride();
    const int elevation = frame->getElevation();
    raw->fmt = UHDR_IMG_FMT_YCBCR420;
    raw->w = static_cast<uint32_t>(frame->getWidth());
    raw->h = static_cast<uint32_t>(frame->getHeight());
    raw->planes[0] = pixels;
    raw->stride[0] = static_cast<uint32_t>(stride);
    // Both the stride and the elevation must be even for the halves to be exact; process gets this
    // by aligning to 16.
    raw->stride[1] = raw->stride[2] = static_cast<uint32_t>(stride / 2);
    if (pixels) {
        // With stride 1920 and elevation 1088, the first chroma plane starts at byte 2088960 and
        // the second 960 * 1088 / 2 = 522240 bytes later, at 2611200.
        auto* plane1 = pixels + static_cast<size_t>(stride) * elevation;
        raw->planes[1] = plane1;
        raw->planes[2] = plane1 + static_cast<size_t>(raw->stride[1]) * elevation / 2;
    }
    return raw;
}

// The wrapper is freed on return, so only the image made by the library is handed out, and the
// caller owns it.
std::unique_ptr<ultrahdr::uhdr_raw_image_ext> convert10BitYCbCrRawToTolva(const sp<TolvaFrame>& frame) {
    std::unique_ptr<uhdr_raw_image> wrapper = convert10BitRawToTolva(frame);
    if (!wrapper) return nullptr;
    return ultrahdr::convert_raw_input_to_ycbcr(wrapper.get());
}

void printHDRSetting(uhdr_color_transfer transfer, uhdr_color_gamut gamut, uhdr_color_range range) {
    ALOGI("%s, %s, %s", transferName(transfer), gamutName(gamut), rangeName(range));
}

TolvaUltraHdr::~TolvaUltraHdr() = default;

// hdr must not be null, as it is used at once. Returns null on failure; otherwise both frames in
// the result are new, and the brightness ratio keeps its initial 0 because it is not set here.
sp<TolvaHdrImageFrame> TolvaUltraHdr::process(const sp<TolvaFrame>& hdr, const TolvaColorFormat& outFormat) {
    const int width = hdr->getWidth();
    const int height = hdr->getHeight();
    // 4:2:0 keeps one chroma sample for each 2x2 block, so odd sizes are refused.
    if (width % 2 != 0 || height % 2 != 0) {
        ALOGE("The resolution must be even(%dx%d)", width, height);
        return nullptr;
    }
    TolvaColorFormat format = outFormat;
    // Any other requested format is replaced by YUV420 with a warning, not treated as an error.
    if (format != TOLVA_COLOR_FORMAT_YUV420 && format != TOLVA_COLOR_FORMAT_RGBA8888) {
        ALOGW("can not set this color format(%d), change color format(%d) forcibly", format,
              TOLVA_COLOR_FORMAT_YUV420);
        format = TOLVA_COLOR_FORMAT_YUV420;
    }

    // For transfer, gamut and range alike, -1 counts as unset and is replaced by a default written
    // to the caller's own frame. This has to come before hdr is wrapped, since the wrapper copies
    // the tags. Other values out of range are only logged; they reach the engine as unspecified,
    // and its return code decides what follows.
    const int32_t transfer = hdr->getColorTransfer();
    if (transfer == -1) {
        ALOGW("Force setting color transfer(hlg) because value is invalid.");
        hdr->setColorTransfer(TOLVA_COLOR_TRANSFER_HLG);
    } else if (transfer < TOLVA_COLOR_TRANSFER_HLG || transfer > TOLVA_COLOR_TRANSFER_SRGB) {
        ALOGE("Can not support color transfer(%d)", transfer);
    }
    const int32_t gamut = hdr->getColorGamut();
    if (gamut == -1) {
        ALOGW("Force setting color gamut(bt2100) because value is invalid.");
        hdr->setColorGamut(TOLVA_COLOR_GAMUT_BT2100);
    } else if (gamut < TOLVA_COLOR_GAMUT_BT709 || gamut > TOLVA_COLOR_GAMUT_BT2100) {
        ALOGE("Can not support color gamut(%d)", gamut);
    }
    const int32_t range = hdr->getColorRange();
    if (range == -1) {
        ALOGW("Force setting color range(full)) because value is invalid.");
        hdr->setColorRange(TOLVA_COLOR_RANGE_FULL);
    } else if (range != TOLVA_COLOR_RANGE_LIMITED && range != TOLVA_COLOR_RANGE_FULL) {
        ALOGE("Can not support color range(%d)", range);
    }
    printHDRSetting(convertColorTransfer(hdr->getColorTransfer()), convertColorGamut(hdr->getColorGamut()),
                    convertColorRange(hdr->getColorRange()));

    sp<TolvaFrame> sdr = newFrame();
    if (!sdr) {
        ALOGE("can not allocate sdr frame instance");
        return nullptr;
    }
    // Aligning rows and columns to 16 adds padding, for example 4000x3000 gets stride 4000 and
    // elevation 3008. The wrapper finds the chroma planes from these padded sizes.
    if (!sdr->allocate(TOLVA_COLOR_FORMAT_YUV420, width, height, alignUp(width, kBufferAlignment),
                       alignUp(height, kBufferAlignment))) {
        ALOGE("can not allocate sdr pixels");
        return nullptr;
    }
    sdr->setColorTransfer(TOLVA_COLOR_TRANSFER_SRGB);
    // Must name the same gamut as the one passed to toneMap, or the tag would not match the
    // pixels.
    sdr->setColorGamut(TOLVA_COLOR_GAMUT_DISPLAY_P3);
    sdr->setColorRange(TOLVA_COLOR_RANGE_FULL);
    sdr->setExif(hdr->getExif(), hdr->getExifSize());
    sdr->setRotation(hdr->getRotation());

    // The engine reads both 10-bit layouts where they lie: no copy, and RGB input keeps full chroma.
    std::unique_ptr<uhdr_raw_image> hdrInput = convert10BitRawToTolva(hdr);
    std::unique_ptr<uhdr_raw_image> sdrTarget = convert8BitRawToTolva(sdr);
    // Input that is neither RGBA1010102 nor P010 is turned away here.
    if (!hdrInput || !sdrTarget) return nullptr;

    ultrahdr::JpegR engine(kMapDimensionScaleFactor, kMapCompressQuality, kUseMultiChannelGainMap, kGainmapGamma);
    // The SDR picture is made in its output gamut first, so that the map relates the picture as written
    // to the HDR input.
    uhdr_codec_err err = engine.toneMap(hdrInput.get(), sdrTarget.get(), UHDR_CG_DISPLAY_P3);
    if (err != UHDR_CODEC_OK) {
        ALOGE("can not get sdr yuv420 image(%d)", err);
        return nullptr;
    }
    ultrahdr::uhdr_gainmap_metadata_ext metadata("1.0");
    // Filled by the engine along with metadata, and owned here until process returns, so the map
    // must be copied out before then.
    std::unique_ptr<ultrahdr::uhdr_raw_image_ext> gainmapImage;
    err = engine.generateGainMap(sdrTarget.get(), hdrInput.get(), &metadata, gainmapImage, false, false);
    if (err != UHDR_CODEC_OK || !gainmapImage) {
        ALOGE("can not get gainmap(%d)", err);
        return nullptr;
    }
    // Built after tone mapping, because the wrapper itself sets no gamut and the profile uses what
    // is in sdrTarget by then.
    const std::vector<uint8_t> icc = ultrahdr::IccHelper::writeIccProfile(UHDR_CT_SRGB, sdrTarget->cg);
    sdr->setIcc(icc.data(), static_cast<int>(icc.size()));

    // The map's size is read from the engine's result, not worked out again, so the frame matches
    // the rows copied below.
    const int gw = static_cast<int>(gainmapImage->w);
    const int gh = static_cast<int>(gainmapImage->h);
    sp<TolvaFrame> gainmap = newFrame();
    if (!gainmap || !gainmap->allocate(TOLVA_COLOR_FORMAT_YUV420, gw, gh, alignUp(gw, kBufferAlignment),
                                       alignUp(gh, kBufferAlignment))) {
        ALOGE("can not allocate gainmap pixels");
        return nullptr;
    }
    gainmap->setColorTransfer(TOLVA_COLOR_TRANSFER_SRGB);
    gainmap->setColorGamut(TOLVA_COLOR_GAMUT_DISPLAY_P3);
    gainmap->setColorRange(TOLVA_COLOR_RANGE_FULL);
    gainmap->setRotation(hdr->getRotation());
    const auto* mapRow = static_cast<const uint8_t*>(gainmapImage->planes[0]);
    auto* lumaRow = static_cast<uint8_t*>(gainmap->getPixels());
    // Copied row by row because the strides may differ: a 1000x750 map goes into a frame with
    // stride 1008, and the 8 padding bytes of each row are not written.
    for (int y = 0; y < gh; ++y) {
        memcpy(lumaRow, mapRow, static_cast<size_t>(gw));
        mapRow += gainmapImage->stride[0];
        lumaRow += gainmap->getStride();
    }
    // The map has only grey values, so the chroma planes need a neutral fill to avoid a colour
    // cast.
    fillNeutralChroma(gainmap);

    // The engine gives boosts and capacities as ratios; the record holds them as log2.
    TolvaGainmapInfo info;
    info.setQorDefault("");
    // The engine gives one value for the whole map, so each channel gets the same numbers. A
    // maximum boost of 4 is stored as 2 and a minimum of 1 as 0; gamma and offsets are copied
    // unchanged.
    for (int c = 0; c < kGainmapChannels; ++c) {
        info.maxContentBoost[c] = std::log2(metadata.maxContentBoost);
        info.minContentBoost[c] = std::log2(metadata.minContentBoost);
        info.gamma[c] = metadata.gamma;
        info.offsetSdr[c] = metadata.offsetSdr;
        info.offsetHdr[c] = metadata.offsetHdr;
    }
    info.hdrCapacityMin = std::log2(metadata.hdrCapacityMin);
    info.hdrCapacityMax = std::log2(metadata.hdrCapacityMax);

    sp<TolvaHdrImageFrame> result(new (std::nothrow) TolvaHdrImageFrame());
    if (!result) return nullptr;
    // Converted last, because the steps above write through planar YUV wrappers and the luma
    // plane. Both conversions must succeed before either frame is replaced.
    if (format == TOLVA_COLOR_FORMAT_RGBA8888) {
        sp<TolvaFrame> sdrRgba = sdr->convertColorFormat(TOLVA_COLOR_FORMAT_RGBA8888);
        sp<TolvaFrame> gainmapRgba = gainmap->convertColorFormat(TOLVA_COLOR_FORMAT_RGBA8888);
        if (!sdrRgba || !gainmapRgba) return nullptr;
        sdr = sdrRgba;
        gainmap = gainmapRgba;
    }
    // Set after the optional conversion, so that the record sits on the frame that is returned,
    // whichever one that is.
    gainmap->setGainmapInfo(info);
    result->setFrame(HDR_IMAGE_ROLE_SDR, sdr);
    result->setFrame(HDR_IMAGE_ROLE_GAINMAP, gainmap);
    return result;
}

// Repacks either 10-bit layout into a new RGBA1010102 frame, or returns null on failure. As in
// process, hdr must not be null.
sp<TolvaFrame> TolvaUltraHdr::convertColorFormat(const sp<TolvaFrame>& hdr) {
    std::unique_ptr<uhdr_raw_image> wrapper = convert10BitRawToTolva(hdr);
    if (!wrapper) return nullptr;
    std::unique_ptr<ultrahdr::uhdr_raw_image_ext> rgba = ultrahdr::convert_raw_input_to_rgba(wrapper.get());
    if (!rgba) return nullptr;
    sp<TolvaFrame> out = newFrame();
    if (!out || !out->allocate(TOLVA_COLOR_FORMAT_RGBA1010102, hdr->getWidth(), hdr->getHeight())) return nullptr;
    // Passed on as they are: unlike process, this does not replace a value of -1.
    out->setColorTransfer(hdr->getColorTransfer());
    out->setColorGamut(hdr->getColorGamut());
    out->setColorRange(hdr->getColorRange());
    // Only the visible pixels of a row are copied. The source then advances by its stride in
    // pixels times 4 and the target by its stride in bytes, so padding may differ between them.
    const size_t rowBytes = static_cast<size_t>(rgba->w) * kRgba1010102Bytes;
    const auto* from = static_cast<const uint8_t*>(rgba->planes[0]);
    auto* to = static_cast<uint8_t*>(out->getPixels());
    for (uint32_t y = 0; y < rgba->h; ++y) {
        memcpy(to, from, rowBytes);
        from += static_cast<size_t>(rgba->stride[0]) * kRgba1010102Bytes;
        to += out->getStride();
    }
    return out;
}

}  // namespace android
