// Runs one media analysis at a time: caller frames go in, analyzed data and scene lists come out.
// init builds a pipe with its analyzer for each usable stream, and the frame setters copy each
// buffer and queue the copy on that pipe. Results come from the live analyzers or from stored data
// loaded into temporary ones. mState decides whether frames are taken, and mAnalyzers owns the
// analyzers that the pipes only point to. deInit comes last, since it also drops the collected
// data.
#define LOG_TAG "MCA_MediaAnalysisManager"

#include "MediaAnalysisManager.h"

#include "audio/AudioDetector.h"
#include "highlight/HighlightDetector.h"
#include "pipe/FrameCopy.h"
#include "pipe/IMediaAnalyzer.h"
#include "pipe/MediaPipe.h"
#include "pipe/SharedContext.h"
#include "scene/SceneListComposer.h"

#include <log/log.h>

#include <cstdlib>
#include <cstring>

namespace MediaContextAnalyzer {

namespace {

constexpr int32_t kNoMemory = -20;
constexpr int32_t kPcmBitsPerSample = 16;
constexpr int32_t kMaxAudioChannels = 2;
constexpr int32_t kMaxFrameRatePerStep = 30;
constexpr int64_t kLongVideoSeconds = 180;
constexpr int64_t kShortVideoSeconds = 20;

}  // namespace

// The shared_ptr itself is on the heap and never deleted, so no static destructor ends the manager
// at process exit.
std::shared_ptr<MediaAnalysisManager>& MediaAnalysisManager::mInstance = *new std::shared_ptr<MediaAnalysisManager>();

void MediaAnalysisManager::createInstance() {
    if (!mInstance) mInstance = std::shared_ptr<MediaAnalysisManager>(new MediaAnalysisManager());
}

std::shared_ptr<MediaAnalysisManager> MediaAnalysisManager::getInstance() {
    if (!mInstance) createInstance();
    return mInstance;
}

// Other holders of the shared_ptr keep the object alive, but the state is idle by then, so frames
// they push are dropped.
void MediaAnalysisManager::destroyInstance() {
    if (!mInstance) return;
    ALOGI("destroyInstance");
    if (mState != kStateIdle) deInit();
    mInstance.reset();
}

MediaAnalysisManager::MediaAnalysisManager() : mSharedContext(std::make_unique<SharedContext>()) {
    ALOGI("Version: %s", mVersion.c_str());
}

MediaAnalysisManager::~MediaAnalysisManager() {
    ALOGI("~MediaAnalysisManager");
    // File-mode threads must have been stopped; never let a running one outlive the manager.
    if (mVideoThread.joinable()) mVideoThread.join();
    if (mAudioThread.joinable()) mAudioThread.join();
    // An analysis that was never ended still owns its pipes and analyzers.
    if (mVideoPipe || mAudioPipe || !mAnalyzers.empty()) releasePipes();
    releaseDecoders();
}

// A null or unusable stream is skipped and the call still returns 0; frames for a stream without a
// pipe are ignored later. Calling it during an analysis ends that one first and clears its
// collected data.
int32_t MediaAnalysisManager::init(VideoProperty* video, AudioProperty* audio) {
    if (mState != kStateIdle) {
        ALOGE("previous MediaAnalysisManager is alive. try to deInit()");
        deInit();
    }
    if (video) {
        if (!mVideoProperty) mVideoProperty = std::make_unique<VideoProperty>();
        *mVideoProperty = *video;
        mWidth = video->width;
        mHeight = video->height;
        // Zero or less means no padding: a 1280x720 frame with both values at 0 is copied with
        // stride 1280 and 720 rows.
        mStride = video->stride > 0 ? video->stride : video->width;
        mSliceHeight = video->sliceHeight > 0 ? video->sliceHeight : video->height;
        ALOGI("setVideoProperties width %d, height %d, stride %d, sliceHeight %d", mWidth, mHeight, mStride,
              mSliceHeight);
        if (!mVideoPipe) mVideoPipe = std::make_unique<MediaPipe>();
        // The detector is given the address of the manager's own property copy, so that copy has
        // to outlive it. releasePipes deletes the detector through mAnalyzers.
        mHighlightDetector = new HighlightDetector(mVideoProperty.get());
        mVideoPipe->setMediaFilter(mHighlightDetector);
        mAnalyzers.push_back(mHighlightDetector);
        mVideoPipe->init();
    }
    if (audio && audio->bitsPerSample == kPcmBitsPerSample && audio->channels <= kMaxAudioChannels) {
        mAudioProperty = std::make_unique<AudioProperty>(*audio);
        releaseAudioDecoder();
        mAudioPipe = std::make_unique<MediaPipe>();
        mAudioDetector = createAudioDetector(mAudioProperty.get());
        if (mAudioDetector) {
            mAnalyzers.push_back(mAudioDetector);
            mAudioPipe->setMediaFilter(mAudioDetector);
        }
        mAudioPipe->init();
    } else {
        ALOGI("init : audioProperty is invalid.");
    }
    mComposer = std::make_unique<SceneListComposer>();
    // Set last, because the frame setters refuse input until the pipes and the composer exist.
    mState = kStateRunning;
    return 0;
}

// A dropped frame returns 0 just like a queued one; only a failed allocation gives an error code.
// The pipe receives a copy, so the caller may reuse its buffer after the return.
int32_t MediaAnalysisManager::setVideoFrame(uint8_t* buffer, int32_t size, int64_t timeUs) {
    if (mState != kStateRunning) {
        ALOGI("dont push the video frame in invalid state");
        return 0;
    }
    if (mVideoProperty && mVideoProperty->colorFormat != kColorFormatNV12) {
        ALOGE("unsupported color format %d", mVideoProperty->colorFormat);
        return 0;
    }
    // An analysis without a video pipe takes no frames.
    if (!mVideoPipe || !buffer || size <= 0) return 0;
    const FrameCopy copy = copyNv12Frame(buffer, size, mWidth, mHeight, mStride, mSliceHeight);
    if (copy.refused) {
        ALOGE("setVideoFrame : frame of %d bytes does not hold %dx%d rows of stride %d", size, mWidth, mSliceHeight,
              mStride);
        return 0;
    }
    if (!copy.data) {
        ALOGE("setVideoFrame memory allocation failed %d", static_cast<int>(copy.bytes));
        return kNoMemory;
    }
    mVideoPipe->enqueueFrame(FrameInfo{copy.data, static_cast<int32_t>(copy.bytes), 0, timeUs});
    return 0;
}

int32_t MediaAnalysisManager::setAudioFrame(uint8_t* buffer, int32_t size, int64_t timeUs) {
    if (mState != kStateRunning) {
        ALOGI("dont push the audio frame in invalid state");
        return 0;
    }
    // An analysis without an audio pipe takes no audio.
    if (!mAudioPipe || !buffer || size <= 0) return 0;
    auto* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    if (!copy) {
        ALOGE("setAudioFrame memery allocation failed %d", size);
        return kNoMemory;
    }
    memcpy(copy, buffer, static_cast<size_t>(size));
    // The queue entry now holds the only pointer to the copy.
    mAudioPipe->enqueueFrame(FrameInfo{copy, size, 0, timeUs});
    return 0;
}

int32_t MediaAnalysisManager::setVideoProperties(VideoProperty* video) {
    if (!video) return 0;
    // Overwrites the property object in place, so the pointer given to the highlight detector
    // stays valid.
    if (mVideoProperty) *mVideoProperty = *video;
    mWidth = video->width;
    mHeight = video->height;
    mStride = video->stride > 0 ? video->stride : video->width;
    mSliceHeight = video->sliceHeight > 0 ? video->sliceHeight : video->height;
    ALOGI("setVideoProperties width %d, height %d, stride %d, sliceHeight %d", mWidth, mHeight, mStride,
          mSliceHeight);
    return 0;
}

int32_t MediaAnalysisManager::setAudioProperties(AudioProperty* audio) {
    // The default AudioDetector reads rate and channel count in its constructor, so a change here
    // does not resize the windows of one already built.
    if (audio && mAudioProperty) *mAudioProperty = *audio;
    return 0;
}

int64_t MediaAnalysisManager::getVideoFrameInterval(int64_t durationUs, int32_t frameRate) {
    const int64_t u = mMicrosPerSecond;
    if (frameRate < 1) return u / 2;
    // d counts the frames per step and doubles until the stepped rate is 30 or less: at 120 fps it
    // goes 1, 2, 4, since 120 / 4 = 30, and base is four frame times. Videos over 180 s use u / 2
    // instead; those between 20 s and 180 s stretch base by mIntervalFactor.
    int64_t d = 1;
    while (frameRate / d > kMaxFrameRatePerStep) d *= 2;
    if (durationUs > kLongVideoSeconds * u) return u / 2;
    const int64_t base = (u / frameRate) * d;
    return durationUs <= kShortVideoSeconds * u ? base : mIntervalFactor * base;
}

int64_t MediaAnalysisManager::getAudioFrameInterval(int64_t) { return static_cast<int64_t>(mAudioInterval); }

std::vector<AnalyzedData>& MediaAnalysisManager::getAnalyzedData() {
    // Frames handed in before this call are analysed before the analyzers close their sequences.
    for (MediaPipe* pipe : {mVideoPipe.get(), mAudioPipe.get()}) {
        if (pipe) pipe->waitUntilDrained();
    }
    // Audio entries point to blocks that the AudioDetector's destructor frees, so use or save them
    // before deInit.
    for (IMediaAnalyzer* analyzer : mAnalyzers) mAnalyzedData.push_back(analyzer->getAnalyzedData());
    return mAnalyzedData;
}

// An empty argument composes the live analyzers; otherwise temporary detectors are filled from the
// entries, skipping other solution types. Both ways overwrite mSceneLists, so a reference from an
// earlier call shows the new result.
std::vector<std::list<SceneInfo>>& MediaAnalysisManager::getAnalyzedResults(std::vector<AnalyzedData> stored) {
    ALOGI("getAnalyzedResults size data: %ld", static_cast<long>(stored.size()));
    if (stored.empty()) {
        if (!mComposer) mComposer = std::make_unique<SceneListComposer>();
        for (IMediaAnalyzer* analyzer : mAnalyzers) mComposer->composeSceneList(analyzer);
        mSceneLists = mComposer->getSelectedScenes();
        return mSceneLists;
    }
    std::list<std::unique_ptr<IMediaAnalyzer>> analyzers;
    for (const AnalyzedData& entry : stored) {
        if (entry.solutionType == kSolutionHighlight) {
            auto detector = std::make_unique<HighlightDetector>();
            detector->setAnalyzedData(entry);
            analyzers.push_back(std::move(detector));
        } else if (entry.solutionType == kSolutionAudio) {
            ALOGI("getAnalyzedResults : making AudioDetector");
            auto detector = std::make_unique<AudioDetector>();
            detector->setAnalyzedData(entry);
            analyzers.push_back(std::move(detector));
        }
    }
    SceneListComposer composer;
    for (std::unique_ptr<IMediaAnalyzer>& analyzer : analyzers) {
        composer.composeSceneList(analyzer.get());
        analyzer.reset();
    }
    mSceneLists = composer.getSelectedScenes();
    return mSceneLists;
}

void MediaAnalysisManager::releasePipes() {
    mState = kStateReleasing;
    // The pipes hold plain pointers to the analyzers, so they are ended and destroyed before any
    // analyzer is deleted.
    for (std::unique_ptr<MediaPipe>* pipe : {&mVideoPipe, &mAudioPipe}) {
        if (*pipe) (*pipe)->deInit();
        pipe->reset();
    }
    for (IMediaAnalyzer* analyzer : mAnalyzers) delete analyzer;
    mAnalyzers.clear();
}

int32_t MediaAnalysisManager::deInit() {
    ALOGI("deInit()");
    releasePipes();
    // The properties go after the analyzers, which were built with pointers to them.
    mVideoProperty.reset();
    mAudioProperty.reset();
    mComposer.reset();
    mAnalyzedData.clear();
    mAnalyzedData.shrink_to_fit();
    mState = kStateIdle;
    return 0;
}

}  // namespace MediaContextAnalyzer
