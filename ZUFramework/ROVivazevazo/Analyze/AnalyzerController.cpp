// Runs one analysis request: a sampling strategy yields decoded buffers, a solution analyses them,
// and progress goes out as events. init builds track, solution, looper and strategy and must
// precede start, which waits until the decoder's output format is known. Then tasks on the
// controller's looper drive the loop: onProcess hands a buffer to the solution, and releaseBuffer
// returns it, advances the strategy and posts the next pass. pause, resume, stop and finalize are
// posted to the same looper and awaited, so they cannot interrupt a pass. mRefLock guards the
// track, solution and strategy pointers, mFormatLock the format wait.
#define LOG_TAG "AnalyzerController"
#include "ROVivazevazo/Analyze/AnalyzerController.h"

#include <hushkit/Hushkit.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AMessage.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Analyze/AnalyzeTrack.h"
#include "ROVivazevazo/Analyze/Sampling/AsyncAudioDecodingStrategy.h"
#include "ROVivazevazo/Analyze/Sampling/AsyncCodecMessenger.h"
#include "ROVivazevazo/Analyze/Module/AudioScanner.h"
#include "ROVivazevazo/Analyze/CodecUtility.h"
#include "ROVivazevazo/Analyze/Module/ContextAnalyzer.h"
#include "ROVivazevazo/Analyze/Sampling/FullAsyncDecodingStrategy.h"
#include "ROVivazevazo/Analyze/Module/IAnalyzeSolution.h"
#include "ROVivazevazo/Analyze/Module/VideoAnalyzeModule.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {

// The bound of start's wait for the output format (see setFormatWaitNsForTest).
std::atomic<int64_t> gFormatWaitNs{AnalyzerController::kFormatWaitNs};

// The request's type is compared with these values and also cast to ZUCore::AnalyzeType for the
// registry, so the two numberings have to agree.
constexpr int32_t kTypeAudioScan = 0;
constexpr int32_t kTypeContextAnalysis = 1;
constexpr int32_t kProcessTypeScan = 0;
constexpr int32_t kProcessTypeFrames = 2;
constexpr int kNoDetail = -1;
constexpr int64_t kNoExtension2 = -1;
constexpr int64_t kUsPerMs = 1000;
constexpr int32_t kRecordingModeSlowMotion1 = 1;
constexpr int32_t kRecordingModeSlowMotion2 = 2;
constexpr int32_t kDefaultPcmBytes = 2;

// Finds a nested task whether it was stored as a shared pointer or as a task. The first form is
// cast from void without a check, so a key read through here must hold a Task; an absent key gives
// null.
std::shared_ptr<Task> sharedTask(const std::shared_ptr<Task>& task, const char* key) {
    std::shared_ptr<void> value;
    if (task->findSharedPtr(key, &value))
        return std::static_pointer_cast<Task>(value);
    std::shared_ptr<Task> nested;
    if (task->findTask(key, &nested))
        return nested;
    return nullptr;
}

// The spacing of the frames handed to a video solution, in µs: the context analyzer's advice; another video
// solution keeps the request's interval.
int64_t videoFrameIntervalUs(const std::shared_ptr<IAnalyzeSolution>& solution, int64_t durationUs, int32_t frameRate,
                             int64_t requestUs) {
    auto context = std::dynamic_pointer_cast<ContextAnalyzer>(solution);
    return context ? context->getVideoFrameInterval(durationUs, frameRate) : requestUs;
}

// The audio scanner's window length and jump distance for an item of that duration; both 0 (the whole item,
// without jumps) for another solution.
void audioIntervalsMs(const std::shared_ptr<IAnalyzeSolution>& solution, int64_t durationMs, int64_t* fillDurationMs,
                      int64_t* intervalMs) {
    long fill = 0, interval = 0;
    if (auto scanner = std::dynamic_pointer_cast<AudioScanner>(solution))
        scanner->calculateIntervals(static_cast<long>(durationMs), fill, interval);
    *fillDurationMs = fill;
    *intervalMs = interval;
}

}  // namespace

AnalyzerController::AnalyzerController(int32_t index, const std::weak_ptr<MultimediaContext>& context,
                                       const std::shared_ptr<Task>&)
    : mIndex(index), mContext(context) {}

AnalyzerController::~AnalyzerController() {
    if (mLooper) {
        // No reference is left, so no task of this controller can run: finish here, on the destroying thread.
        stopLooper();
        onFinalize();
    }
    // When mLooper was already reset, by a failed init or by finalize, the block above is skipped,
    // and whatever messenger and track are left get stopped here.
    if (mMessenger != nullptr)
        mMessenger->finalize();
    stopTrack();
}

// Returns a strong reference, so a caller can go on using its track while initAnalyzeTrack swaps
// in another. The same holds for solution() and strategy().
std::shared_ptr<AnalyzeTrack> AnalyzerController::track() const {
    std::lock_guard<std::mutex> l(mRefLock);
    return mTrack;
}

