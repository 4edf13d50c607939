#define LOG_TAG "AudioUtils"
#include "ROVivazevazo/Common/AudioUtils.h"

#include <log/log.h>

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
// Native format numbers of the formats outside the platform header's enumeration.
constexpr uint32_t kFormatPcm8_24 = 4;
constexpr uint32_t kFormatPcm24Packed = 6;

constexpr int32_t kBrimtoneRates[] = {8000,  11025, 12000, 16000,  22050,  24000,  32000,  44100,  48000,
                                      64000, 88200, 96000, 128000, 176400, 192000, 256000, 352800, 384000};
}  // namespace

int32_t AudioUtils::audioFormatFromEncoding(int encoding) {
    switch (encoding) {
        case 2: return AUDIO_FORMAT_PCM_16_BIT;
        case 3: return AUDIO_FORMAT_PCM_8_BIT;
        case 4: return AUDIO_FORMAT_PCM_FLOAT;
        case 22: return AUDIO_FORMAT_PCM_32_BIT;
        default:
            ALOGE("[%s] audioFormatFromEncoding Invalid encoding: %d", kModule, encoding);
            return -1;
    }
}

int32_t AudioUtils::getPcmSize(audio_format_t format) {
    const uint32_t f = static_cast<uint32_t>(format);
    if (f == AUDIO_FORMAT_PCM_16_BIT) return 2;
    // 8.24 samples sit in 4-byte containers; only packed 24-bit takes 3 bytes.
    if (f == AUDIO_FORMAT_PCM_32_BIT || f == AUDIO_FORMAT_PCM_FLOAT || f == kFormatPcm8_24) return 4;
    if (f == kFormatPcm24Packed) return 3;
    ALOGE("[%s] %s undefined format %d", kModule, "getPcmSize", static_cast<int>(f));
    // 8-bit PCM still has a size the callers can use; anything else has none.
    return f == AUDIO_FORMAT_PCM_8_BIT ? 1 : 0;
}

int32_t AudioUtils::getBrimtoneSampleRateType(int32_t sampleRate) {
    for (int32_t code = 0; code < kUnsupportedRateType; ++code) {
        if (kBrimtoneRates[code] == sampleRate) return code;
    }
    return kUnsupportedRateType;
}

int32_t AudioUtils::getBrimtoneBitWidthType(audio_format_t format) {
    const uint32_t f = static_cast<uint32_t>(format);
    if (f == AUDIO_FORMAT_PCM_16_BIT) return 0;
    if (f == kFormatPcm24Packed) return 1;
    if (f == AUDIO_FORMAT_PCM_32_BIT) return 2;
    if (f == AUDIO_FORMAT_PCM_FLOAT) return 3;
    // 8.24 has its own code: its samples are 4 bytes apart, packed 24-bit ones 3.
    if (f == kFormatPcm8_24) return 4;
    ALOGE("[%s] %s undefined format %d", kModule, "getBrimtoneBitWidthType", static_cast<int>(f));
    return kUndefinedBitWidthType;
}

}  // namespace ROVivazevazo
