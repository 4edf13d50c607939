// Camera recording metadata of a slow-motion or high-frame-rate video item. Built by the converter, shared by
// the item, its copies and the media source that reads it; the slow-motion source rewrites the frame rate.
#pragma once

#include <atomic>
#include <cstdint>

namespace ROVivazevazo {

class ZMFData {
public:
    // The recording mode is normalised and a missing captured frame rate derived from it.
    ZMFData(int numOfSvcLayer, int capturedFrameRate, int frameRate, int recordingMode);

    void setSuperSlowTime(int64_t startMs, int64_t endMs);
    void setNumOfSvcLayer(int numOfSvcLayer) { mNumOfSvcLayer = numOfSvcLayer; }
    void setFrameRate(int frameRate) { mFrameRate.store(frameRate); }

    int32_t getNumOfSvcLayer() const { return mNumOfSvcLayer; }
    int32_t getFrameRate() const { return mFrameRate.load(); }
    int32_t getCapturedFrameRate() const { return mCapturedFrameRate; }
    int32_t getRecordingMode() const { return mRecordingMode; }
    int64_t getSuperSlowStartTimeMs() const { return mSuperSlowStartTimeMs; }
    int64_t getSuperSlowEndTimeMs() const { return mSuperSlowEndTimeMs; }

private:
    int32_t mNumOfSvcLayer;
    std::atomic<int32_t> mFrameRate;
    int32_t mCapturedFrameRate;
    int32_t mRecordingMode;
    int64_t mSuperSlowStartTimeMs = 0;
    int64_t mSuperSlowEndTimeMs = 0;
};

}  // namespace ROVivazevazo
