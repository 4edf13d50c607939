// Audio sampling for the audio scanner: from each seek point consecutive PCM buffers until their duration first
// exceeds the fill duration, then a closest seek to the last buffer's time plus the interval. The decoder's
// callbacks run on the messenger's looper; process, seekTo, advance and the setters on the controller's looper.
// mReadLock serialises seeks against input reads; mQueueLock guards the queue and the two durations and is held
// over each output callback; a seek holds both (mReadLock first) from its flush to its fence.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Analyze/Sampling/AsyncSamplingStrategy.h"

namespace ROVivazevazo {

class AsyncAudioDecodingStrategy : public AsyncSamplingStrategy {
public:
    AsyncAudioDecodingStrategy(const std::weak_ptr<AnalyzeInfo>& info, const std::weak_ptr<AnalyzeTrack>& track,
                               const std::shared_ptr<VUVurevoruvo::Task>& notify);

    int process(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void seekTo(int64_t timeUs) override;
    void advance() override;

    void setIntervalUs(int64_t us);
    void setFillDurationUs(int64_t us);

protected:
    // The seek's time.
    int64_t outputTargetLocked() const override { return mSeekTimeUs; }

private:
    // The PCM duration handed over since the last seek exceeds the fill duration.
    bool isWindowFull();

    uint64_t mTotalDecodedSize = 0;
    int64_t mFillDurationUs = 0;
    int64_t mLastDecodedTimeUs = 0;
};

}  // namespace ROVivazevazo
