// The caller's target-time Parcel as the frame decoder reads it.
#include <binder/Parcel.h>

#include "AsyncVideoFrameDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static android::sp<android::AsyncVideoFrameDecoder> decoder = new android::AsyncVideoFrameDecoder;
    android::Parcel parcel;
    parcel.setData(data, size);
    if (decoder->setTargetFrameTime(parcel) == android::OK && decoder->targetFrameInfos()->size() * 4 + 4 > size) {
        __builtin_trap();  // more times than the data holds
    }
    return 0;
}
