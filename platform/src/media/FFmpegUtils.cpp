// Stands in for the platform's codec-data and colour helpers: mappings between FFmpeg and the platform.
#include "FFmpegUtils.h"

#include <cstdlib>
#include <cstring>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/foundation/MediaDefs.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace platform::media {

// Describes an 8-bit 4:2:0 picture as separate Y, U and V pointers, so a caller can read planar
// and interleaved chroma the same way. Nothing is copied: the pointers go into the caller's planes
// and live only as long as those do. Any other pixel format gives false and leaves `out`
// untouched.
bool yuvPlanesOf(const uint8_t* const planes[4], const int linesizes[4], AVPixelFormat format, YuvPlanes* out) {
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_NV12 && format != AV_PIX_FMT_NV21) return false;
    YuvPlanes p;
    p.y = planes[0];
    p.yStride = linesizes[0];
    // One chroma stride serves both U and V, so for YUV420P the third plane must have the same
    // line size as the second.
    p.chromaStride = linesizes[1];
    if (format == AV_PIX_FMT_YUV420P) {
        p.u = planes[1];
        p.v = planes[2];
    } else {
        // NV12 stores U then V in the second plane and NV21 stores V then U, so the two pointers
        // start one byte apart and step by 2 to reach the next sample of their own kind.
        p.u = format == AV_PIX_FMT_NV12 ? planes[1] : planes[1] + 1;
        p.v = format == AV_PIX_FMT_NV12 ? planes[1] + 1 : planes[1];
        p.chromaStep = 2;
    }
    *out = p;
    return true;
}

using namespace android;

namespace {
constexpr uint32_t kChromaticityScale = 50000;  // 0.00002 units
constexpr uint32_t kMinLuminanceScale = 10000;  // 0.0001 cd/m2
constexpr uint8_t kAacObjectTypeIndication = 0x40;
constexpr uint8_t kAudioStreamType = 0x15;  // audio stream, upstream 0, reserved 1

// Saturates instead of wrapping, so an out-of-range value such as 70000 becomes 65535 and not
// 4464.
uint16_t clamp16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 0xffff ? 0xffff : v)); }
// Turns a rational into an integer count of 1/scale units, dropping any remainder: 708/1000 at
// scale 50000 gives 35400. The product is formed in 64 bits because a numerator above 42949 times
// 50000 no longer fits an int. A zero denominator gives 0.
uint16_t scaled(AVRational q, uint32_t scale) { return q.den ? clamp16(static_cast<int64_t>(q.num) * scale / q.den) : 0; }
}  // namespace

