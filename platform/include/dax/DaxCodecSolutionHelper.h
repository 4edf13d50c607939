// Stands in for the chipset vendor's codec-solution service helper: setVideoRecordingParameter records the
// producer id and the recording parameters it was given (readable with lastCall, for tests) and answers OK; it
// changes nothing in the encoding.
#pragma once

#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstdint>

namespace android {

struct DaxVideoRecordingParameter {
    int32_t width;
    int32_t height;
    int32_t bitrate;
    int32_t frameRate;
    int32_t param1;
    int32_t param2;
    int32_t param3;
    int32_t param4;
    int32_t param5;
};

class IDaxCodecSolutionService : public virtual RefBase {};

class DaxCodecSolutionHelper {
public:
    struct Call {
        uint64_t producerId = 0;
        DaxVideoRecordingParameter parameter{};
        int count = 0;  // calls since the last reset
    };

    static status_t setVideoRecordingParameter(uint64_t producerId, const DaxVideoRecordingParameter& parameter,
                                               const sp<IDaxCodecSolutionService>& service);
    static Call lastCall();
    static void reset();
};

}  // namespace android
