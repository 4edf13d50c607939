// Sample conversion between signed 16-bit and 32-bit float PCM (all channels counted together). Stateless.
#pragma once

#include <cstdint>

namespace ROVivazevazo {

class PcmConverter {
public:
    // Positive samples scale by 1/32767, the others by 1/32768, limited to [-1, 1].
    static void convertInt16ToFloat(const int16_t* src, float* dst, uint32_t count);
    // Even positions first, then odd ones; clipped runs alternate 32767/32766 (-32768/-32767), and a run at the
    // very start of a call begins one step inside full scale.
    static void convertFloatToInt16(const float* src, int16_t* dst, uint32_t count);
};

}  // namespace ROVivazevazo