// Codecs with a MIME type of their own are matched first; raw PCM and timed metadata are caught
// after the switch. The result is never null, since an unknown codec gets a generic type, and it
// is a constant string that the caller must not free.
const char* mimeOfCodec(const AVCodecParameters* par) {
    switch (par->codec_id) {
        case AV_CODEC_ID_H264: return MEDIA_MIMETYPE_VIDEO_AVC;
        case AV_CODEC_ID_HEVC: return MEDIA_MIMETYPE_VIDEO_HEVC;
        case AV_CODEC_ID_MPEG4: return MEDIA_MIMETYPE_VIDEO_MPEG4;
        case AV_CODEC_ID_H263: return MEDIA_MIMETYPE_VIDEO_H263;
        case AV_CODEC_ID_MPEG2VIDEO: return MEDIA_MIMETYPE_VIDEO_MPEG2;
        case AV_CODEC_ID_VP8: return MEDIA_MIMETYPE_VIDEO_VP8;
        case AV_CODEC_ID_VP9: return MEDIA_MIMETYPE_VIDEO_VP9;
        case AV_CODEC_ID_AV1: return MEDIA_MIMETYPE_VIDEO_AV1;
        case AV_CODEC_ID_WMV1: return MEDIA_MIMETYPE_VIDEO_WMV1;
        case AV_CODEC_ID_WMV2: return MEDIA_MIMETYPE_VIDEO_WMV2;
        case AV_CODEC_ID_WMV3: return MEDIA_MIMETYPE_VIDEO_WMV3;
        case AV_CODEC_ID_VC1: return MEDIA_MIMETYPE_VIDEO_WVC1;
        case AV_CODEC_ID_MSMPEG4V3: return MEDIA_MIMETYPE_VIDEO_MP43;
        case AV_CODEC_ID_FLV1: return MEDIA_MIMETYPE_VIDEO_H263_SORENSON;
        case AV_CODEC_ID_RAWVIDEO: return MEDIA_MIMETYPE_VIDEO_RAW;
        case AV_CODEC_ID_AAC: return MEDIA_MIMETYPE_AUDIO_AAC;
        case AV_CODEC_ID_MP3: return MEDIA_MIMETYPE_AUDIO_MPEG;
        case AV_CODEC_ID_MP2: return MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II;
        case AV_CODEC_ID_MP1: return MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_I;
        case AV_CODEC_ID_VORBIS: return MEDIA_MIMETYPE_AUDIO_VORBIS;
        case AV_CODEC_ID_OPUS: return MEDIA_MIMETYPE_AUDIO_OPUS;
        case AV_CODEC_ID_FLAC: return MEDIA_MIMETYPE_AUDIO_FLAC;
        case AV_CODEC_ID_AC3: return MEDIA_MIMETYPE_AUDIO_AC3;
        case AV_CODEC_ID_EAC3: return MEDIA_MIMETYPE_AUDIO_EAC3;
        case AV_CODEC_ID_AMR_NB: return MEDIA_MIMETYPE_AUDIO_AMR_NB;
        case AV_CODEC_ID_AMR_WB: return MEDIA_MIMETYPE_AUDIO_AMR_WB;
        case AV_CODEC_ID_PCM_ALAW: return MEDIA_MIMETYPE_AUDIO_G711_ALAW;
        case AV_CODEC_ID_PCM_MULAW: return MEDIA_MIMETYPE_AUDIO_G711_MLAW;
        case AV_CODEC_ID_GSM_MS: return MEDIA_MIMETYPE_AUDIO_MSGSM;
        // Both WMA versions share one MIME type, so the version cannot be told from the returned
        // string.
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2: return MEDIA_MIMETYPE_AUDIO_WMA;
        case AV_CODEC_ID_MOV_TEXT: return MEDIA_MIMETYPE_TEXT_3GPP;
        default: break;
    }
    // All linear PCM layouts listed in pcmEncodingOf() share the raw type; the sample layout has
    // to be taken from pcmEncodingOf() itself. A-law and mu-law never get here, as the switch has
    // returned for them.
    if (pcmEncodingOf(par->codec_id)) return MEDIA_MIMETYPE_AUDIO_RAW;
    if (par->codec_type == AVMEDIA_TYPE_DATA) return MEDIA_MIMETYPE_DATA_TIMED_META;
    return "application/octet-stream";
}

// Tries the most direct source first: the pixel format, then the bit count stored with the stream,
// then the HEVC profile. With nothing to go by it answers 8.
int32_t videoBitDepth(const AVCodecParameters* par) {
    // The lookup gives null for an unset format (-1), which lets the later sources decide.
    // Component 0 is luma for YUV formats, so P010 reports 10 although its samples sit in 16-bit
    // words.
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format))) {
        return d->comp[0].depth;
    }
    if (par->bits_per_raw_sample > 0) return par->bits_per_raw_sample;
    if (par->codec_id == AV_CODEC_ID_HEVC && par->profile == FF_PROFILE_HEVC_MAIN_10) return 10;
    return 8;
}

// 0 means "not a PCM layout handled here", and mimeOfCodec() relies on that as its test. Only
// little-endian ids (and U8, which has no byte order) are listed, so big-endian PCM also gives 0.
int32_t pcmEncodingOf(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_S16LE: return kAudioEncodingPcm16bit;
        case AV_CODEC_ID_PCM_U8: return kAudioEncodingPcm8bit;
        case AV_CODEC_ID_PCM_F32LE: return kAudioEncodingPcmFloat;
        case AV_CODEC_ID_PCM_S24LE: return kAudioEncodingPcm24bitPacked;
        case AV_CODEC_ID_PCM_S32LE: return kAudioEncodingPcm32bit;
        default: return 0;
    }
}

