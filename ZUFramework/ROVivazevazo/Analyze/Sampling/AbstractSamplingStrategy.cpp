// Holds what the sampling strategies share: the way events reach the analyzer and the link to the
// track being decoded. Events go out as copies of the notify task given at construction. The track
// is held weakly and can be replaced while other threads use it, so it is read and written under a
// mutex.
#define LOG_TAG "SamplingStrategy"
#include "ROVivazevazo/Analyze/Sampling/AbstractSamplingStrategy.h"

#include "ROVivazevazo/Analyze/AnalyzeTrack.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

AbstractSamplingStrategy::AbstractSamplingStrategy(const std::weak_ptr<AnalyzeInfo>& info,
                                                   const std::weak_ptr<AnalyzeTrack>& track,
                                                   const std::shared_ptr<VUVurevoruvo::Task>& notify, int32_t type,
                                                   android::MediaTrack::ReadOptions::SeekMode seekMode)
    : mSeekMode(seekMode), mAnalyzeInfo(info), mStrategyType(type), mNotify(notify), mAnalyzeTrack(track) {}

int AbstractSamplingStrategy::initialize(const std::shared_ptr<VUVurevoruvo::Task>&) {
    MM_LOGD("[%s] %s enter");
    return 0;
}

void AbstractSamplingStrategy::notifyToAnalyzer(int type, int detail, int extension, int64_t extension2,
                                                bool isAsync) {
    __android_log_print(ANDROID_LOG_INFO, nullptr, "[%s] %s enter type %d, detail %d, extension2 %ld, isAsync %d",
                        kLogModule, __func__, type, detail, static_cast<long>(extension2), isAsync ? 1 : 0);
    // Without a notify task the event is dropped after being logged.
    if (!mNotify)
        return;
    // Each event gets its own copy, so setting "data" neither changes mNotify nor overwrites an
    // event posted earlier.
    auto event = mNotify->dup();
    auto data = std::make_shared<VUVurevoruvo::Task>();
    data->setInt("type", type);
    data->setInt("detail", detail);
    data->setInt("extension", extension);
    data->setLong("extension2", extension2);
    event->setSharedPtr("data", data);
    event->post();
}

void AbstractSamplingStrategy::setAnalyzeTrack(const std::weak_ptr<AnalyzeTrack>& track) {
    std::lock_guard<std::mutex> l(mTrackLock);
    mAnalyzeTrack = track;
}

std::shared_ptr<AnalyzeTrack> AbstractSamplingStrategy::track() const {
    std::lock_guard<std::mutex> l(mTrackLock);
    // The result is null once the track is gone, so callers must check it. Otherwise the returned
    // pointer keeps the track alive after the mutex is released, even if setAnalyzeTrack swaps it
    // meanwhile.
    return mAnalyzeTrack.lock();
}

}  // namespace ROVivazevazo
