// The synchronous sampling strategies, which feed one sample and take at most one decoded buffer per step on the
// analyzer controller's looper (no callbacks, no queue): one frame per interval through previous-sync seeks, and
// audio windows of the request's interval. The controller makes neither today; they serve a decoder configured
// without callbacks.
#pragma once

#include <cstdint>
#include <memory>

#include "ROVivazevazo/Analyze/Sampling/AbstractSamplingStrategy.h"

namespace ROVivazevazo {

class ExactFrameSamplingStrategy : public AbstractSamplingStrategy {
public:
    ExactFrameSamplingStrategy(const std::weak_ptr<AnalyzeInfo>& info, const std::weak_ptr<AnalyzeTrack>& track,
                               const std::shared_ptr<VUVurevoruvo::Task>& notify);

    int process(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void seekTo(int64_t timeUs) override;
    // Flushes and seeks one request interval further.
    void advance() override;

private:
    int64_t mSeekTimeUs = 0;
};

class FullSyncDecodingStrategy : public AbstractSamplingStrategy {
public:
    FullSyncDecodingStrategy(const std::weak_ptr<AnalyzeInfo>& info, const std::weak_ptr<AnalyzeTrack>& track,
                             const std::shared_ptr<VUVurevoruvo::Task>& notify);

    int process(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void seekTo(int64_t timeUs) override;
    // After a full window: flush and seek to the last buffer's time plus the interval.
    void advance() override;

private:
    uint64_t mTotalDecodedSize = 0;
    int64_t mLastDecodedTimeUs = 0;
    int64_t mFillDurationUs = 0;
    int64_t mIntervalUs = 0;
};

}  // namespace ROVivazevazo