// Each of the four aspects is mapped on its own and starts as unspecified, so a stream that names
// only its matrix still passes that on. For primaries and transfer, a value that is named but has
// no counterpart becomes Other, which keeps it apart from one that was never given.
ColorAspects codecAspectsFromFFmpeg(AVColorRange range, AVColorPrimaries primaries,
                                    AVColorTransferCharacteristic transfer, AVColorSpace space) {
    ColorAspects a{ColorAspects::RangeUnspecified, ColorAspects::PrimariesUnspecified,
                   ColorAspects::TransferUnspecified, ColorAspects::MatrixUnspecified};
    switch (range) {
        case AVCOL_RANGE_MPEG: a.mRange = ColorAspects::RangeLimited; break;
        case AVCOL_RANGE_JPEG: a.mRange = ColorAspects::RangeFull; break;
        default: break;
    }
    switch (primaries) {
        case AVCOL_PRI_BT709: a.mPrimaries = ColorAspects::PrimariesBT709_5; break;
        case AVCOL_PRI_BT470M: a.mPrimaries = ColorAspects::PrimariesBT470_6M; break;
        case AVCOL_PRI_BT470BG: a.mPrimaries = ColorAspects::PrimariesBT601_6_625; break;
        // SMPTE 240M has the same primaries as SMPTE 170M, so both become the 525-line BT.601 set.
        case AVCOL_PRI_SMPTE170M:
        case AVCOL_PRI_SMPTE240M: a.mPrimaries = ColorAspects::PrimariesBT601_6_525; break;
        case AVCOL_PRI_FILM: a.mPrimaries = ColorAspects::PrimariesGenericFilm; break;
        case AVCOL_PRI_BT2020: a.mPrimaries = ColorAspects::PrimariesBT2020; break;
        case AVCOL_PRI_UNSPECIFIED:
        case AVCOL_PRI_RESERVED0:
        case AVCOL_PRI_RESERVED: break;
        default: a.mPrimaries = ColorAspects::PrimariesOther; break;
    }
    switch (transfer) {
        // These four standards define in effect the same transfer curve, so the platform's single
        // SMPTE170M value stands for them all.
        case AVCOL_TRC_BT709:
        case AVCOL_TRC_SMPTE170M:
        case AVCOL_TRC_BT2020_10:
        case AVCOL_TRC_BT2020_12: a.mTransfer = ColorAspects::TransferSMPTE170M; break;
        case AVCOL_TRC_LINEAR: a.mTransfer = ColorAspects::TransferLinear; break;
        case AVCOL_TRC_IEC61966_2_1: a.mTransfer = ColorAspects::TransferSRGB; break;
        case AVCOL_TRC_GAMMA22: a.mTransfer = ColorAspects::TransferGamma22; break;
        case AVCOL_TRC_GAMMA28: a.mTransfer = ColorAspects::TransferGamma28; break;
        case AVCOL_TRC_SMPTE2084: a.mTransfer = ColorAspects::TransferST2084; break;
        case AVCOL_TRC_ARIB_STD_B67: a.mTransfer = ColorAspects::TransferHLG; break;
        case AVCOL_TRC_SMPTE240M: a.mTransfer = ColorAspects::TransferSMPTE240M; break;
        case AVCOL_TRC_UNSPECIFIED:
        case AVCOL_TRC_RESERVED0:
        case AVCOL_TRC_RESERVED: break;
        default: a.mTransfer = ColorAspects::TransferOther; break;
    }
    switch (space) {
        case AVCOL_SPC_BT709: a.mMatrixCoeffs = ColorAspects::MatrixBT709_5; break;
        case AVCOL_SPC_FCC: a.mMatrixCoeffs = ColorAspects::MatrixBT470_6M; break;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: a.mMatrixCoeffs = ColorAspects::MatrixBT601_6; break;
        case AVCOL_SPC_SMPTE240M: a.mMatrixCoeffs = ColorAspects::MatrixSMPTE240M; break;
        case AVCOL_SPC_BT2020_NCL: a.mMatrixCoeffs = ColorAspects::MatrixBT2020; break;
        case AVCOL_SPC_BT2020_CL: a.mMatrixCoeffs = ColorAspects::MatrixBT2020Constant; break;
        // Unlike primaries and transfer, a matrix without a counterpart, such as RGB or YCgCo,
        // stays unspecified.
        default: break;
    }
    return a;
}

