// The converter logs without a tag.
#include "ROVivazevazo/Analyze/Module/PcmConverter.h"

#include <log/log.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
}  // namespace

// The input format alone selects the route and the pointer types that src and dst are cast to, and
// the chosen helper checks the output format before it writes. count is in samples, not frames or
// bytes.
void PcmConverter::convert(int32_t inFormat, const void* src, int32_t outFormat, void* dst, uint32_t count) {
    switch (inFormat) {
        case PCM_DATA_FORMAT_INT16:
            convertInt16(static_cast<const int16_t*>(src), outFormat, static_cast<float*>(dst), count);
            return;
        case PCM_DATA_FORMAT_FLOAT:
            convertFloat(static_cast<const float*>(src), outFormat, static_cast<int16_t*>(dst), count);
            return;
        case PCM_DATA_FORMAT_RESERVED_0:
        case PCM_DATA_FORMAT_RESERVED_2:
            ALOGI("[%s] %s Convert method is not prepared yet for input format[%d]", kModule, "convert", inFormat);
            return;
        default:
            ALOGE("[%s] %s unexpected pcm data input format[%d]", kModule, "convert", inFormat);
            return;
    }
}

void PcmConverter::convertInt16(const int16_t* src, int32_t outFormat, float* dst, uint32_t count) {
    if (outFormat != PCM_DATA_FORMAT_FLOAT) {
        ALOGE("[%s] %s unexpected pcm data output format[%d]", kModule, "convertInt16", outFormat);
        return;
    }
    convertInt16ToFloat(src, dst, count);
}

void PcmConverter::convertFloat(const float* src, int32_t outFormat, int16_t* dst, uint32_t count) {
    if (outFormat != PCM_DATA_FORMAT_INT16) {
        ALOGE("[%s] %s unexpected pcm data output format[%d]", kModule, "convertFloat", outFormat);
        return;
    }
    convertFloatToInt16(src, dst, count);
}

void PcmConverter::convertInt16ToFloat(const int16_t* src, float* dst, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t x = src[i];
        // Zero takes the second branch and stays 0. Each side has its own divisor so that both
        // ends reach full scale: 32767 gives 1.0 and -32768 gives -1.0.
        const float y = x >= 1 ? static_cast<float>(x) / 32767.0f : static_cast<float>(x) * (1.0f / 32768.0f);
        dst[i] = std::clamp(y, -1.0f, 1.0f);
    }
}

void PcmConverter::convertFloatToInt16(const float* src, int16_t* dst, uint32_t count) {
    // Each flag tells whether the next clipped sample of that sign is written one step inside full
    // scale. Both are declared outside the pass loop, so their state after the last even position
    // carries over to the first odd one.
    bool positive = true;
    bool negative = true;
    for (uint32_t start = 0; start < 2; ++start) {
        for (uint32_t i = start; i < count; i += 2) {
            const float s = src[i];
            const float scaled = s * (s > 0.0f ? 32767.0f : 32768.0f);
            int32_t v = 0;
            // NaN becomes 0. The clamp has to come before the cast, because converting a float
            // outside the int32_t range is undefined behaviour.
            if (!std::isnan(scaled)) {
                constexpr float kMax = 2147483520.0f;  // largest float below 2^31
                v = static_cast<int32_t>(std::clamp(scaled, -kMax, kMax));
            }
            // From the start of a call, 1.0, 1.0, 1.0 at successive even positions gives 32766,
            // 32767, 32766. After an unclipped sample both flags are false, so the same run gives
            // 32767, 32766, 32767.
            if (v >= 32767) {
                dst[i] = positive ? 32766 : 32767;
                positive = !positive;
                negative = false;
            } else if (v <= -32768) {
                dst[i] = negative ? -32767 : -32768;
                negative = !negative;
                positive = false;
            } else {
                // The earlier cast dropped the fraction towards zero: 0.5 scales to 16383.5 and is
                // stored as 16383.
                dst[i] = static_cast<int16_t>(v);
                positive = false;
                negative = false;
            }
        }
    }
}

}  // namespace ROVivazevazo
