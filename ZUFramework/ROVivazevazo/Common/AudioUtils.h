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
};

}  // namespace ROVivazevazo