// The opposite direction to codecAspectsFromFFmpeg(), but from the platform's format constants.
// One `standard` value sets primaries and matrix together, so the two always agree: BT601_PAL
// gives BT470BG for both. All four outputs are written on every call, with unknown values becoming
// unspecified.
void ffmpegColorsFromPlatform(int32_t range, int32_t standard, int32_t transfer, AVColorRange* outRange,
                              AVColorPrimaries* outPrimaries, AVColorTransferCharacteristic* outTransfer,
                              AVColorSpace* outSpace) {
    *outRange = range == COLOR_RANGE_FULL ? AVCOL_RANGE_JPEG
                                          : (range == COLOR_RANGE_LIMITED ? AVCOL_RANGE_MPEG : AVCOL_RANGE_UNSPECIFIED);
    switch (standard) {
        case COLOR_STANDARD_BT709: *outPrimaries = AVCOL_PRI_BT709; *outSpace = AVCOL_SPC_BT709; break;
        case COLOR_STANDARD_BT601_PAL: *outPrimaries = AVCOL_PRI_BT470BG; *outSpace = AVCOL_SPC_BT470BG; break;
        case COLOR_STANDARD_BT601_NTSC: *outPrimaries = AVCOL_PRI_SMPTE170M; *outSpace = AVCOL_SPC_SMPTE170M; break;
        // The platform's BT2020 standard does not tell the two BT.2020 matrices apart; the
        // non-constant-luminance one is chosen.
        case COLOR_STANDARD_BT2020: *outPrimaries = AVCOL_PRI_BT2020; *outSpace = AVCOL_SPC_BT2020_NCL; break;
        default: *outPrimaries = AVCOL_PRI_UNSPECIFIED; *outSpace = AVCOL_SPC_UNSPECIFIED; break;
    }
    switch (transfer) {
        case COLOR_TRANSFER_SDR_VIDEO: *outTransfer = AVCOL_TRC_BT709; break;
        case COLOR_TRANSFER_ST2084: *outTransfer = AVCOL_TRC_SMPTE2084; break;
        case COLOR_TRANSFER_HLG: *outTransfer = AVCOL_TRC_ARIB_STD_B67; break;
        case COLOR_TRANSFER_LINEAR: *outTransfer = AVCOL_TRC_LINEAR; break;
        default: *outTransfer = AVCOL_TRC_UNSPECIFIED; break;
    }
}

// Returns false, with `info` untouched, only when neither kind of metadata is present. Otherwise
// the struct is cleared first, so a part that is missing reads as zero: content light levels alone
// leave primaries, white point and display luminance at 0.
bool hdrStaticInfoFromFFmpeg(const AVMasteringDisplayMetadata* md, const AVContentLightMetadata* cl,
                             HDRStaticInfo* info) {
    if (!md && !cl) return false;
    memset(info, 0, sizeof(*info));
    info->mID = HDRStaticInfo::kType1;
    HDRStaticInfo::Type1& t = info->sType1;
    if (md && md->has_primaries) {
        // FFmpeg keeps the display primaries in the order red, green, blue, so this pointer table
        // must keep that order too.
        HDRStaticInfo::Primaries1* p[3] = {&t.mR, &t.mG, &t.mB};
        for (int i = 0; i < 3; ++i) {
            p[i]->x = scaled(md->display_primaries[i][0], kChromaticityScale);
            p[i]->y = scaled(md->display_primaries[i][1], kChromaticityScale);
        }
        t.mW.x = scaled(md->white_point[0], kChromaticityScale);
        t.mW.y = scaled(md->white_point[1], kChromaticityScale);
    }
    if (md && md->has_luminance) {
        // The two luminances use different units: the maximum is in whole cd/m2, the minimum in
        // 0.0001 cd/m2. A display of 1000 to 0.005 cd/m2 is stored as 1000 and 50.
        t.mMaxDisplayLuminance = scaled(md->max_luminance, 1);
        t.mMinDisplayLuminance = scaled(md->min_luminance, kMinLuminanceScale);
    }
    if (cl) {
        t.mMaxContentLightLevel = clamp16(cl->MaxCLL);
        t.mMaxFrameAverageLightLevel = clamp16(cl->MaxFALL);
    }
    return true;
}

