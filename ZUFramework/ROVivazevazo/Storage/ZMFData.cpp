// Reduces recording modes to a small set and, when no captured frame rate is given, derives one
// from the reduced mode.
#define LOG_TAG "ZMFData"
#include "ROVivazevazo/Storage/ZMFData.h"

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

namespace {

constexpr int32_t kNormalMode = 0;
constexpr int32_t kSuperSlowMode = 7;
constexpr int32_t kSuperSlowFrameRate = 960;
constexpr int32_t k240FrameRate = 240;
constexpr int32_t k120FrameRate = 120;

// Modes 7, 8, 9 and 22 collapse into 7, so later code has one super-slow value to test; unknown
// modes become 0.
int32_t normaliseMode(int mode) {
    switch (mode) {
        case 1: case 2: case 12: case 13: case 15: case 18: case 19: case 21:
            return mode;
        case 7: case 8: case 9: case 22:
            return kSuperSlowMode;
        default:
            MM_LOGE_AS("ZMFData", "[%s] %s ERROR Recording Mode unknown set default normal :%d", mode);
            return kNormalMode;
    }
}

// Expects a mode already normalised: 8 would miss the super-slow case. Modes without a fixed rate
// fall back to the given frame rate.
int32_t capturedRateOf(int32_t mode, int32_t frameRate) {
    switch (mode) {
        case kSuperSlowMode: return kSuperSlowFrameRate;
        case 12: case 19: return k240FrameRate;
        case 13: case 15: return k120FrameRate;
        default:
            MM_LOGE_AS("ZMFData", "[%s] %s ERROR Could not find frame rate for RecordingMode %d", mode);
            return frameRate;
    }
}

}  // namespace

ZMFData::ZMFData(int numOfSvcLayer, int capturedFrameRate, int frameRate, int recordingMode)
    : mNumOfSvcLayer(numOfSvcLayer),
      mFrameRate(frameRate),
      mCapturedFrameRate(capturedFrameRate),
      mRecordingMode(normaliseMode(recordingMode)) {
    // Zero means not supplied. Mode 9 is stored as 7 and yields 960; mode 2 with frame rate 30
    // yields 30.
    if (mCapturedFrameRate == 0) mCapturedFrameRate = capturedRateOf(mRecordingMode, frameRate);
}

void ZMFData::setSuperSlowTime(int64_t startMs, int64_t endMs) {
    mSuperSlowStartTimeMs = startMs;
    mSuperSlowEndTimeMs = endMs;
    MM_LOGD("[%s] %s start %ld, end %ld", static_cast<long>(startMs), static_cast<long>(endMs));
}

}  // namespace ROVivazevazo
