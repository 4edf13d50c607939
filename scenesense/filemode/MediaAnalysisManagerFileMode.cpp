// File mode of the analysis manager: its own decoders feed one analysis thread per medium, which hands the
// decoded frames to the media pipes and reports progress and completion through the caller's callback.
#define LOG_TAG "MCA_MediaAnalysisManager"

#include "MediaAnalysisManager.h"

#include <log/log.h>

#include <cstring>
#include <limits>

#include "audio/AudioDetector.h"
#include "filemode/AudioDecoder.h"
#include "filemode/VideoDecoder.h"
#include "highlight/HighlightDetector.h"
#include "pipe/MediaPipe.h"
#include "pipe/SharedContext.h"
#include "scene/SceneListComposer.h"

namespace MediaContextAnalyzer {
namespace {

constexpr int32_t kSetUpFailed = -20;
constexpr int32_t kProgressStep = 10;
constexpr int32_t kProgressDone = 100;
constexpr float kPercent = 100.0f;
constexpr int32_t kFileModeChannels = 2;
constexpr int32_t kFileModeBitsPerSample = 16;
constexpr int32_t kMillisPerSecond = 1000;

}  // namespace

int32_t MediaAnalysisManager::init(const char* path, ExternalParameters* parameters,
                                   AnalyzerCallbackInterface* callback) {
    if (mState != kStateIdle) {
        ALOGE("init : an analysis is alive in state %d", mState.load());
        return 0;
    }
    if (path == nullptr || parameters == nullptr || mSharedContext == nullptr) {
        ALOGE("init : no file, no parameters or a closed manager");
        return kSetUpFailed;
    }
    const int pathLength = static_cast<int>(std::strlen(path)) + 1;

    mVideoDecoder = new VideoDecoder(mSharedContext.get(), path, pathLength);
    bool videoFailed = mVideoDecoder->initDecoder() != VideoDecoder::kInitOk;
    if (!videoFailed) {
        const VideoData video = mVideoDecoder->getVideoData();
        mWidth = mStride = video.width;
        mHeight = mSliceHeight = video.height;
        mFramesHanded = 0;
        mDurationUs = static_cast<int32_t>(static_cast<uint32_t>(video.durationUs));
        mFrameCount = video.frameCount;
        // The per-frame time in milliseconds is 0 above 1000 frames a second: no estimate then.
        if (mFrameCount == 0 && video.frameRate != 0 && kMillisPerSecond / video.frameRate != 0) {
            mFrameCount = (mDurationUs / kMillisPerSecond) / (kMillisPerSecond / video.frameRate);
        }
        mVideoDone = false;
        videoFailed = buildVideoPipe(parameters) != 0;
    }

    bool audioFailed = true;
    mAudioDecoder = new AudioDecoder(mSharedContext.get(), path, pathLength);
    if (!mAudioDecoder->startDecoder()) {
        delete mAudioDecoder;
        mAudioDecoder = nullptr;
    } else {
        audioFailed = buildAudioPipe(parameters) != 0;
    }

    if (videoFailed && audioFailed) return kSetUpFailed;
    mCallback = callback;
    mComposer = std::make_unique<SceneListComposer>();
    mState = kStatePrepared;
    return 0;
}

int32_t MediaAnalysisManager::buildVideoPipe(ExternalParameters* parameters) {
    const bool existed = mVideoPipe != nullptr;
    if (!existed) mVideoPipe = std::make_unique<MediaPipe>();
    if (parameters->highlightEnabled) {
        const VideoData video = mVideoDecoder->getVideoData();
        auto* detector = new HighlightDetector(mVideoDecoder, mWidth, mHeight, video.rotation, video.durationUs);
        mHighlightDetector = detector;
        mVideoPipe->setMediaFilter(detector);
        mAnalyzers.push_back(detector);
    }
    if (mVideoPipe->getFilterNumbers() == 0) {
        mVideoDecoder->closeDecoder();
        delete mVideoDecoder;
        mVideoDecoder = nullptr;
        mVideoPipe->deInit();
        mVideoPipe.reset();
        return kSetUpFailed;
    }
    if (!existed) mVideoPipe->init();
    return 0;
}

int32_t MediaAnalysisManager::buildAudioPipe(ExternalParameters* parameters) {
    mAudioPipe = std::make_unique<MediaPipe>();
    if (parameters->audioEnabled) {
        if (mAudioProperty == nullptr) {
            mAudioProperty = std::make_unique<AudioProperty>(AudioProperty{
                mAudioDecoder->getAudioData().sampleRate, kFileModeChannels, kFileModeBitsPerSample});
        }
        IMediaAnalyzer* detector = createAudioDetector(mAudioProperty.get());
        mAudioDetector = detector;
        mAnalyzers.push_back(detector);
        mAudioPipe->setMediaFilter(detector);
    }
    if (mAudioPipe->getFilterNumbers() == 0) {
        releaseAudioDecoder();
        mAudioPipe->deInit();
        mAudioPipe.reset();
        return kSetUpFailed;
    }
    mAudioPipe->init();
    return 0;
}

int32_t MediaAnalysisManager::start() {
    if (mState != kStatePrepared || mVideoThread.joinable() || mAudioThread.joinable()) {
        ALOGE("start : invalid state %d", mState.load());
        return 0;
    }
    if (mVideoPipe != nullptr && !mVideoDecoder->startDecoder()) return kSetUpFailed;
    // The analysis threads hand frames over only in the running state.
    mState = kStateRunning;
    if (mVideoPipe != nullptr) mVideoThread = std::thread(&MediaAnalysisManager::runVideoAnalysis, this);
    if (mAudioPipe != nullptr) mAudioThread = std::thread(&MediaAnalysisManager::runAudioAnalysis, this);
    return 0;
}

// Runs on mVideoThread.
void MediaAnalysisManager::runVideoAnalysis() {
    SharedContext& shared = *mSharedContext;
    if (!mVideoDone) mVideoDecoder->run();
    while (!mVideoDone) {
        shared.videoFilled->wait();
        if (mVideoDone) break;
        FrameBufferType* frame = shared.videoQueue->front();
        if (frame == nullptr) continue;
        if (frame->mIsEos) {
            // The end-of-stream frame is not analysed.
            mVideoDone = true;
            shared.videoQueue->pop();
            delete frame;
            shared.videoFree->post();
            break;
        }
        const int32_t result = setVideoFrame(frame->mBuffer, frame->mDataSize, frame->mTimeUs);
        // The percentage uses the whole duration: its low 32 bits (mDurationUs) wrap for clips of 36 minutes on.
        const int64_t durationUs = mVideoDecoder->durationUs();
        if (durationUs > 0) {
            const float percent = static_cast<float>(frame->mTimeUs) / static_cast<float>(durationUs) * kPercent;
            // Whole percents: several frames within one percent report its multiple of ten once.
            const int32_t whole = percent < static_cast<float>(std::numeric_limits<int32_t>::max())
                                      ? static_cast<int32_t>(percent)
                                      : std::numeric_limits<int32_t>::max();
            if (whole > mLastPercent) {
                mLastPercent = whole;
                if (mLastPercent % kProgressStep == 0 && mCallback != nullptr) mCallback->onProgress(mLastPercent);
            }
        }
        shared.videoQueue->pop();
        delete frame;
        shared.videoFree->post();
        if (result != 0) {
            // Nothing more is analysed: the decoder is let go and asked to end instead of decoding the rest.
            mVideoDone = true;
            mVideoDecoder->requestStop();
            shared.videoFree->release();
        } else {
            ++mFramesHanded;
        }
    }
    if (mAudioPipe != nullptr) shared.audioDone->wait();
    if (mCallback != nullptr) {
        mCallback->onProgress(kProgressDone);
        mCallback->onComplete(0);
    }
    ALOGI("MediaAnalysisManager Done!!\n");
}

// Runs on mAudioThread.
void MediaAnalysisManager::runAudioAnalysis() {
    SharedContext& shared = *mSharedContext;
    if (mAudioDecoder != nullptr && mAudioDetector != nullptr) {
        // A decoder that cannot run delivers nothing: there is nothing to wait for.
        if (!mAudioDone && mAudioDecoder->run() != 0) mAudioDone = true;
        while (!mAudioDone) {
            shared.audioFilled->wait();
            if (mAudioDone) break;
            FrameBufferType* frame = shared.audioQueue->front();
            if (frame == nullptr) {
                // Woken by a decoder that ended without an end-of-stream buffer.
                if (!mAudioDecoder->isRunning()) mAudioDone = true;
                continue;
            }
            // The last buffer is analysed too.
            setAudioFrame(frame->mBuffer, frame->mBufferSize, frame->mTimeUs);
            const bool eos = frame->mIsEos;
            shared.audioQueue->pop();
            delete frame;
            shared.audioFree->post();
            // A decoder that ended without an end-of-stream buffer has queued its last buffer once it no longer
            // runs; the buffers it queued before that are all taken first.
            if (eos || (!mAudioDecoder->isRunning() && shared.audioQueue->front() == nullptr)) {
                ALOGI("eos reached for audio");
                mAudioDone = true;
            }
        }
    }
    ALOGI("AudioThread is done");
    if (mVideoPipe != nullptr) {
        shared.audioDone->post();
    } else if (mCallback != nullptr) {
        mCallback->onProgress(kProgressDone);
        mCallback->onComplete(0);
    }
}

int32_t MediaAnalysisManager::stop() {
    ALOGI("stop");
    if (mVideoDecoder != nullptr) mVideoDecoder->stopDecoder();
    if (mAudioDecoder != nullptr) mAudioDecoder->stopDecoder();
    mVideoDone = true;
    mAudioDone = true;
    if (mSharedContext != nullptr) {
        mSharedContext->videoFilled->release();
        mSharedContext->audioFilled->release();
    }
    if (mVideoThread.joinable()) mVideoThread.join();
    if (mAudioThread.joinable()) mAudioThread.join();
    mState = kStatePrepared;
    return 0;
}

int32_t MediaAnalysisManager::close() {
    // The analysis threads must be gone before the pipes and analyzers they use.
    if (mVideoThread.joinable() || mAudioThread.joinable()) stop();
    ALOGI("MediaAnalysisManager close");
    if (mVideoDecoder != nullptr) mVideoDecoder->closeDecoder();
    if (mAudioDecoder != nullptr) mAudioDecoder->closeDecoder();
    mState = kStateReleasing;
    releasePipes();
    if (mSharedContext != nullptr) {
        for (auto* queue : {mSharedContext->videoQueue, mSharedContext->audioQueue}) {
            while (FrameBufferType* frame = queue->front()) {
                queue->pop();
                delete frame;
            }
        }
    }
    mState = kStateIdle;
    // The manager may be gone after cleanup: nothing of it is touched afterwards.
    cleanup();
    return 0;
}

void MediaAnalysisManager::cleanup() {
    ALOGI("cleanup");
    releaseDecoders();
    mComposer.reset();
    mSharedContext.reset();
    std::shared_ptr<MediaAnalysisManager> last = std::move(mInstance);
    mInstance.reset();
}

void MediaAnalysisManager::releaseAudioDecoder() {
    if (mAudioDecoder == nullptr) return;
    mAudioDecoder->closeDecoder();
    delete mAudioDecoder;
    mAudioDecoder = nullptr;
}

void MediaAnalysisManager::releaseDecoders() {
    if (mVideoDecoder != nullptr) {
        mVideoDecoder->closeDecoder();
        delete mVideoDecoder;
        mVideoDecoder = nullptr;
    }
    releaseAudioDecoder();
}

IMediaAnalyzer* MediaAnalysisManager::createAudioDetector(AudioProperty* property) {
    return property != nullptr ? new AudioDetector(property) : new AudioDetector();
}

}  // namespace MediaContextAnalyzer
