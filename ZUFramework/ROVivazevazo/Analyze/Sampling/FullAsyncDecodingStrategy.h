// Video sampling for the context analyzer: every frame is decoded, the first frame at or after each target is
// passed on and the target grows by the interval. The decoder's callbacks run on the messenger's looper; process,
// seekTo and the setter on the controller's looper. mQueueLock guards the queue, the interval and the target;
// mReadLock keeps a seek request from changing under an input read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Analyze/Sampling/AsyncSamplingStrategy.h"

namespace ROVivazevazo {

class FullAsyncDecodingStrategy : public AsyncSamplingStrategy {
public:
    static constexpr int64_t kDefaultIntervalUs = 33000;

    FullAsyncDecodingStrategy(const std::weak_ptr<AnalyzeInfo>& info, const std::weak_ptr<AnalyzeTrack>& track,
                              const std::shared_ptr<VUVurevoruvo::Task>& notify);

    int process(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    // Frames already queued that lie before the new target are given back to the decoder.
    void seekTo(int64_t timeUs) override;
    // Nothing: no frame is skipped at the source.
    void advance() override {}

    void setIntervalUs(int64_t us);

protected:
    int64_t outputTargetLocked() const override { return mCurrentCodecTimeUs; }
    // Each frame handed over moves the target on by the interval.
    void onOutputQueuedLocked() override { mCurrentCodecTimeUs += mIntervalUs; }

private:
    bool mIsFirst = true;               // controller's looper only
    int64_t mCurrentCodecTimeUs = 0;    // the next target; guarded by mQueueLock
};

}  // namespace ROVivazevazo