namespace {
// Writes the tag and length only; the caller appends exactly `length` bytes of body. The size
// field is always four bytes long, which keeps the header at the five bytes makeEsds() counts on.
// 200 is written as 80 80 81 48, and 28 bits is the most that fits.
void putDescriptor(std::vector<uint8_t>* out, uint8_t tag, size_t length) {
    out->push_back(tag);
    // Four-byte size field, seven bits a byte.
    out->push_back(static_cast<uint8_t>(0x80 | ((length >> 21) & 0x7f)));
    out->push_back(static_cast<uint8_t>(0x80 | ((length >> 14) & 0x7f)));
    out->push_back(static_cast<uint8_t>(0x80 | ((length >> 7) & 0x7f)));
    out->push_back(static_cast<uint8_t>(length & 0x7f));
}

// Reads a tag and its length and leaves `pos` on the first byte of the body. True also guarantees
// that the whole body lies inside the buffer, so callers may index up to `length` bytes without
// another check.
bool readDescriptor(const uint8_t* data, size_t size, size_t* pos, uint8_t* tag, size_t* length) {
    if (*pos >= size) return false;
    *tag = data[(*pos)++];
    *length = 0;
    // The size may take one to four bytes, and a clear top bit ends it early: both 22 and 80 80 80
    // 22 (hex) read as 34.
    for (int i = 0; i < 4; ++i) {
        if (*pos >= size) return false;
        uint8_t b = data[(*pos)++];
        *length = (*length << 7) | (b & 0x7f);
        if (!(b & 0x80)) break;
    }
    return *length <= size - *pos;
}
}  // namespace

// Wraps an AAC decoder configuration in nested descriptors. Lengths come before bodies, so the
// sizes are worked out from the inside outwards first: a 2-byte configuration gives 20 for the
// decoder config and 34 for the outer descriptor, 39 bytes in all. A field added below must also
// be added to the matching constant, or the lengths no longer fit.
std::vector<uint8_t> makeEsds(const uint8_t* asc, size_t size, uint32_t bitrate) {
    constexpr size_t kDescriptorHeader = 5;
    // Object type (1), stream type (1), buffer size (3) and the two bitrates (4 each).
    constexpr size_t kDecoderConfigFixed = 13;
    constexpr size_t kEsFixed = 3;
    constexpr size_t kSlConfig = 1;
    const size_t decSpecific = size;
    const size_t decoderConfig = kDecoderConfigFixed + kDescriptorHeader + decSpecific;
    const size_t es = kEsFixed + kDescriptorHeader + decoderConfig + kDescriptorHeader + kSlConfig;
    std::vector<uint8_t> out;
    putDescriptor(&out, 0x03, es);
    out.insert(out.end(), {0x00, 0x00, 0x00});  // ES id, flags
    putDescriptor(&out, 0x04, decoderConfig);
    out.push_back(kAacObjectTypeIndication);
    out.push_back(kAudioStreamType);
    out.insert(out.end(), {0x00, 0x00, 0x00});  // buffer size
    // Most significant byte first. The one bitrate given serves as both maximum and average.
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(bitrate >> shift));  // max bitrate
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(bitrate >> shift));  // average bitrate
    putDescriptor(&out, 0x05, decSpecific);
    out.insert(out.end(), asc, asc + size);
    putDescriptor(&out, 0x06, kSlConfig);
    out.push_back(0x02);
    return out;
}

