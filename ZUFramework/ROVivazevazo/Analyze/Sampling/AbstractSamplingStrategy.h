// The base of the sampling strategies: which decoded buffers of the analysed track reach the solution, where the
// source seeks and when the analysis ends. The analyzer controller calls initialize, process, seekTo and advance on
// its own looper; the asynchronous strategies also receive the decoder's callbacks on the messenger's looper.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <media/MediaTrack.h>

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class AnalyzeInfo;
class AnalyzeTrack;

class AbstractSamplingStrategy {
public:
    enum StrategyType : int32_t {
        kExactFrame = 0,
        kFullSync = 1,
        kFullAsync = 2,
        kAsyncAudio = 3,
    };
    // Results of process.
    static constexpr int kOk = 0;
    static constexpr int kTryAgain = -110;
    static constexpr int kEndOfStream = -1011;
    static constexpr int kFormatChanged = -1012;

    AbstractSamplingStrategy(const std::weak_ptr<AnalyzeInfo>& info, const std::weak_ptr<AnalyzeTrack>& track,
                             const std::shared_ptr<VUVurevoruvo::Task>& notify, int32_t type,
                             android::MediaTrack::ReadOptions::SeekMode seekMode);
    virtual ~AbstractSamplingStrategy() = default;

    virtual int initialize(const std::shared_ptr<VUVurevoruvo::Task>& param);
    // Puts the next decoded buffer into the task (which carries the "notify" buffer-release task).
    virtual int process(const std::shared_ptr<VUVurevoruvo::Task>& task) = 0;
    virtual void seekTo(int64_t timeUs) = 0;
    virtual void advance() = 0;

    int getStrategyType() const { return mStrategyType; }
    // Posts a copy of the notify task with "data" = {"type", "detail", "extension", "extension2"}.
    void notifyToAnalyzer(int type, int detail, int extension, int64_t extension2, bool isAsync);
    // The controller rebuilds its track on resume; the strategy then decodes from the new one.
    void setAnalyzeTrack(const std::weak_ptr<AnalyzeTrack>& track);

protected:
    std::shared_ptr<AnalyzeTrack> track() const;

    android::MediaTrack::ReadOptions mReadOptions;
    const android::MediaTrack::ReadOptions::SeekMode mSeekMode;
    const std::weak_ptr<AnalyzeInfo> mAnalyzeInfo;
    const int32_t mStrategyType;
    const std::shared_ptr<VUVurevoruvo::Task> mNotify;

private:
    mutable std::mutex mTrackLock;  // guards mAnalyzeTrack (re-bound on the controller's thread)
    std::weak_ptr<AnalyzeTrack> mAnalyzeTrack;
};

}  // namespace ROVivazevazo
