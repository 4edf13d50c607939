// Stands in for the platform media framework's metadata/format conversions.
#include <media/stagefright/Utils.h>

#include <cstring>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <strings.h>
#include <vector>

#include "FFmpegUtils.h"

namespace android {

namespace {

// Attaches one piece of codec configuration as "csd-0", "csd-1" and so on. The buffer is a copy,
// so callers may pass memory that goes away, such as a local vector or a parameter. The "csd" mark
// and the zero time identify it as configuration rather than media data.
void setCsd(const sp<AMessage>& msg, int index, const void* data, size_t size) {
    sp<ABuffer> buf = ABuffer::CreateAsCopy(data, size);
    buf->meta()->setInt32("csd", 1);
    buf->meta()->setInt64("timeUs", 0);
    char name[16];
    snprintf(name, sizeof(name), "csd-%d", index);
    msg->setBuffer(name, buf);
}

// Stores the eight bytes of the value in native byte order. The address is that of the parameter,
// so this depends on setCsd copying.
void setInt64Csd(const sp<AMessage>& msg, int index, int64_t value) { setCsd(msg, index, &value, sizeof(value)); }

// Splits start-code form H.264 configuration into SPS (csd-0) and PPS (csd-1).
void splitAnnexBAvc(const uint8_t* data, size_t size, std::vector<uint8_t>* sps, std::vector<uint8_t>* pps) {
    size_t i = 0;
    std::vector<uint8_t>* current = nullptr;
    // Written as i + 3 <= size because size - 3 would wrap around for input shorter than three
    // bytes. Such input leaves both vectors empty.
    while (i + 3 <= size) {
        // Looking for the three-byte start code also finds the four-byte one, whose extra leading
        // zero is skipped, or stripped from the end of the unit before it. In 00 00 00 01 67 42 00
        // 00 00 01 68 CE the matches are at offsets 1 and 7.
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            size_t start = i + 3;
            size_t next = start;
            while (next + 3 <= size && !(data[next] == 0 && data[next + 1] == 0 && data[next + 2] == 1)) ++next;
            // No further start code was found, so the last unit runs to the end of the data.
            if (next + 3 > size) next = size;
            // Zeros before the next start code are not part of the unit and are trimmed below. In
            // the example above the first unit ends at offset 7 and is cut to 6, leaving 67 42.
            // The last unit is not trimmed, as its end equals size.
            size_t end = next;
            while (end > start && data[end - 1] == 0 && end < size) --end;
            // The low five bits of the first byte are the H.264 unit type: 0x67 gives 7, an SPS,
            // and 0x68 gives 8, a PPS. A start code with nothing after it counts as type 0 and is
            // dropped, as are units of other types.
            const int type = start < size ? (data[start] & 0x1f) : 0;
            current = type == 7 ? sps : (type == 8 ? pps : nullptr);
            if (current) {
                // Each unit is written with a four-byte start code whatever form it had, and
                // several units of one type are appended one after another.
                current->insert(current->end(), {0, 0, 0, 1});
                current->insert(current->end(), data + start, data + end);
            }
            // Continues at the next start code itself. It lies at or after start, so the loop
            // moves forward even on an empty unit.
            i = next;
        } else {
            ++i;
        }
    }
}

// Drops the entry's type code and hands back the bytes as the metadata holds them. The pointer
// belongs to the metadata and must not be freed; *data is not set when the result is false.
bool findData(const MetaDataBase* meta, uint32_t key, const uint8_t** data, size_t* size) {
    uint32_t type;
    const void* p;
    if (!meta->findData(key, &type, &p, size)) return false;
    *data = static_cast<const uint8_t*>(p);
    return true;
}

}  // namespace

status_t convertMetaDataToMessage(const sp<MetaData>& meta, sp<AMessage>* format) {
    // The raw pointer selects the overload below. A null reference arrives there as nullptr and
    // gives BAD_VALUE.
    return convertMetaDataToMessage(meta.get(), format);
}

