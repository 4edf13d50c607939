// Sample conversion between signed 16-bit and 32-bit float PCM (all channels counted together). Stateless; runs on
// the caller's thread.
#pragma once

#include <cstdint>

namespace ROVivazevazo {

enum PcmDataFormat : int32_t {
    PCM_DATA_FORMAT_RESERVED_0 = 0,  // defined, no conversion offered
    PCM_DATA_FORMAT_INT16 = 1,
    PCM_DATA_FORMAT_RESERVED_2 = 2,  // defined, no conversion offered
    PCM_DATA_FORMAT_FLOAT = 3,
};

class PcmConverter {
public:
    // 16-bit to float or float to 16-bit by the two formats; any other pair is refused with a log and leaves dst
    // untouched.
    static void convert(int32_t inFormat, const void* src, int32_t outFormat, void* dst, uint32_t count);
    static void convertInt16(const int16_t* src, int32_t outFormat, float* dst, uint32_t count);
    static void convertFloat(const float* src, int32_t outFormat, int16_t* dst, uint32_t count);
    // Positive samples scale by 1/32767, the others by 1/32768, limited to [-1, 1].
    static void convertInt16ToFloat(const int16_t* src, float* dst, uint32_t count);
    // Even positions first, then odd ones; clipped runs alternate 32767/32766 (-32768/-32767), and a run at the
    // very start of a call begins one step inside full scale.
    static void convertFloatToInt16(const float* src, int16_t* dst, uint32_t count);
};

}  // namespace ROVivazevazo