std::shared_ptr<IAnalyzeSolution> AnalyzerController::solution() const {
    std::lock_guard<std::mutex> l(mRefLock);
    return mSolution;
}

std::shared_ptr<AbstractSamplingStrategy> AnalyzerController::strategy() const {
    std::lock_guard<std::mutex> l(mRefLock);
    return mStrategy;
}

void AnalyzerController::setSamplingStrategy(const std::shared_ptr<AbstractSamplingStrategy>& strategy) {
    std::lock_guard<std::mutex> l(mRefLock);
    mStrategy = strategy;
}

// The reply comes from the controller's looper, so a call made on that looper's own thread would
// wait for itself.
int AnalyzerController::awaitTask(const std::shared_ptr<Task>& task, std::shared_ptr<Task>* reply) {
    return VUVurevoruvo::postAndAwaitResult(task, reply);
}

void AnalyzerController::post(uint32_t what, int64_t delayUs) {
    // The task is made with a shared reference to its target, so the controller must be owned by a
    // shared_ptr, and this cannot be used from the destructor.
    std::make_shared<Task>(what, shared_from_this())->post(delayUs);
}

// Resetting mLooper makes a second call do nothing and tells the destructor that no final cleanup
// on behalf of the looper is due.
void AnalyzerController::stopLooper() {
    if (!mLooper)
        return;
    mLooper->stop();
    mLooper->unregisterHandler(id());
    mLooper.reset();
}

int AnalyzerController::init(const std::shared_ptr<Task>& parameter, const std::shared_ptr<Task>& event) {
    MM_LOGD("[%s] %s enter");
    std::shared_ptr<void> value;
    // A request without analyzeInfo is a programming error and aborts the process; it is not
    // reported as an event.
    CHECK(parameter->findSharedPtr("analyzeInfo", &value));
    mAnalyzeInfo = std::static_pointer_cast<AnalyzeInfo>(value);
    CHECK(mAnalyzeInfo != nullptr);
    const int32_t type = mAnalyzeInfo->getType();

    int err = initAnalyzeTrack();
    // Set before the result is examined, because notifyToAnalyzer drops events while mEventTask is
    // empty and the error below would be lost.
    mEventTask = event;
    if (err != 0) {
        MM_LOGE("[%s] %s fail to init AnalyzerController during initializing the track");
        notifyToAnalyzer(kEventError, kNoDetail, mIndex, 0, false);
        return err;
    }

    const auto& item = mAnalyzeInfo->getItem();
    // Audio scans share one solution under a fixed key; other types get one per item. Path
    // "/a/b.mp4" with ID 7 gives "/a/b.mp4_7". The item is not null here, since initAnalyzeTrack
    // has already refused a request without one.
    const std::string key = type == kTypeAudioScan
                                ? std::string(AudioScanner::SOLUTION_KEY)
                                : item->getFilePath() + "_" + std::to_string(item->getID());
    // The context is held weakly. If it is gone there is no registry, and the request fails in the
    // same way as for a type without a solution.
    auto context = mContext.lock();
    auto registry = context ? context->getSolutionManager() : nullptr;
    auto found = registry ? registry->create(key, static_cast<ZUCore::AnalyzeType>(type)) : nullptr;
    if (!found) {
        MM_LOGE("[%s] %s Audio Scanner is set to NOT-USING during build. So, mSolution is nullptr.");
        notifyToAnalyzer(kEventError, kNoDetail, mIndex, 0, false);
        return kNoDevice;
    }
    {
        std::lock_guard<std::mutex> l(mRefLock);
        mSolution = found;
    }

    // The looper runs before the tasks addressed to this controller are made: a task takes its target's looper
    // when it is made, and those tasks are posted by the strategy and the solution later on.
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName(kLooperName);
    mLooper->start(false, false, android::PRIORITY_FOREGROUND);
    mLooper->registerHandler(shared_from_this());

    auto solutionParam = std::make_shared<Task>();
    solutionParam->setSharedPtr("analyzeInfo", mAnalyzeInfo);
    solutionParam->setInt("index", mIndex);
    if (type == kTypeAudioScan)
        solutionParam->setString("extension", mAnalyzeInfo->getExtension());
    auto strategyEvent = std::make_shared<Task>(kWhatStrategyEvent, shared_from_this());

    // Both pointers will refer to the same object: the messenger passes decoder callbacks to it as
    // handler, and onProcess takes the resulting buffers from it as strategy.
    std::shared_ptr<AbstractSamplingStrategy> made;
    std::shared_ptr<IAsyncCodecHandler> handler;
    if (type == kTypeAudioScan) {
        auto audio = std::make_shared<AsyncAudioDecodingStrategy>(mAnalyzeInfo, mTrack, strategyEvent);
        made = audio;
        handler = audio;
    } else if (type == kTypeContextAnalysis) {
        auto video = std::make_shared<FullAsyncDecodingStrategy>(mAnalyzeInfo, mTrack, strategyEvent);
        made = video;
        handler = video;
    } else {
        MM_LOGE("[%s] %s Wrong type of Solution. Cannot initialize Sampling Strategy. Check Type again - Type : %d",
                type);
        stopLooper();
        notifyToAnalyzer(kEventError, kNoDetail, mIndex, 0, false);
        return kNoDevice;
    }
    setSamplingStrategy(made);
    mMessenger = new AsyncCodecMessenger(handler);
    mMessenger->initialize();

    // The solution must be initialised before configureAnalyzeTrack, which asks it for its input
    // type and for the frame spacing or the scan windows.
    found->initialize(solutionParam, std::make_shared<Task>(kWhatSolutionEvent, shared_from_this()));

    err = configureAnalyzeTrack();
    if (err != 0) {
        MM_LOGE("[%s] %s fail to init track. controller[%d], err = %d", mIndex, err);
        stopLooper();
        notifyToAnalyzer(kEventError, kNoDetail, mIndex, 0, false);
        return err;
    }
    MM_LOGD("[%s] %s init success. create looper for the AnalyzerController.");
    return 0;
}

