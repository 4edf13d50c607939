// Codec-specific data of a video track: the first byte picks the parser, the rest is csd-0.
#include "codecdata/CodecDataUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* csd = data + 1;
    const size_t csdSize = size - 1;
    switch (data[0] % 3) {
        case 0:
            android::avcIsInterlaced(csd, csdSize);
            break;
        case 1:
            android::hevcIsInterlaced(csd, csdSize);
            break;
        default:
            android::mpeg4IsDataPartitioned(csd, csdSize);
            break;
    }
    return 0;
}