// The reverse of makeEsds(), but it also accepts short size fields and the optional fields of the
// outer descriptor, which makeEsds() does not write. `asc` is assigned only on success; the
// bitrates are skipped.
bool parseEsds(const uint8_t* esds, size_t size, std::vector<uint8_t>* asc) {
    size_t pos = 0;
    uint8_t tag;
    size_t length;
    if (!readDescriptor(esds, size, &pos, &tag, &length) || tag != 0x03 || length < 3) return false;
    const uint8_t flags = esds[pos + 2];
    // Past the ES id and the flags byte. The optional fields that the flags announce follow in
    // this fixed order, so the three checks must not be reordered.
    pos += 3;
    if (flags & 0x80) pos += 2;  // depends-on ES id
    if (flags & 0x40) {          // URL
        if (pos >= size) return false;
        // The URL is one length byte followed by that many characters.
        pos += 1 + esds[pos];
    }
    if (flags & 0x20) pos += 2;  // OCR ES id
    if (pos > size || !readDescriptor(esds, size, &pos, &tag, &length) || tag != 0x04 || length < 13) return false;
    // Skips the fixed part of the decoder config, the 13 bytes counted as kDecoderConfigFixed in
    // makeEsds(), to reach the nested descriptor.
    pos += 13;
    if (!readDescriptor(esds, size, &pos, &tag, &length) || tag != 0x05) return false;
    asc->assign(esds + pos, esds + pos + length);
    return true;
}

// Replaces the big-endian length before each NAL unit with a start code: with lengthSize 4, 00 00
// 00 02 AA BB becomes 00 00 00 01 AA BB. lengthSize must be at least 1, because the loop moves on
// by it even for an empty unit. Empty input succeeds with empty output; on failure `out` holds the
// units converted so far.
bool lengthPrefixedToAnnexB(const uint8_t* data, size_t size, int lengthSize, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(size + 16);
    size_t pos = 0;
    const size_t ls = static_cast<size_t>(lengthSize);
    while (pos < size) {
        if (size - pos < ls) return false;
        size_t nal = 0;
        for (size_t i = 0; i < ls; ++i) nal = (nal << 8) | data[pos + i];
        pos += ls;
        // Compared with the bytes left rather than as pos + nal > size, since that sum could wrap
        // for a huge length.
        if (nal > size - pos) return false;
        out->insert(out->end(), {0, 0, 0, 1});
        out->insert(out->end(), data + pos, data + pos + nal);
        pos += nal;
    }
    return true;
}

// Splits an avcC record into its SPS and PPS units, each with a start code in front, several of a
// kind joined in one buffer. At least one SPS is required, while a record without any PPS is
// accepted. On failure the buffers may hold part of the result.
bool avccToCsd(const uint8_t* avcc, size_t size, std::vector<uint8_t>* sps, std::vector<uint8_t>* pps) {
    if (size < 7 || avcc[0] != 1) return false;
    size_t pos = 5;
    sps->clear();
    pps->clear();
    for (int list = 0; list < 2; ++list) {
        if (pos >= size) return false;
        // The SPS count shares its byte with reserved upper bits, so E1 means one SPS; the PPS
        // count uses the whole byte.
        const int count = list == 0 ? (avcc[pos] & 0x1f) : avcc[pos];
        ++pos;
        for (int i = 0; i < count; ++i) {
            if (size - pos < 2) return false;
            const size_t len = (static_cast<size_t>(avcc[pos]) << 8) | avcc[pos + 1];
            pos += 2;
            if (len > size - pos) return false;
            std::vector<uint8_t>* out = list == 0 ? sps : pps;
            out->insert(out->end(), {0, 0, 0, 1});
            out->insert(out->end(), avcc + pos, avcc + pos + len);
            pos += len;
        }
    }
    return !sps->empty();
}