// Used by init for the first track and by onResume to replace the one that pause stopped.
int AnalyzerController::initAnalyzeTrack() {
    MM_LOGD("[%s] %s");
    const bool isVideo = mAnalyzeInfo->getType() != kTypeAudioScan;
    auto rebuilt = std::make_shared<AnalyzeTrack>(mAnalyzeInfo->getItem(), std::make_shared<MediaExtractorWrapper>(),
                                                  isVideo);
    std::shared_ptr<AbstractSamplingStrategy> current;
    {
        std::lock_guard<std::mutex> l(mRefLock);
        mTrack.swap(rebuilt);
        current = mStrategy;
    }
    // The previous track (if any) stops as it dies, outside the lock.
    rebuilt.reset();
    auto built = track();
    // Empty during init, when the strategy is made later with the new track. On resume the
    // existing strategy has to be pointed at the rebuilt track, or it would go on using the
    // stopped one.
    if (current)
        current->setAnalyzeTrack(built);
    if (!mAnalyzeInfo->getItem())
        return kNoDevice;
    // stopTrack takes the same lock, so the track cannot be stopped while it is being set up.
    built->lock();
    const int err = CodecUtility::init(built, isVideo ? "video/" : "audio/");
    built->unlock();
    return err;
}

int AnalyzerController::configureAnalyzeTrack() {
    auto current = track();
    auto currentStrategy = strategy();
    auto currentSolution = solution();
    if (!current || !currentStrategy)
        return kNoDevice;
    // The result is examined only further down, after the intervals have been computed and passed
    // to the strategy, so those are set even if the source did not start.
    const int sourceErr = CodecUtility::startSource(current);
    const auto& item = mAnalyzeInfo->getItem();
    const int64_t durationMs = item ? item->getDuration() : 0;

    auto module = std::dynamic_pointer_cast<VideoAnalyzeModule>(currentSolution);
    if (module && module->getInputType() == VideoAnalyzeModule::kInputVideo) {
        auto video = std::dynamic_pointer_cast<VideoTrackInfo>(current->mTrackInfo);
        const int64_t intervalUs = videoFrameIntervalUs(currentSolution, durationMs * kUsPerMs,
                                                        video ? video->mFramerate : 0,
                                                        mAnalyzeInfo->getIntervalMs() * kUsPerMs);
        // The division drops the fraction: advice of 33333 µs is stored as 33 ms, and the full
        // asynchronous strategy below then receives 33000 µs.
        mAnalyzeInfo->setAnalyzeIntervalMs(intervalUs / kUsPerMs);
    }
    currentStrategy->initialize(std::make_shared<Task>());
    const int kind = currentStrategy->getStrategyType();
    if (kind == AbstractSamplingStrategy::kFullAsync) {
        // The static casts rely on getStrategyType: a class may report kFullAsync or kAsyncAudio
        // only if it is the class cast to here.
        std::static_pointer_cast<FullAsyncDecodingStrategy>(currentStrategy)
            ->setIntervalUs(mAnalyzeInfo->getIntervalMs() * kUsPerMs);
    } else if (kind == AbstractSamplingStrategy::kAsyncAudio) {
        int64_t fillMs = 0, intervalMs = 0;
        audioIntervalsMs(currentSolution, durationMs, &fillMs, &intervalMs);
        MM_LOGI("[%s] %s calculated intervalMs %ld, mFillDurationMs %ld based on the duration %ld",
                static_cast<long>(intervalMs), static_cast<long>(fillMs), static_cast<long>(durationMs));
        mAnalyzeInfo->setAnalyzeIntervalMs(intervalMs);
        auto audio = std::static_pointer_cast<AsyncAudioDecodingStrategy>(currentStrategy);
        // Both values are computed in milliseconds and handed over in microseconds: a distance of
        // 20000 ms with a window of 5000 ms becomes 20000000 and 5000000.
        audio->setIntervalUs(intervalMs * kUsPerMs);
        audio->setFillDurationUs(fillMs * kUsPerMs);
    }
    if (sourceErr != 0)
        return kNoDevice;
    android::sp<android::AMessage> notify;
    if (kind == AbstractSamplingStrategy::kFullAsync || kind == AbstractSamplingStrategy::kAsyncAudio) {
        // A messenger finalised at an earlier end of stream runs again for the rebuilt track.
        mMessenger->initialize();
        notify = mMessenger->getCallbackNotifier();
    }
    // The null surface keeps decoded data in readable buffers instead of rendering it. An empty
    // notify, for a strategy of another kind, leaves the decoder without a callback. Whatever code
    // a failure had, the caller sees kNoDevice.
    return CodecUtility::configureCodec(current, nullptr, notify) != 0 ? kNoDevice : 0;
}