// Builds the message in a local reference and hands it over only at the end. As *format is cleared
// first, a caller that gets BAD_VALUE sees null and not a partly filled message. Only the MIME
// type is required; other entries are copied if present.
status_t convertMetaDataToMessage(const MetaDataBase* meta, sp<AMessage>* format) {
    format->clear();
    if (meta == nullptr) return BAD_VALUE;
    const char* mime;
    if (!meta->findCString(kKeyMIMEType, &mime)) return BAD_VALUE;
    sp<AMessage> msg = new AMessage;
    msg->setString("mime", mime);

    int64_t i64;
    int32_t i32;
    float f;
    const char* str;
    if (meta->findInt64(kKeyDuration, &i64)) msg->setInt64("durationUs", i64);
    if (meta->findInt32(kKeyTrackID, &i32)) msg->setInt32("track-id", i32);
    if (meta->findInt32(kKeyMaxInputSize, &i32)) msg->setInt32("max-input-size", i32);
    if (meta->findInt32(kKeyBitRate, &i32)) msg->setInt32("bitrate", i32);
    if (meta->findInt32(kKeyBitsPerSample, &i32)) msg->setInt32("bits-per-sample", i32);
    if (meta->findCString(kKeyMediaLanguage, &str)) msg->setString("language", str);

    if (strncasecmp(mime, "video/", 6) == 0) {
        int32_t width = 0, height = 0;
        if (meta->findInt32(kKeyWidth, &width)) msg->setInt32("width", width);
        if (meta->findInt32(kKeyHeight, &height)) msg->setInt32("height", height);
        int32_t l, t, r, b;
        if (meta->findRect(kKeyCropRect, &l, &t, &r, &b)) msg->setRect("crop", l, t, r, b);
        if (meta->findInt32(kKeySARWidth, &i32)) msg->setInt32("sar-width", i32);
        if (meta->findInt32(kKeySARHeight, &i32)) msg->setInt32("sar-height", i32);
        if (meta->findInt32(kKeyRotation, &i32)) msg->setInt32("rotation-degrees", i32);
        if (meta->findInt32(kKeyFrameRate, &i32)) msg->setInt32("frame-rate", i32);
        if (meta->findInt32(platform::media::kKeyFrameCount, &i32)) msg->setInt32("frame-count", i32);
        if (meta->findInt32(kKeyColorFormat, &i32)) msg->setInt32("color-format", i32);
        // Starts as unspecified so that entries missing from the metadata stay so through the
        // conversion.
        ColorAspects aspects{ColorAspects::RangeUnspecified, ColorAspects::PrimariesUnspecified,
                             ColorAspects::TransferUnspecified, ColorAspects::MatrixUnspecified};
        if (meta->findInt32(kKeyColorRange, &i32)) aspects.mRange = static_cast<ColorAspects::Range>(i32);
        if (meta->findInt32(kKeyColorPrimaries, &i32)) aspects.mPrimaries = static_cast<ColorAspects::Primaries>(i32);
        if (meta->findInt32(kKeyTransferFunction, &i32)) aspects.mTransfer = static_cast<ColorAspects::Transfer>(i32);
        if (meta->findInt32(kKeyColorMatrix, &i32)) aspects.mMatrixCoeffs = static_cast<ColorAspects::MatrixCoeffs>(i32);
        int32_t range, standard, transfer;
        ColorUtils::convertCodecColorAspectsToPlatformAspects(aspects, &range, &standard, &transfer);
        // 0 is the unspecified value, and such keys are left out so that readers can tell unknown
        // from known.
        if (range) msg->setInt32("color-range", range);
        if (standard) msg->setInt32("color-standard", standard);
        if (transfer) msg->setInt32("color-transfer", transfer);
        const uint8_t* data;
        size_t size;
        // The bytes are copied over a struct, so the size has to match exactly. An entry of
        // another size is skipped without failing the conversion.
        if (findData(meta, kKeyHdrStaticInfo, &data, &size) && size == sizeof(HDRStaticInfo)) {
            HDRStaticInfo info;
            memcpy(&info, data, sizeof(info));
            ColorUtils::setHDRStaticInfoIntoFormat(info, msg);
        }
    } else if (strncasecmp(mime, "audio/", 6) == 0) {
        if (meta->findInt32(kKeyChannelCount, &i32)) msg->setInt32("channel-count", i32);
        if (meta->findInt32(kKeySampleRate, &i32)) msg->setInt32("sample-rate", i32);
        if (meta->findInt32(kKeyChannelMask, &i32)) msg->setInt32("channel-mask", i32);
        if (meta->findInt32(kKeyPcmEncoding, &i32)) msg->setInt32("pcm-encoding", i32);
        if (meta->findInt32(kKeyEncoderDelay, &i32)) msg->setInt32("encoder-delay", i32);
        if (meta->findInt32(kKeyEncoderPadding, &i32)) msg->setInt32("encoder-padding", i32);
        if (meta->findInt32(kKeyAACProfile, &i32)) msg->setInt32("aac-profile", i32);
    }
    if (meta->findFloat(kKeyCaptureFramerate, &f)) msg->setFloat("capture-rate", f);

    const uint8_t* data;
    size_t size;
    std::vector<uint8_t> a, b;
    // The first configuration entry found decides the form, and later ones are not looked at. An
    // avcC or hvcC entry that does not parse fails the whole conversion, while an ESDS entry that
    // does not parse only leaves the message without configuration.
    if (findData(meta, kKeyAVCC, &data, &size)) {
        if (!platform::media::avccToCsd(data, size, &a, &b)) return BAD_VALUE;
        setCsd(msg, 0, a.data(), a.size());
        if (!b.empty()) setCsd(msg, 1, b.data(), b.size());
    } else if (findData(meta, kKeyHVCC, &data, &size)) {
        if (!platform::media::hvccToCsd(data, size, &a)) return BAD_VALUE;
        setCsd(msg, 0, a.data(), a.size());
    } else if (findData(meta, kKeyESDS, &data, &size)) {
        if (platform::media::parseEsds(data, size, &a) && !a.empty()) setCsd(msg, 0, a.data(), a.size());
    } else if (findData(meta, kKeyVorbisInfo, &data, &size)) {
        setCsd(msg, 0, data, size);
        // data and size can be reused here because setCsd has already copied the first header.
        if (findData(meta, kKeyVorbisBooks, &data, &size)) setCsd(msg, 1, data, size);
    } else if (findData(meta, kKeyOpusHeader, &data, &size)) {
        setCsd(msg, 0, data, size);
        // Opus needs three buffers: the header, the codec delay and the seek pre-roll. Starting
        // from 0 makes sure that the second and third are sent even if the metadata lacks the
        // values.
        int64_t delay = 0, preRoll = 0;
        meta->findInt64(kKeyOpusCodecDelay, &delay);
        meta->findInt64(kKeyOpusSeekPreRoll, &preRoll);
        setInt64Csd(msg, 1, delay);
        setInt64Csd(msg, 2, preRoll);
    } else if (findData(meta, kKeyFlacMetadata, &data, &size)) {
        setCsd(msg, 0, data, size);
    } else if (findData(meta, platform::media::kKeyAnnexBConfig, &data, &size)) {
        // This is the entry convertMessageToMetaData writes. H.264 is split again into SPS and PPS
        // by unit type, so it does not matter where the two were joined; other types pass it on
        // whole as csd-0.
        if (strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AVC) == 0) {
            splitAnnexBAvc(data, size, &a, &b);
            if (!a.empty()) setCsd(msg, 0, a.data(), a.size());
            if (!b.empty()) setCsd(msg, 1, b.data(), b.size());
        } else {
            setCsd(msg, 0, data, size);
        }
    }
    *format = msg;
    return OK;
}

