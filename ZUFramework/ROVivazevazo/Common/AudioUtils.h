// Maps the codecs' PCM encoding numbers to native audio formats and gives sample sizes. Static; any thread.
#pragma once

#include <cstdint>
#include <system/audio.h>

namespace ROVivazevazo {

class AudioUtils {
public:
    // "pcm-encoding" 2 → 16-bit, 3 → 8-bit, 4 → float, 22 → 32-bit; -1 (logged) for any other.
    static int32_t audioFormatFromEncoding(int encoding);
    // Bytes of one sample; 8-bit PCM gives 1 and any format outside the table 0, both logged.
    static int32_t getPcmSize(audio_format_t format);

    // Rate codes of the audio-effect libraries: 8000 Hz → 0 … 384000 Hz → 17; any other rate kUnsupportedRateType.
    static constexpr int32_t kUnsupportedRateType = 18;
    static int32_t getBrimtoneSampleRateType(int32_t sampleRate);
    // Bit-width codes of the sample-rate converter: 16-bit 0, packed 24-bit 1, 32-bit 2, float 3, 8.24 (a 4-byte
    // container) 4; kUndefinedBitWidthType (logged) for any other format.
    static constexpr int32_t kUndefinedBitWidthType = -1;
    static int32_t getBrimtoneBitWidthType(audio_format_t format);
};

}  // namespace ROVivazevazo
