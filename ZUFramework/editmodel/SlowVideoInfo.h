// Slow-motion description of a video content; shared between the contents that an update links.
#pragma once

#include <cstdint>

namespace ZUCore {

// Holds two frame rates, a layer count and a super-slow interval; the interval is not a
// constructor argument and stays 0 to 0 until set.
class SlowVideoInfo {
public:
    static constexpr int kDefaultFrameRate = 30;

    SlowVideoInfo() = default;
    // The parameters run in the reverse order of the fields, and all three are int, so swapped
    // arguments still compile.
    SlowVideoInfo(int numOfSvcLayer, int captureFrameRate, int inputFrameRate)
        : mInputFrameRate(inputFrameRate), mCaptureFrameRate(captureFrameRate), mNumOfSvcLayer(numOfSvcLayer) {}

    // Stores both ends as given, without checking that start comes before end.
    void setSuperSlowTime(int64_t start, int64_t end) {
        mSuperSlowStartTime = start;
        mSuperSlowEndTime = end;
    }
    int getInputFrameRate() const { return mInputFrameRate; }
    int getCaptureFrameRate() const { return mCaptureFrameRate; }
    int getNumOfSvcLayer() const { return mNumOfSvcLayer; }
    int64_t getSuperSlowStartTime() const { return mSuperSlowStartTime; }
    int64_t getSuperSlowEndTime() const { return mSuperSlowEndTime; }

private:
    int mInputFrameRate = kDefaultFrameRate;
    int mCaptureFrameRate = kDefaultFrameRate;
    int mNumOfSvcLayer = 0;
    int64_t mSuperSlowStartTime = 0;
    int64_t mSuperSlowEndTime = 0;
};

}  // namespace ZUCore