// The reverse direction. It creates the metadata if the caller has none and otherwise writes into
// the existing object, where entries without a counterpart in the message stay as they are.
void convertMessageToMetaData(const sp<AMessage>& format, sp<MetaData>& meta) {
    if (meta == nullptr) meta = new MetaData;
    AString mime;
    if (format->findString("mime", &mime)) meta->setCString(kKeyMIMEType, mime.c_str());
    // Pairs of message name and metadata key for plain int32 values; a new value of that type
    // needs only a row here. The duration is int64 and the crop a rectangle, so they are handled
    // separately.
    struct {
        const char* name;
        uint32_t key;
    } const kInt32Keys[] = {{"width", kKeyWidth},           {"height", kKeyHeight},
                            {"frame-rate", kKeyFrameRate},  {"rotation-degrees", kKeyRotation},
                            {"channel-count", kKeyChannelCount}, {"sample-rate", kKeySampleRate},
                            {"bitrate", kKeyBitRate},       {"max-input-size", kKeyMaxInputSize},
                            {"pcm-encoding", kKeyPcmEncoding}, {"color-format", kKeyColorFormat},
                            {"bits-per-sample", kKeyBitsPerSample}, {"encoder-delay", kKeyEncoderDelay},
                            {"encoder-padding", kKeyEncoderPadding}};
    int32_t i32;
    for (const auto& k : kInt32Keys) {
        if (format->findInt32(k.name, &i32)) meta->setInt32(k.key, i32);
    }
    int64_t durationUs;
    if (format->findInt64("durationUs", &durationUs)) meta->setInt64(kKeyDuration, durationUs);
    int32_t l, t, r, b;
    if (format->findRect("crop", &l, &t, &r, &b)) meta->setRect(kKeyCropRect, l, t, r, b);
    int32_t range = 0, standard = 0, transfer = 0;
    format->findInt32("color-range", &range);
    format->findInt32("color-standard", &standard);
    format->findInt32("color-transfer", &transfer);
    // Without a colour key all three stay 0 and no colour entry is written.
    if (range || standard || transfer) {
        ColorAspects aspects;
        ColorUtils::convertPlatformColorAspectsToCodecAspects(range, standard, transfer, aspects);
        // Each part is stored only if it is specified (not 0), so an unknown part does not replace
        // one the metadata already has.
        if (aspects.mRange) meta->setInt32(kKeyColorRange, static_cast<int32_t>(aspects.mRange));
        if (aspects.mPrimaries) meta->setInt32(kKeyColorPrimaries, static_cast<int32_t>(aspects.mPrimaries));
        if (aspects.mTransfer) meta->setInt32(kKeyTransferFunction, static_cast<int32_t>(aspects.mTransfer));
        if (aspects.mMatrixCoeffs) meta->setInt32(kKeyColorMatrix, static_cast<int32_t>(aspects.mMatrixCoeffs));
    }
    sp<ABuffer> csd0;
    if (format->findBuffer("csd-0", &csd0) && csd0 != nullptr) {
        // AAC configuration is wrapped in an ESDS descriptor, which the other direction unpacks
        // with parseEsds. If the message has no MIME type, mime is empty and the general form
        // below is used.
        if (mime.equalsIgnoreCase(MEDIA_MIMETYPE_AUDIO_AAC)) {
            std::vector<uint8_t> esds = platform::media::makeEsds(csd0->data(), csd0->size(), 0);
            meta->setData(kKeyESDS, 'esds', esds.data(), esds.size());
        } else {
            std::vector<uint8_t> all(csd0->data(), csd0->data() + csd0->size());
            sp<ABuffer> csd1;
            // csd-1 is appended directly to csd-0, with no length or separator between them. For
            // H.264 the start codes in the data are what lets splitAnnexBAvc part them again.
            if (format->findBuffer("csd-1", &csd1) && csd1 != nullptr) all.insert(all.end(), csd1->data(), csd1->data() + csd1->size());
            meta->setData(platform::media::kKeyAnnexBConfig, 'raw ', all.data(), all.size());
        }
    }
}

}  // namespace android