int AnalyzerController::startAnalyzeTrack(int64_t timeMs) {
    MM_LOGD("[%s] %s");
    auto current = track();
    auto currentStrategy = strategy();
    // A seek of the audio strategy flushes and restarts the running decoder, so it follows the start. The other
    // strategies only set the read position and the first target: they take it before the decoder runs, or frames
    // decoded from the old position would move the targets.
    const bool seekFirst =
        currentStrategy && currentStrategy->getStrategyType() != AbstractSamplingStrategy::kAsyncAudio;
    if (seekFirst)
        onSeek(timeMs * kUsPerMs);
    const int err = current && CodecUtility::startCodec(current) == 0 ? 0 : kNoDevice;
    if (!seekFirst) {
        // Posted ahead of the process task below, so on the looper the seek is handled before the
        // first pass that follows the start.
        auto seek = std::make_shared<Task>(kWhatSeek, shared_from_this());
        seek->setLong("seekTimeUs", timeMs * kUsPerMs);
        seek->post();
    }
    // The output format change is discovered by onProcess, so a pass has to be on its way before
    // start begins to wait for it.
    post(kWhatProcess);
    return err;
}

void AnalyzerController::stopTrack() {
    auto current = track();
    if (!current)
        return;
    // The track's owner lock, so this waits for a setup of the same track in initAnalyzeTrack to
    // end.
    current->lock();
    MM_LOGI("[%s] %s enter");
    CodecUtility::stopSource(current);
    CodecUtility::stopCodec(current);
    current->unlock();
}

