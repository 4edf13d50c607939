// HDR10+ metadata of the video decoder: the payloads the codec announces per frame, their parsing into
// QOR_ST2094_40 records, and the HDR helpers without callers.
#define LOG_TAG "VideoDecoder"
#include <cstring>
#include <memory>

#include "ROVivazevazo/Media/Track/DecoderLog.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "qemn/qemn_bsr.h"

using android::ABuffer;
using android::sp;

namespace ROVivazevazo {

namespace {

// The ITU-T T.35 header of an HDR10+ payload.
constexpr uint32_t kT35CountryCodeUs = 0xB5;
// parseUserData refuses a payload whose provider code, provider oriented code or application
// identifier differs from these three.
constexpr uint32_t kT35ProviderSamsung = 0x003C;
constexpr uint32_t kT35ProviderOrientedHdr10Plus = 0x0001;
constexpr uint32_t kApplicationIdentifier = 4;
// The 13th 32-bit word of the reader's state, cleared after initialisation.
constexpr size_t kBsrClearedWord = 12;
// The largest SEI payload kept for a frame.
constexpr size_t kSeiPayloadBytes = 1000;

// Reads through the media library's bit reader, never past the payload's end.
class PayloadReader {
public:
    // The budget is counted in bits: a payload of 100 bytes allows 800. It has to match the size
    // the state was initialised with.
    PayloadReader(void* state, size_t size) : mState(state), mBitsLeft(size * 8) {}
    // A read that would pass the end is refused before the library is called, and leaves both the
    // value and the remaining count unchanged.
    bool read(int bits, uint32_t* value) {
        if (static_cast<size_t>(bits) > mBitsLeft) return false;
        mBitsLeft -= static_cast<size_t>(bits);
        *value = bits == 1 ? qemn_bsr_read1(mState) : qemn_bsr_read(mState, bits);
        return true;
    }

private:
    void* mState;
    size_t mBitsLeft;
};

// ST 2094-40 user data of one processing window; false for a short payload, a header that is not HDR10+
// application 4, or the multi-window and peak-luminance-matrix forms, whose fields this record cannot hold.
bool parseUserData(PayloadReader& r, ZUCommon::QOR_ST2094_40* m) {
    // The fields are read in stream order and each read moves the position, so no read can be
    // moved or left out, not even one whose value is unused. A false result may leave the record
    // partly filled.
    uint32_t v = 0;
    if (!r.read(8, &v) || v != kT35CountryCodeUs) return false;
    m->ituTT35CountryCode = static_cast<uint8_t>(v);
    if (!r.read(16, &v) || v != kT35ProviderSamsung) return false;
    m->ituTT35TerminalProviderCode = static_cast<uint16_t>(v);
    if (!r.read(16, &v) || v != kT35ProviderOrientedHdr10Plus) return false;
    m->ituTT35TerminalProviderOrientedCode = static_cast<uint16_t>(v);
    if (!r.read(8, &v) || v != kApplicationIdentifier) return false;
    m->applicationIdentifier = static_cast<uint8_t>(v);
    if (!r.read(8, &v)) return false;
    m->applicationVersion = static_cast<uint8_t>(v);
    uint32_t numWindows = 0;
    // Exactly one window is accepted, so no geometry of further windows stands between this count
    // and the luminance that follows.
    if (!r.read(2, &numWindows) || numWindows != 1) return false;
    if (!r.read(27, &v)) return false;
    m->curve.targetedSystemDisplayMaximumLuminance = v;
    uint32_t targetedPeakFlag = 0;
    // A set flag would mean that a matrix comes next; reading on without it would shift all later
    // fields.
    if (!r.read(1, &targetedPeakFlag) || targetedPeakFlag != 0) return false;
    ZUCommon::QOR_ST2094_40_STATISTICS& s = m->statistics;
    for (uint32_t& maxscl : s.maxscl) {
        if (!r.read(17, &maxscl)) return false;
    }
    if (!r.read(17, &s.averageMaxrgb)) return false;
    if (!r.read(4, &v)) return false;
    // Four bits, so between 0 and 15 pairs of percentage and percentile follow.
    s.numDistributionMaxrgbPercentiles = static_cast<uint8_t>(v);
    for (uint32_t i = 0; i < s.numDistributionMaxrgbPercentiles; ++i) {
        if (!r.read(7, &v)) return false;
        s.distributionMaxrgbPercentages[i] = static_cast<uint8_t>(v);
        if (!r.read(17, &s.distributionMaxrgbPercentiles[i])) return false;
    }
    // Read only to move past it; the value is dropped.
    if (!r.read(10, &v)) return false;  // fraction_bright_pixels
    uint32_t masteringPeakFlag = 0;
    if (!r.read(1, &masteringPeakFlag) || masteringPeakFlag != 0) return false;
    if (!r.read(1, &v)) return false;
    m->toneMappingFlag = v != 0;
    // Without the flag the stream has no curve fields, and knee point and anchors keep the values
    // the record started with.
    if (m->toneMappingFlag) {
        if (!r.read(12, &v)) return false;
        m->curve.kneePointX = static_cast<uint16_t>(v);
        if (!r.read(12, &v)) return false;
        m->curve.kneePointY = static_cast<uint16_t>(v);
        if (!r.read(4, &v)) return false;
        m->curve.numBezierCurveAnchors = static_cast<uint8_t>(v);
        for (uint32_t i = 0; i < m->curve.numBezierCurveAnchors; ++i) {
            if (!r.read(10, &v)) return false;
            m->curve.bezierCurveAnchors[i] = static_cast<uint16_t>(v);
        }
    }
    uint32_t colorSaturationMapping = 0;
    if (!r.read(1, &colorSaturationMapping)) return false;
    // The weight is not stored, but a payload that ends inside it is still refused.
    if (colorSaturationMapping != 0 && !r.read(6, &v)) return false;  // color_saturation_weight
    return true;
}

// Reads a SEI payload type or size (bytes of 255 add up, the first other byte ends it); false past the end.
bool readSeiValue(const uint8_t* data, size_t size, size_t* pos, size_t* value) {
    *value = 0;
    // The bytes FF 2D give 255 + 45 = 300, and FF 00 gives 255. The position ends up just after
    // the last byte used, and data that stops on a 255 byte gives false.
    while (*pos < size) {
        const uint8_t byte = data[(*pos)++];
        *value += byte;
        if (byte != 0xFF) return true;
    }
    return false;
}

}  // namespace

// Parses into a local record and copies it out only on success, so the caller's record is
// untouched by a payload that fails halfway.
bool VideoDecoder::getDynamicMetadata(const uint8_t* data, size_t size, ZUCommon::QOR_ST2094_40* record) {
    if (data == nullptr || record == nullptr) return false;
    // Allocated as 32-bit words, which gives the alignment needed to clear one word by index
    // below. A failed allocation yields null here instead of an exception.
    std::unique_ptr<uint32_t[]> state(new (std::nothrow) uint32_t[kQemnBsrStateBytes / sizeof(uint32_t)]);
    if (!state) return false;
    qemn_bsr_init(state.get(), data, size, 0);
    state[kBsrClearedWord] = 0;
    PayloadReader reader(state.get(), size);
    ZUCommon::QOR_ST2094_40 parsed;
    const bool ok = parseUserData(reader, &parsed);
    MM_LOGI_AS("getDynamicMetadata", "[%s] %s result: %d", ok ? 1 : 0);
    if (ok) *record = parsed;
    return ok;
}

bool VideoDecoder::getDynamicMetadata(const sp<ABuffer>& sei, const std::shared_ptr<ZUCommon::QOR_ST2094_40>& record) {
    if (sei == nullptr || !record) return false;
    return getDynamicMetadata(sei->data(), sei->size(), record.get());
}

// Hands out the payload stored for exactly this timestamp, and only once: on success its entry
// leaves the map. Entries with a null or empty buffer stay.
bool VideoDecoder::isDynamicMetaValid(int64_t timeUs, sp<ABuffer>* sei) {
    if (mSeiDataInfo.empty()) return false;
    DEC_LOGD("[%s] %s : mSeiDataInfo size  = %zu, codecTimeUs = %ld", mSeiDataInfo.size(), static_cast<long>(timeUs));
    auto it = mSeiDataInfo.find(timeUs);
    if (it == mSeiDataInfo.end()) {
        ALOGE("[%s] seiData for timestamp %ld  not found", kLogModule, static_cast<long>(timeUs));
        return false;
    }
    *sei = it->second;
    if (*sei == nullptr) {
        MM_LOGE_AS("isDynamicMetaValid", "[%s] %s sei parsing error ");
        return false;
    }
    MM_LOGD_AS("isDynamicMetaValid", "[%s] %s : mSeiDataBuffer.size() =%zu", (*sei)->size());
    if ((*sei)->size() == 0 || (*sei)->data() == nullptr) {
        // The caller's pointer is cleared, so an empty buffer is not mistaken for a payload.
        sei->clear();
        return false;
    }
    // Safe for the payload only because *sei already holds its own reference to the buffer.
    mSeiDataInfo.erase(it);
    return true;
}

// Puts the frame's metadata into the reply. A frame without a payload gets the record of the last
// frame that had one, and if there is none, the reply carries no metadata.
void VideoDecoder::setDynamicMeta(const std::shared_ptr<MediaCodecBufferInfo>& record, const sp<android::AMessage>& reply) {
    if (record->dynamicMeta == nullptr) {
        if (mDynamicMeta) MM_LOGD_AS("onAcquireBuffer", "[%s] %s  dynamicMeta is not valid but use previous one ");
        if (mDynamicMetaHolder != nullptr) reply->setObject("dynamicMeta", mDynamicMetaHolder);
        return;
    }
    // A new record per payload: the previous frame's record stays as it was for whoever still holds it.
    mDynamicMeta = std::make_shared<ZUCommon::QOR_ST2094_40>();
    if (!getDynamicMetadata(record->dynamicMeta, mDynamicMeta)) {
        MM_LOGE_AS("onAcquireBuffer", "[%s] %s there is seiData data but can't set dynamicMeta ");
        // Both the record and its holder are forgotten, so the following frames without a payload
        // get no metadata either, until one parses again.
        mDynamicMeta.reset();
        mDynamicMetaHolder.clear();
        return;
    }
    // Wraps the shared pointer in a reference-counted object, the form in which a message can
    // carry it with shared ownership.
    mDynamicMetaHolder = new DynamicMetaHolder(mDynamicMeta);
    reply->setObject("dynamicMeta", mDynamicMetaHolder);
}

// Copies the first registered T.35 payload to out and returns its length, with *offset just past
// it in the input. Every 0 result leaves *offset as it was.
int32_t VideoDecoder::getSeiMetaInfo(const uint8_t* input, size_t inputSize, uint8_t* out, size_t capacity,
                                     size_t* offset) {
    constexpr size_t kStartCodeBytes = 4;
    constexpr size_t kMinRemaining = 5;
    constexpr uint8_t kPrefixSeiType = 39;
    constexpr size_t kUserDataRegisteredT35 = 4;
    MM_LOGD_AS("getSeiMetaInfo", "[%s] %s bufferSize=%d", static_cast<int>(inputSize));
    if (input == nullptr || inputSize < 1 || offset == nullptr) return 0;
    size_t pos = 0;
    // Moves one byte at a time until a four-byte start code with at least one byte after it is
    // found.
    while (pos + kMinRemaining <= inputSize) {
        if (!(input[pos] == 0 && input[pos + 1] == 0 && input[pos + 2] == 0 && input[pos + 3] == 1)) {
            ++pos;
            continue;
        }
        pos += kStartCodeBytes;
        // The header takes two bytes, so a start code with a single byte behind it ends the
        // search.
        if (pos + 2 > inputSize) return 0;
        const uint8_t header = input[pos];
        if ((header & 0x80) != 0) {
            MM_LOGD_AS("getSeiMetaInfo", "[%s] %s : not sei payload");
            return 0;
        }
        // The type is the six bits below the top one: 0x4E shifted right by one is 39, a prefix
        // SEI. The first unit of another type ends the search, so a payload behind it is not
        // found.
        if (((header >> 1) & 0x3F) != kPrefixSeiType) {
            MM_LOGD_AS("getSeiMetaInfo", "[%s] %s :  sei meta info  data & size =0");
            return 0;
        }
        pos += 2;
        size_t payloadType = 0, payloadSize = 0;
        if (!readSeiValue(input, inputSize, &pos, &payloadType)) return 0;
        // For another payload type neither its size nor its content is read; the scan for the next
        // start code goes on from here.
        if (payloadType != kUserDataRegisteredT35) continue;
        if (!readSeiValue(input, inputSize, &pos, &payloadSize)) return 0;
        // The payload must fit the caller's buffer and lie inside the access unit.
        if (payloadSize > capacity || payloadSize > inputSize - pos || out == nullptr) {
            MM_LOGE_AS("getSeiMetaInfo", "[%s] %s payload of %zu bytes does not fit (capacity %zu, %zu bytes left)",
                       payloadSize, capacity, inputSize - pos);
            return 0;
        }
        memcpy(out, input + pos, payloadSize);
        pos += payloadSize;
        *offset = pos;
        // The log line prints four bytes of out, so it needs a payload of at least that length.
        if (payloadSize >= 4) {
            MM_LOGD_AS("getSeiMetaInfo", "[%s] %s input[0] =%x, input[1] =%x, input[2] =%x,input[3] =%x", out[0],
                       out[1], out[2], out[3]);
        }
        return static_cast<int32_t>(payloadSize);
    }
    return 0;
}

// Fills the codec's input buffer from the access unit and sets a found payload aside under the
// frame's time, where isDynamicMetaValid looks it up.
bool VideoDecoder::updateSeiDataInfo(const sp<android::MediaCodecBuffer>& codecBuffer,
                                     android::MediaBufferBase* accessUnit, int64_t timeUs) {
    if (codecBuffer == nullptr || accessUnit == nullptr) return false;
    const uint8_t* data = static_cast<const uint8_t*>(accessUnit->data()) + accessUnit->range_offset();
    const size_t size = accessUnit->range_length();
    uint8_t payload[kSeiPayloadBytes];
    size_t offset = 0;
    const int32_t seiDataSize = getSeiMetaInfo(data, size, payload, sizeof payload, &offset);
    MM_LOGD_AS("updateSeiDataInfo", "[%s] %s seiDataSize = %d, size =%d, size-seiDataSize =%d, hevcNalOffset=%ld",
               seiDataSize, static_cast<int>(size), static_cast<int>(size) - seiDataSize, static_cast<long>(offset));
    MM_LOGD_AS("updateSeiDataInfo", "[%s] %s  timestamp = %ld, seiDataSize =%d", static_cast<long>(timeUs),
               seiDataSize);
    const bool dynamic = seiDataSize > 0;
    // With a payload the copy starts right behind it: for a unit of 50000 bytes and an offset of
    // 80, the codec gets the last 49920. Without one the whole unit is copied.
    const uint8_t* from = dynamic ? data + offset : data;
    const size_t length = dynamic ? size - offset : size;
    // Checked before anything is stored, so a refused unit leaves neither an entry in mSeiDataInfo
    // nor a changed codec buffer.
    if (length > codecBuffer->capacity()) {
        MM_LOGE_AS("updateSeiDataInfo", "[%s] %s access unit of %zu bytes does not fit the codec buffer (%zu)", length,
                   codecBuffer->capacity());
        return false;
    }
    if (dynamic) {
        MM_LOGD_AS("updateSeiDataInfo", "[%s] %s  dynamic meta case");
        // The copy is needed because payload lives on this call's stack. An earlier entry with the
        // same time is replaced.
        mSeiDataInfo[timeUs] = ABuffer::CreateAsCopy(payload, static_cast<size_t>(seiDataSize));
    } else {
        MM_LOGD_AS("updateSeiDataInfo", "[%s] %s static meta case");
    }
    // The range is set first because data() depends on its offset; the copy then starts at the
    // beginning of the buffer.
    codecBuffer->setRange(0, length);
    if (length > 0) memcpy(codecBuffer->data(), from, length);
    return true;
}

// Rounds a value from zero up to the next multiple of step: 1001 with step 8 leaves a rest of 1
// and gives 1008, while 1008 stays. A step of zero or less returns the value unchanged, which also
// avoids a division by zero.
int64_t VideoDecoder::ceil(int64_t value, int64_t step) {
    if (step <= 0) return value;
    const int64_t rest = value % step;
    return rest == 0 ? value : value + (step - rest);
}

// False as well while there is no track information yet.
bool VideoDecoder::isHdr() const {
    std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
    return info && info->mIsHDRVideo;
}

}  // namespace ROVivazevazo