// Puts all parameter sets of an hvcC record into a single buffer, in the order the record lists
// them, where avccToCsd() keeps two. The fixed part is 22 bytes, followed by the number of arrays,
// hence the minimum of 23.
bool hvccToCsd(const uint8_t* hvcc, size_t size, std::vector<uint8_t>* csd) {
    if (size < 23 || hvcc[0] != 1) return false;
    size_t pos = 22;
    const int arrays = hvcc[pos++];
    csd->clear();
    for (int a = 0; a < arrays; ++a) {
        if (size - pos < 3) return false;
        // The array's first byte, which holds the NAL unit type, is passed over: each unit carries
        // its type in its own header.
        const int count = (hvcc[pos + 1] << 8) | hvcc[pos + 2];
        pos += 3;
        for (int i = 0; i < count; ++i) {
            if (size - pos < 2) return false;
            const size_t len = (static_cast<size_t>(hvcc[pos]) << 8) | hvcc[pos + 1];
            pos += 2;
            if (len > size - pos) return false;
            csd->insert(csd->end(), {0, 0, 0, 1});
            csd->insert(csd->end(), hvcc + pos, hvcc + pos + len);
            pos += len;
        }
    }
    return !csd->empty();
}

// Copies the recording tags that are present into the file's metadata and sets no entry for those
// that are missing. The numbers are read in base 10, and text that does not begin with a number is
// stored as 0.
void readRecordingMetadata(const AVDictionary* metadata, MetaData* fileMeta) {
    if (AVDictionaryEntry* e = av_dict_get(metadata, "com.cutline.author", nullptr, 0)) {
        fileMeta->setInt32('pdex', static_cast<int32_t>(strtol(e->value, nullptr, 10)));
    }
    if (AVDictionaryEntry* e = av_dict_get(metadata, "com.cutline.recording-mode", nullptr, 0)) {
        fileMeta->setInt32('rcmd', static_cast<int32_t>(strtol(e->value, nullptr, 10)));
    }
    if (AVDictionaryEntry* e = av_dict_get(metadata, "com.cutline.kvtl", nullptr, 0)) {
        fileMeta->setInt32('kvtl', static_cast<int32_t>(strtol(e->value, nullptr, 10)));
    }
    if (AVDictionaryEntry* e = av_dict_get(metadata, "com.cutline.kwbn", nullptr, 0)) {
        fileMeta->setInt32('kwbn', static_cast<int32_t>(strtol(e->value, nullptr, 10)));
    }
    if (AVDictionaryEntry* e = av_dict_get(metadata, "com.cutline.brand-model-name", nullptr, 0)) {
        fileMeta->setCString(kKeyWriter, e->value);
    }
    if (AVDictionaryEntry* e = av_dict_get(metadata, "com.cutline.lens-info", nullptr, 0)) {
        unsigned type = 0, focal = 0, zoomed = 0;
        // All three numbers must parse before any is stored, so the three entries are either all
        // set from this tag or not at all.
        if (sscanf(e->value, "%u,%u,%u", &type, &focal, &zoomed) == 3) {
            fileMeta->setInt32('ltyp', static_cast<int32_t>(type));
            fileMeta->setInt32('lnfl', static_cast<int32_t>(focal));
            fileMeta->setInt32('lzfl', static_cast<int32_t>(zoomed));
        }
    }
}

namespace {

constexpr int kHevcPrefixSei = 39;
constexpr uint32_t kSeiUserDataRegistered = 4;
// ITU-T T.35 header of HDR10+ metadata (ST 2094-40): country code, provider code, provider-oriented code, application 4.
constexpr uint8_t kHdr10PlusHeader[] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};

// The payloads of one SEI unit (emulation prevention removed, NAL header skipped).
bool hdr10PlusInSei(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>* payload) {
    size_t pos = 0;
    // SEI types and sizes are sums of bytes in which FF means "add 255 and go on": FF 05 is 260.
    // False when the data ends before the closing byte.
    auto readVarint = [&](uint32_t* value) {
        *value = 0;
        while (pos < rbsp.size() && rbsp[pos] == 0xFF) {
            *value += 0xFF;
            ++pos;
        }
        if (pos >= rbsp.size()) return false;
        *value += rbsp[pos++];
        return true;
    };
    // A message needs at least its type and size bytes; the trailing 0x80 ends the unit.
    while (rbsp.size() - pos >= 2) {
        uint32_t type, size;
        if (!readVarint(&type) || !readVarint(&size) || size > rbsp.size() - pos) return false;
        if (type == kSeiUserDataRegistered && size >= sizeof(kHdr10PlusHeader) &&
            memcmp(&rbsp[pos], kHdr10PlusHeader, sizeof(kHdr10PlusHeader)) == 0) {
            // The copy starts at the country code, so the payload handed out includes the header
            // that was just matched.
            payload->assign(rbsp.begin() + static_cast<std::ptrdiff_t>(pos),
                            rbsp.begin() + static_cast<std::ptrdiff_t>(pos + size));
            return true;
        }
        // Any other message is stepped over by its size, as one SEI unit can carry several and the
        // wanted one need not be first.
        pos += size;
    }
    return false;
}

}  // namespace