// Must be called from a thread other than the controller's looper: the wait below ends only when
// onProcess has run there.
int AnalyzerController::start() {
    auto currentSolution = solution();
    if (!currentSolution) {
        MM_LOGE("[%s] %s AnalyzerStrategy is nullptr");
        return kNoSolution;
    }
    MM_LOGI("[%s] %s enter");
    {
        std::lock_guard<std::mutex> l(mFormatLock);
        // Raised before the decoder starts. Set afterwards, it could overwrite the clearing done
        // by a quick format change, and the wait would run to its deadline.
        mIsWaitingFormat = true;
    }
    const auto& item = mAnalyzeInfo->getItem();
    const int64_t startTimeMs = item ? item->getStartContentTimeMs() : 0;
    int err = startAnalyzeTrack(startTimeMs);
    if (err != 0) {
        MM_LOGE("[%s] %s error on startAnalyzeTrack startTimeMs = %ld", static_cast<long>(startTimeMs));
        return err;
    }
    auto startTask = std::make_shared<Task>();
    {
        std::unique_lock<std::mutex> l(mFormatLock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(gFormatWaitNs.load());
        // The predicate covers a change that came before the wait and wakeups without cause; the
        // fixed deadline keeps repeated wakeups from prolonging the wait. On a timeout the
        // solution is not started and no started event is sent.
        if (!mFormatCondition.wait_until(l, deadline, [this] { return !mIsWaitingFormat; })) {
            MM_LOGE("[%s] %s Timed out!!! formatChanged has never happened for 3 seconds");
            return kTryAgain;
        }
        auto current = track();
        // Valid while the track keeps this output format; the solution takes what it needs during start.
        startTask->setPointer("format", current ? current->lastOutputFormat().get() : nullptr);
        startTask->setSharedPtr("trackInfo", current ? current->mTrackInfo : nullptr);
    }
    auto content = item ? item->getContent() : nullptr;
    if (content) {
        auto video = std::dynamic_pointer_cast<Video>(content);
        if (video && video->isSlowMotion()) {
            const int32_t mode = video->getRecordingMode();
            MM_LOGI("[%s] %s zmf recordingMode = %d", mode);
            // Recording modes 1 and 2 leave the flag out of the task; a slow motion video in
            // another mode, such as 0 or 3, sets it to true.
            if (mode != kRecordingModeSlowMotion1 && mode != kRecordingModeSlowMotion2)
                startTask->setBool("isSlowMotion", true);
        }
    } else {
        MM_LOGI("[%s] %s content is null");
    }
    err = currentSolution->start(startTask);
    notifyToAnalyzer(kEventStarted, kNoDetail, mIndex, 0, false);
    mIsStopped = false;
    // The pass that reported the format returned 0 without posting a successor, so the loop stands
    // still until this task sets it going.
    post(kWhatProcess);
    return err;
}

void AnalyzerController::setFormatWaitNsForTest(int64_t waitNs) {
    // Zero or a negative value restores the default bound.
    gFormatWaitNs = waitNs > 0 ? waitNs : kFormatWaitNs;
}

int AnalyzerController::pause(const std::shared_ptr<Task>& reply) {
    std::shared_ptr<Task> response;
    const int err = awaitTask(std::make_shared<Task>(kWhatPause, shared_from_this()), &response);
    if (err != 0) {
        MM_LOGE("[%s] %s err %d happens during pause", err);
        return err;
    }
    int64_t pausedTimeMs = 0;
    // onPause answers under "pausedTimeMs", while the caller's task receives the value as
    // "pausedTime". Without a caller's task, or without the value in the answer, nothing is
    // copied.
    if (response && response->findLong("pausedTimeMs", &pausedTimeMs) && reply)
        reply->setLong("pausedTime", pausedTimeMs);
    notifyToAnalyzer(kEventPaused, kNoDetail, mIndex, kNoExtension2, false);
    return 0;
}

int AnalyzerController::resume(int64_t timeMs) {
    auto task = std::make_shared<Task>(kWhatResume, shared_from_this());
    // A media time in milliseconds, as pause reported it. onResume turns it into the seek
    // position: 5000 ms becomes 5000000 µs.
    task->setLong("pausedTimeMs", timeMs);
    const int err = awaitTask(task, nullptr);
    if (err != 0) {
        MM_LOGE("[%s] %s AnalyzerStrategy is nullptr");
        // Every failure is reported as kNoSolution, whatever code the looper's side returned.
        return kNoSolution;
    }
    notifyToAnalyzer(kEventStarted, kNoDetail, mIndex, 0, false);
    post(kWhatProcess);
    return 0;
}

int AnalyzerController::stop() {
    // Stops the solution and marks the controller stopped, but leaves the track, decoder and
    // looper in place; letting those go is the work of finalize.
    const int err = awaitTask(std::make_shared<Task>(kWhatStop, shared_from_this()), nullptr);
    if (err != 0) {
        MM_LOGE("[%s] %s err %d happens during stop", err);
        return err;
    }
    notifyToAnalyzer(kEventStopped, kNoDetail, mIndex, kNoExtension2, false);
    return 0;
}

int AnalyzerController::finalize() {
    MM_LOGD("[%s] %s enter");
    const int err = awaitTask(std::make_shared<Task>(kWhatFinalize, shared_from_this()), nullptr);
    if (err != 0) {
        MM_LOGE("[%s] %s err %d happens during finalize", err);
        return err;
    }
    // The looper can stop only after it has answered, so this happens on the calling thread. If
    // finalisation failed, mLooper stays set and the destructor finishes the work.
    stopLooper();
    MM_LOGD("[%s] %s end");
    return 0;
}

int64_t AnalyzerController::getCurrentAnalyzerPosition() const {
    auto currentSolution = solution();
    if (!currentSolution) {
        MM_LOGE("[%s] %s AnalyzerStrategy is null");
        // With the solution gone, or below with one that is not a video module, the position
        // recorded at the last pause stands in for a live one.
        return mPausedPositionMs.load();
    }
    auto module = std::dynamic_pointer_cast<VideoAnalyzeModule>(currentSolution);
    return module ? module->getCurrentPosition() : mPausedPositionMs.load();
}

int AnalyzerController::getAnalysisReport(const std::shared_ptr<Task>& report) {
    auto currentSolution = solution();
    if (!currentSolution) {
        MM_LOGE("[%s] %s AnalyzerStrategy is nullptr");
        return kNoSolution;
    }
    return currentSolution->getAnalysisReport(report);
}

int32_t AnalyzerController::getInputProcessType(int32_t analyzeType) {
    switch (analyzeType) {
        case kTypeAudioScan: return kProcessTypeScan;
        case kTypeContextAnalysis: return kProcessTypeFrames;
        default:
            MM_LOGE("[%s] %s no reserved analyze type[%d]", analyzeType);
            // Aborts, so the return below is not reached at run time. init refuses types other
            // than these two before a strategy exists, so onProcess does not get here with one.
            TRESPASS();
            return -1;
    }
}

void AnalyzerController::onTaskReceived(const std::shared_ptr<Task>& task) {
    switch (task->what()) {
        case kWhatProcess:
            // A pass that could not proceed posts the same task again after a delay, which makes
            // this a poll. With any other result this chain ends, and the next pass comes from
            // releaseBuffer, start or onProcess itself.
            if (onProcess() == kTryAgain)
                task->post(kRetryDelayUs);
            break;
        case kWhatReleaseBuffer:
            releaseBuffer(task);
            break;
        case kWhatStrategyEvent: {
            auto data = sharedTask(task, "data");
            CHECK(data != nullptr);
            int32_t type = 0, detail = 0;
            CHECK(data->findInt("type", &type));
            CHECK(data->findInt("detail", &detail));
            notifyToAnalyzer(type, detail, mIndex, kNoExtension2, false);
            break;
        }
        case kWhatSolutionEvent:
            onSolutionEvent(task);
            break;
        case kWhatSeek: {
            int64_t timeUs = 0;
            CHECK(task->findLong("seekTimeUs", &timeUs));
            onSeek(timeUs);
            break;
        }
        case kWhatPause:
        case kWhatResume:
        case kWhatStop:
        case kWhatFinalize: {
            std::shared_ptr<VUVurevoruvo::ReplyToken> replyToken;
            // The senders of these four tasks are blocked in awaitTask, so each branch must fall
            // through to the reply, also with an error; an early return would leave the sender
            // waiting.
            CHECK(task->senderAwaitsResponse(&replyToken));
            auto reply = std::make_shared<Task>();
            int err = 0;
            if (task->what() == kWhatPause) {
                int64_t pausedTimeMs = -1;
                err = onPause(pausedTimeMs);
                reply->setLong("pausedTimeMs", pausedTimeMs);
            } else if (task->what() == kWhatResume) {
                int64_t timeMs = -1;
                task->findLong("pausedTimeMs", &timeMs);
                err = onResume(timeMs);
            } else if (task->what() == kWhatStop) {
                err = onStop();
            } else {
                err = onFinalize();
            }
            reply->setInt("err", err);
            reply->postReply(replyToken);
            break;
        }
        default:
            TRESPASS();
    }
}

// Does one step of the analysis on the looper. kTryAgain asks onTaskReceived for a delayed repeat;
// 0 and kEndOfStream end the step without one.
int AnalyzerController::onProcess() {
    // While stopped, passes keep coming at the retry delay but touch neither the strategy nor the
    // solution.
    if (mIsStopped) {
        MM_LOGD("[%s] %s already stopped  - skip process");
        return kTryAgain;
    }
    auto currentStrategy = strategy();
    auto currentSolution = solution();
    if (!currentStrategy || !currentSolution)
        return kTryAgain;
    auto input = std::make_shared<Task>();
    // A refused input is offered again before anything new is fetched. Its decoder buffer is still
    // held, because the release task goes out only after the solution accepts.
    if (mPendingInput) {
        MM_LOGI("[%s] %s solution input was not consumed. consume the latest one");
        input = mPendingInput;
    } else {
        bool reachedEos = mIsEos;
        if (!mIsEos) {
            // Travels with the input and is posted once the solution has consumed it.
            // releaseBuffer aborts without an "index" in it, which is not set here, so the
            // strategy has to supply it.
            input->setSharedPtr("notify", std::make_shared<Task>(kWhatReleaseBuffer, shared_from_this()));
            input->setBool("waitMode", false);
            const int err = currentStrategy->process(input);
            if (err == kFormatChanged) {
                // Must come before the waiting flag is cleared: start wakes on that flag and at
                // once reads the format and the track info updated here.
                getOutputFormat();
                std::lock_guard<std::mutex> l(mFormatLock);
                // Nobody is waiting when the format changes in mid-stream or after a resume; then
                // the new values are stored and the pass is simply repeated.
                if (!mIsWaitingFormat)
                    return kTryAgain;
                mIsWaitingFormat = false;
                mFormatCondition.notify_all();
                MM_LOGI("[%s] %s formatChanged is finished");
                return 0;
            }
            // The end of stream is not an early exit: the input still goes to the solution below,
            // together with any buffer it carries.
            if (err == kEndOfStream)
                reachedEos = true;
            else if (err != 0)
                return kTryAgain;
        } else {
            MM_LOGI("[%s] %s waitMode EOS");
            // After the end of stream there is nothing left to fetch, so the input holds no frame
            // and no release task; it lets the solution work off what it already has.
            input->setBool("waitMode", true);
        }
        if (reachedEos) {
            MM_LOGI("[%s] %s info has EOS flag");
            mIsEos = true;
        }
    }
    input->setInt("processType", getInputProcessType(mAnalyzeInfo->getType()));
    input->setSharedPtr("mediaItem", mAnalyzeInfo->getItem());
    const int result = currentSolution->process(input, std::make_shared<Task>());
    // kEndOfStream from the solution counts as consumed. Any other nonzero result keeps the input
    // in mPendingInput for the next attempt.
    if (result != 0 && result != kEndOfStream) {
        MM_LOGI("[%s] %s err = %d. Retry process.", result);
        mPendingInput = input;
        return kTryAgain;
    }
    mPendingInput.reset();
    // Posted only now that the solution is done with the data, since the decoder may reuse the
    // buffer after its release.
    if (auto release = sharedTask(input, "notify"))
        release->post();
    // At the end of stream releaseBuffer posts no further pass, so the loop is kept going here.
    // Suppose the last frame is accepted with 0: another pass follows in wait mode, and so on
    // until the solution answers kEndOfStream.
    if (result == 0 && mIsEos)
        post(kWhatProcess);
    return mIsEos ? kEndOfStream : 0;
}

void AnalyzerController::releaseBuffer(const std::shared_ptr<Task>& task) {
    size_t index = 0;
    CHECK(task->findSize("index", &index));
    auto current = track();
    MM_LOGD("[%s] %s release buffer[%zu] without surface", index);
    CodecUtility::releaseBuffer(current, index, false);
    // The buffer that came with the end of stream was the last one needed. The messenger is
    // finalised before the track stops, so callbacks are shut off before the decoder goes.
    if (mIsEos) {
        if (mMessenger != nullptr)
            mMessenger->finalize();
        stopTrack();
        return;
    }
    auto currentStrategy = strategy();
    if (!currentStrategy) {
        MM_LOGE("[%s] %s samplingStrategy is nullptr");
        return;
    }
    // The strategy moves to its next target only after the buffer has been returned, and only then
    // is the next pass asked for. This keeps one buffer at a time with the solution.
    currentStrategy->advance();
    post(kWhatProcess);
}

void AnalyzerController::getOutputFormat() {
    MM_LOGD("[%s] %s");
    auto current = track();
    android::sp<android::AMessage> format = CodecUtility::getOutputFormat(current);
    if (!current || format == nullptr)
        return;
    // For video the values are only logged, and a key missing from the format shows as 0.
    if (current->mIsVideo) {
        int32_t width = 0, height = 0, stride = 0, sliceHeight = 0, colorFormat = 0;
        format->findInt32("width", &width);
        format->findInt32("height", &height);
        format->findInt32("stride", &stride);
        format->findInt32("slice-height", &sliceHeight);
        format->findInt32("color-format", &colorFormat);
        MM_LOGD("[%s] %s : width = %d, height = %d, colorFormat= %d", width, height, colorFormat);
        return;
    }
    auto audio = std::dynamic_pointer_cast<AudioTrackInfo>(current->mTrackInfo);
    if (!audio)
        return;
    // Written straight into the track info that start passes to the solution. A key missing from
    // the format leaves the earlier value unchanged.
    format->findInt32("channel-count", &audio->mNumOfChannel);
    format->findInt32("sample-rate", &audio->mSamplingFreq);
    int32_t encoding = 0;
    // A decoder that names no encoding delivers 16-bit PCM by the platform's default, hence 2
    // bytes per sample.
    audio->mByteDepth = format->findInt32("pcm-encoding", &encoding) ? CodecUtility::getSampleByteFromEncoding(encoding)
                                                                      : kDefaultPcmBytes;
}

void AnalyzerController::onSolutionEvent(const std::shared_ptr<Task>& task) {
    auto data = sharedTask(task, "data");
    CHECK(data != nullptr);
    int32_t type = 0;
    CHECK(data->findInt("type", &type));
    // Completion takes a detour through onComplete, which stops the solution before the event goes
    // out; other types are forwarded as they are.
    if (type == kEventComplete) {
        onComplete();
        return;
    }
    notifyToAnalyzer(type, kNoDetail, mIndex, kNoExtension2, false);
}

void AnalyzerController::onComplete() {
    auto currentSolution = solution();
    if (!currentSolution) {
        MM_LOGE("[%s] %s [State Error] solution is already gone.");
        notifyToAnalyzer(kEventError, kNoDetail, mIndex, kNoExtension2, true);
        return;
    }
    // The report is requested before stop, and the task that receives it is discarded; callers who
    // want the content use getAnalysisReport.
    currentSolution->getAnalysisReport(std::make_shared<Task>());
    currentSolution->stop();
    notifyToAnalyzer(kEventComplete, kNoDetail, mIndex, kNoExtension2, true);
}

int AnalyzerController::onPause(int64_t& pausedTimeMs) {
    MM_LOGD("[%s] %s enter");
    auto currentSolution = solution();
    if (!currentSolution) {
        MM_LOGE("[%s] %s AnalyzerStrategy is nullptr");
        return kNoSolution;
    }
    int64_t position = 0;
    // The solution pauses first because it supplies the position, which is recorded even if it
    // returns an error. The track is stopped after that.
    const int err = currentSolution->pause(position);
    mPausedPositionMs = position;
    pausedTimeMs = position;
    stopTrack();
    // Buffers the stopped decoder had handed out must not reach the solution, nor be released into the decoder
    // that resume builds: neither the input the solution refused nor those still queued. The resumed decoder
    // decodes from the resume time again, so the end of stream that input may have carried is not reached yet.
    if (mPendingInput && sharedTask(mPendingInput, "notify")) {
        mPendingInput.reset();
        mIsEos = false;
    }
    if (auto async = std::dynamic_pointer_cast<AsyncSamplingStrategy>(strategy()))
        async->dropQueue();
    return err;
}

int AnalyzerController::onResume(int64_t timeMs) {
    auto currentSolution = solution();
    if (!currentSolution) {
        MM_LOGE("[%s] %s AnalyzerStrategy is nullptr");
        return kNoSolution;
    }
    // Pause has stopped the old source and decoder, so a new track is built, configured and
    // started at the resume time before the solution resumes. Strategy and messenger are reused:
    // the first is given the new track, the second is initialised again. The order is fixed, since
    // each step uses what the previous one set up.
    initAnalyzeTrack();
    configureAnalyzeTrack();
    startAnalyzeTrack(timeMs);
    return currentSolution->resume(timeMs);
}

int AnalyzerController::onStop() {
    auto currentSolution = solution();
    if (!currentSolution) {
        MM_LOGE("[%s] %s AnalyzerStrategy is nullptr");
        return kNoSolution;
    }
    // This runs on the looper, so no pass is under way; those that follow see the flag and leave
    // the stopped solution alone.
    mIsStopped = true;
    return currentSolution->stop();
}

int AnalyzerController::onFinalize() {
    std::shared_ptr<IAnalyzeSolution> dropped;
    {
        std::lock_guard<std::mutex> l(mRefLock);
        // Taking the pointer out under the lock lets finalize run without it, and other threads
        // get null from solution() from then on. Later pause, resume and stop handlers therefore
        // answer kNoSolution. The registry's own reference is not removed here.
        dropped.swap(mSolution);
    }
    if (dropped) {
        MM_LOGD("[%s] %s enter");
        dropped->finalize();
    }
    // Nothing decodes for a finalised controller: its decoder and callback looper go now, not with the registry.
    if (mMessenger != nullptr)
        mMessenger->finalize();
    stopTrack();
    return 0;
}

// Runs directly on the caller's thread when startAnalyzeTrack seeks first, and on the looper for a
// posted seek. Without a strategy it does nothing.
int AnalyzerController::onSeek(int64_t timeUs) {
    if (auto currentStrategy = strategy())
        currentStrategy->seekTo(timeUs);
    return 0;
}

void AnalyzerController::notifyToAnalyzer(int type, int detail, int extension, int64_t extension2, bool isAsync) {
    MM_LOGD("[%s] %s enter type %d, detail %d, extension2 %ld, isAsync %d", type, detail, static_cast<long>(extension2),
            isAsync ? 1 : 0);
    if (!mEventTask)
        return;
    // mEventTask serves as a template: each event is a duplicate with its own parameters, so one
    // still queued is not overwritten by the next. The extension is the controller's index in
    // every call, which tells the receiver which request the event belongs to, and isAsync is true
    // only for events sent by onComplete.
    auto event = mEventTask->dup();
    auto params = std::make_shared<Task>();
    auto data = std::make_shared<Task>();
    data->setInt("type", type);
    data->setInt("detail", detail);
    data->setInt("extension", extension);
    data->setLong("extension2", extension2);
    params->setBool("isAsync", isAsync);
    params->setSharedPtr("data", data);
    event->setSharedPtr("params", params);
    event->post();
}

void AnalyzerController::generateOutput(const std::shared_ptr<Task>& task) {
    std::shared_ptr<void> value;
    // A task without a timeline map is a normal case and passes silently.
    if (task == nullptr || !task->findSharedPtr("timeLineMap", &value) || value == nullptr) return;
    // The audio scanner's map: separated source to its timeline entries.
    using TimeLineMap = std::unordered_map<int32_t, std::shared_ptr<std::vector<::TimeLine>>>;
    // The cast from void is unchecked, so the map stored under this key must have exactly this
    // type.
    const auto& timeLineMap = *std::static_pointer_cast<TimeLineMap>(value);
    for (const auto& entry : timeLineMap) {
        // A source whose list is null is logged with length 0 and then skipped.
        const size_t length = entry.second != nullptr ? entry.second->size() : 0;
        MM_LOGD("[%s] %s timeline eraserContent = %d timeline length %zu", entry.first, length);
        if (entry.second == nullptr) continue;
        for (const ::TimeLine& timeLine : *entry.second) {
            MM_LOGD("[%s] %s timeline[%f : %f]", static_cast<double>(timeLine.start),
                    static_cast<double>(timeLine.end));
        }
    }
}

}  // namespace ROVivazevazo
