#define LOG_TAG "AudioUtils"
#include "ROVivazevazo/Common/AudioUtils.h"

#include <log/log.h>

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
// Native format numbers of the formats outside the platform header's enumeration.
constexpr uint32_t kFormatPcm8_24 = 4;
constexpr uint32_t kFormatPcm24Packed = 6;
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

}  // namespace ROVivazevazo