// Searches an Annex B HEVC access unit for the first prefix SEI with HDR10+ metadata. `payload` is
// written only when the result is true. Data without start codes, such as length-prefixed samples,
// finds nothing and has to go through lengthPrefixedToAnnexB() first.
bool findHdr10PlusPayload(const uint8_t* data, size_t size, std::vector<uint8_t>* payload) {
    std::vector<uint8_t> rbsp;
    size_t pos = 0;
    while (pos + 3 <= size) {
        // Next start code 00 00 01; the NAL unit runs to the following one.
        if (!(data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1)) {
            ++pos;
            continue;
        }
        const size_t begin = pos + 3;
        size_t end = begin;
        // Three zero bytes end the unit as well, since they cannot occur inside one: they are
        // padding or the front of a four-byte start code. This keeps that extra zero out of the
        // unit.
        while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && (data[end + 2] == 1 || data[end + 2] == 0))) {
            ++end;
        }
        // With fewer than three bytes left no start code can follow, so the last unit takes them
        // all.
        if (end + 3 > size) end = size;
        pos = end;
        // The type sits in bits 1 to 6 of the first header byte: 4E shifted right by one is 39. A
        // unit needs its two header bytes and at least one more to be worth reading.
        if (end - begin < 3 || ((data[begin] >> 1) & 0x3F) != kHevcPrefixSei) continue;
        rbsp.clear();
        int zeros = 0;
        for (size_t i = begin + 2; i < end; ++i) {
            // Inside a NAL unit an encoder puts 03 after two zeros so that the data cannot look
            // like a start code. It has to go before the SEI sizes are read, because they count
            // the bytes without it.
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            rbsp.push_back(data[i]);
        }
        if (hdr10PlusInSei(rbsp, payload)) return true;
    }
    return false;
}

// Copies an Annex B HEVC access unit but leaves out prefix SEI units that come after the first
// slice: of SEI, slice, SEI, slice only the second SEI is dropped. `out` needs room for `size`
// bytes and must not overlap `data`. Returns the bytes written; input without a start code is
// copied whole.
size_t copyWithoutLatePrefixSei(const uint8_t* data, size_t size, uint8_t* out) {
    constexpr int kFirstNonVclType = 32;  // HEVC NAL unit types below are slices
    auto startCode = [data, size](size_t from) {
        for (size_t i = from; i + 3 <= size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
        }
        return size;
    };
    // Each unit runs from its start code to the next one; bytes before the first start code are kept.
    size_t unit = startCode(0);
    memcpy(out, data, unit);
    size_t written = unit;
    bool sliceSeen = false;
    while (unit < size) {
        // The search begins behind the unit's own start code, or it would find the same one again.
        // In a four-byte start code the leading zero counts as the end of the unit before it.
        const size_t next = startCode(unit + 3);
        // A start code at the very end has no header byte to read; -1 makes it neither SEI nor
        // slice, so it is copied.
        const int type = unit + 3 < size ? (data[unit + 3] >> 1) & 0x3F : -1;
        if (!(sliceSeen && type == kHevcPrefixSei)) {
            memcpy(out + written, data + unit, next - unit);
            written += next - unit;
        }
        sliceSeen = sliceSeen || (type >= 0 && type < kFirstNonVclType);
        unit = next;
    }
    return written;
}

// Hands back the caller's own buffer, so the call can stand directly among the arguments of a log
// statement. FFmpeg fills in a generic text for codes it does not know.
const char* ffmpegError(int err, char* buf, size_t size) {
    av_strerror(err, buf, size);
    return buf;
}

}  // namespace platform::media
