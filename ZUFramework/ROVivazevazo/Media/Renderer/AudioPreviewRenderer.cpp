// Feeds mixed audio to the output track in a self-posting drain loop and steers the media clock by
// what has been heard. Each drain task runs writeAudio(), which pulls mixes from the base class
// until the pools or the track stop it, and the result decides when the next drain comes. The
// count of written frames, set against the played-out duration, gives the clock anchor and the
// delay of the end report. Drain and end tasks carry mGeneration, which a seek raises so that
// those still queued from before it have no effect.
#define LOG_TAG "AudioPreviewRenderer"
#include "ROVivazevazo/Media/Renderer/AudioPreviewRenderer.h"

#include <media/AudioSystem.h>

#include <climits>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"
#include "ROVivazevazo/Media/Renderer/AudioOutput.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

// Lines whose text names the operation itself: only the module is filled in.
#define PR_LOG(priority, fmt, ...) \
    __android_log_print(priority, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, ##__VA_ARGS__)

namespace ROVivazevazo {

using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

namespace {
constexpr uint32_t kSampleRate = 48000;
constexpr int kChannelCount = 2;
constexpr int32_t kPcm16Bit = 1;
constexpr int64_t kLongDelayUs = 300000;
constexpr int64_t kClockThresholdUs = 300000;
constexpr int64_t kClockMinModificationUs = 40000;
}  // namespace

// The session id is held from here to the destructor, so a track closed by onReset() and opened
// again by onStart() stays in the same session.
AudioPreviewRenderer::AudioPreviewRenderer(const std::weak_ptr<AudioPoolMap>& poolMap,
                                           const std::shared_ptr<MediaClock>& clock)
    : AudioRenderer(poolMap),
      mAudioSessionId(static_cast<int32_t>(android::AudioSystem::newAudioUniqueId(AUDIO_UNIQUE_ID_USE_SESSION))),
      mMediaClock(clock) {
    PR_LOG(ANDROID_LOG_INFO, "[%s] AudioPreviewRenderer");
    android::AudioSystem::acquireAudioSessionId(static_cast<audio_session_t>(mAudioSessionId), -1, -1);
}

AudioPreviewRenderer::~AudioPreviewRenderer() {
    PR_LOG(ANDROID_LOG_INFO, "[%s] ~AudioPreviewRenderer");
    android::AudioSystem::releaseAudioSessionId(static_cast<audio_session_t>(mAudioSessionId), -1);
}

int AudioPreviewRenderer::start() {
    PR_LOG(ANDROID_LOG_INFO, "[%s] start");
    post(kWhatStart);
    return 0;
}

void AudioPreviewRenderer::seek() {
    PR_LOG(ANDROID_LOG_INFO, "[%s] seek");
    post(kWhatSeek);
}

// Unlike start() and seek(), this waits for the reply that the base class posts after onReset(),
// so the output is already closed when it returns.
int AudioPreviewRenderer::reset() {
    PR_LOG(ANDROID_LOG_INFO, "[%s] reset");
    return VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatReset, shared_from_this()));
}

void AudioPreviewRenderer::onTaskReceived(const std::shared_ptr<Task>& task) {
    if (task->what() != kWhatAudioEos) {
        AudioRenderer::onTaskReceived(task);
        return;
    }
    int32_t generation = 0;
    // An end posted before a seek carries the old generation and is dropped, because playback has
    // moved on from that end.
    task->findInt("generation", &generation);
    if (generation != mGeneration)
        return;
    MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatAudioEOS");
    // The flag stays set until the next seek: a resume after the end (or one between the end's detection and
    // its report) finds the layers ended again and must not report the same end twice.
    if (mMediaClock)
        mMediaClock->setAudioRendererEos(true);
    notifyToListener(kTypeEndOfStream, 0, 0, 0);
}

void AudioPreviewRenderer::onInit() {
    AudioRenderer::onInit();
    mAudioOutput = std::make_shared<AudioOutput>();
}

void AudioPreviewRenderer::onStart() {
    // Runs even when already playing; it clears the mix counters, so the next mix takes its time
    // from its buffer again.
    AudioRenderer::onStart();
    if (!mIsPaused)
        return;
    mIsPaused = false;
    PR_LOG(ANDROID_LOG_INFO, "[%s] AudioPreviewRenderer::onStart");
    // The track stays open across a pause, so only the first start, or one after a reset, opens it
    // and sets the clock's thresholds.
    if (!mAudioOutput->isOpen()) {
        if (mAudioOutput->open(mAudioSessionId, kSampleRate, kChannelCount, kPcm16Bit, kDesiredFrames, 0) != 0) {
            PR_LOG(ANDROID_LOG_ERROR, "[%s] onStart AudioOutput->open failed");
            return;
        }
        if (mMediaClock)
            mMediaClock->setThresholdMinMaxCorrection(kClockThresholdUs, kClockMinModificationUs, -1);
    }
    if (mAudioOutput->start() != 0) {
        PR_LOG(ANDROID_LOG_ERROR, "[%s] onStart AudioOutput->start failed");
        return;
    }
    if (mMediaClock)
        mMediaClock->start();
    // If a drain from before the pause is still queued, this posts nothing and that task carries
    // the loop on.
    postDrainAudio(0);
}

// The queued drain is not cancelled: it finds mIsPaused set and ends without posting another,
// which stops the loop.
void AudioPreviewRenderer::onPause() {
    if (mIsPaused)
        return;
    mIsPaused = true;
    PR_LOG(ANDROID_LOG_INFO, "[%s] AudioPreviewRenderer::onPause");
    mAudioOutput->pause();
    if (mMediaClock)
        mMediaClock->pause();
}

void AudioPreviewRenderer::onSeek() {
    PR_LOG(ANDROID_LOG_INFO, "[%s] onSeek");
    // The track has to be paused before the flush below, since AudioTrack ignores a flush while it
    // is playing.
    if (!mIsPaused)
        mAudioOutput->pause();
    // These two belong together: the new generation disowns the queued drain, and clearing the
    // flag lets postDrainAudio() queue its successor. Without the second, the loop would not start
    // again.
    ++mGeneration;
    mIsDrainPosted = false;
    mNumFramesWritten = 0;
    mIsEosPosted = false;
    mAudioOutput->flush();
    if (mMediaClock)
        mMediaClock->clearAnchor();
    // Back to the initial values, so the first timed mix after the seek sets the starting media
    // time and updates the anchor without waiting for the interval.
    mFirstAnchorTimeMediaUs = -1;
    mNextAudioClockUpdateTimeUs = 0;
    mMixBuffer->reset();
    mAudioOutput->stop();
    if (!mIsPaused) {
        mAudioOutput->start();
        if (mMediaClock)
            mMediaClock->start();
        postDrainAudio(0);
    }
}

void AudioPreviewRenderer::onReset() {
    PR_LOG(ANDROID_LOG_INFO, "[%s] onReset");
    // Set first, so a drain still in the queue does not write to the closed output.
    mIsPaused = true;
    if (mAudioOutput) {
        mAudioOutput->stop();
        mAudioOutput->close();
    }
}

// The base class has already cleared mIsDrainPosted for a current task, so each branch here may
// post the next drain. The end and error branches post none, which ends the loop.
void AudioPreviewRenderer::onDrainAudio(const std::shared_ptr<Task>& task) {
    int32_t generation = 0;
    task->findInt("generation", &generation);
    if (generation != mGeneration) {
        PR_LOG(ANDROID_LOG_DEBUG, "[%s] onDrainAudio generation is mismatched (%d vs %d)", generation, mGeneration);
        return;
    }
    if (mIsPaused) {
        PR_LOG(ANDROID_LOG_DEBUG, "[%s] onDrainAudio is called in paused status, ignore it");
        return;
    }
    switch (const int r = writeAudio()) {
        case kEndOfStream:
            handleAudioEOS();
            break;
        // Covers both a pool that has no buffer yet and a track that is full; either way the same
        // step is tried again after 10 ms.
        case kWouldBlock:
            postDrainAudio(kRetryDelayUs);
            break;
        case 0:
            postDrainAudio(getDrainAudioPostTime());
            break;
        default:
            MM_LOGE("[%s] %s write failed %d", r);
            notifyToListener(kTypeError, kDetailAudioOutput, 0, 0);
    }
}

// Keeps writing until something stops it. A return of 0 means the track took only part of a mix;
// the rest stays in mMixBuffer, and getMixedBuffer() hands it out before mixing anew.
int AudioPreviewRenderer::writeAudio() {
    const size_t frameSize = mAudioOutput->frameSize();
    while (true) {
        std::shared_ptr<TaskBuffer> mix;
        const int err = getMixedBuffer(&mix);
        if (err != 0)
            return err;
        // The mix's time belongs to its first sample, so a mix resumed part-way must not anchor
        // the clock again.
        if (mix->offset() == 0 && mix->timeUs() != -1)
            newAudioMediaTime(*mix);
        size_t asked = mix->size();
        const ssize_t written = mAudioOutput->write(mix->data() + mix->offset(), asked, false);
        if (written < 0) {
            if (written == kWouldBlock) {
                MM_LOGD("[%s] %s would block when writing (%zu) bytes, offset (%u)", asked, mix->offset());
                return kWouldBlock;
            }
            MM_LOGE("[%s] %s write error(%zd) when writing %zu bytes", written, asked);
            return INT_MIN;
        }
        const size_t taken = static_cast<size_t>(written);
        // A rest smaller than one frame cannot be played and is dropped. With 4-byte frames, 4098
        // asked and 4096 taken leave 2 bytes; asked becomes 4096, and the loop goes on to the next
        // mix.
        if (frameSize > 0 && asked - taken < frameSize) {
            mix->reset();
            asked -= (asked - taken);
        }
        if (frameSize > 0)
            mNumFramesWritten += static_cast<uint32_t>(taken / frameSize);
        if (taken == asked)
            continue;
        const size_t fraction = frameSize > 0 ? asked % frameSize : 0;
        if (fraction != 0 && mix->offset() + fraction == mix->size()) {
            MM_LOGD("[%s] %s does NOT write %zu bytes because it is not a multiple of a frame size (fractional "
                    "frames)",
                    fraction);
            mix->reset();
        } else {
            mix->split(nullptr, static_cast<uint32_t>(taken));
        }
        return 0;
    }
}

int64_t AudioPreviewRenderer::writtenDurationUs() const {
    // Computed from the whole count each time, so rounding does not add up: 1024 frames give 21333
    // us, 2048 give 42666.
    return static_cast<int64_t>(mNumFramesWritten) * 1000000 / kSampleRate;
}

void AudioPreviewRenderer::newAudioMediaTime(const TaskBuffer& mix) {
    if (mFirstAnchorTimeMediaUs == -1) {
        mFirstAnchorTimeMediaUs = mix.timeUs();
        if (mMediaClock)
            mMediaClock->setStartingTimeMedia(mFirstAnchorTimeMediaUs);
    }
    const int64_t nowUs = VUVurevoruvo::Looper::GetNowUs();
    if (nowUs < mNextAudioClockUpdateTimeUs)
        return;
    // Must be taken before the mix is written, as the count then covers just the audio queued
    // ahead of it. With 300000 us written and 100000 played, 200000 are pending, so a mix timed
    // 1,000,000 anchors the clock at 800,000 now.
    const int64_t pendingUs = writtenDurationUs() - mAudioOutput->getPlayedOutDurationUs(nowUs);
    // The anchor is the time of the mix's first sample: a short mix ends early, it does not start late.
    const int64_t mediaTimeUs = mix.timeUs();
    MM_LOGD("[%s] %s mediaTimeUs %ld us, pendingAudioPlayoutDurationUs %ld, mNumFramesWritten %u",
            static_cast<long>(mediaTimeUs), static_cast<long>(pendingUs), mNumFramesWritten);
    if (mMediaClock)
        mMediaClock->updateAnchor(mediaTimeUs - pendingUs, nowUs, -1);
    mNextAudioClockUpdateTimeUs = nowUs + kClockUpdateIntervalUs;
}

int64_t AudioPreviewRenderer::getDrainAudioPostTime() {
    uint32_t played = 0;
    if (mAudioOutput->getPosition(&played) != 0) {
        MM_LOGD("[%s] %s getPosition failed");
        return kRetryDelayUs;
    }
    const uint32_t pendingFrames = mNumFramesWritten > played ? mNumFramesWritten - played : 0;
    // Waits for half of the queued audio to play, leaving the other half as reserve: 14400 pending
    // frames at 48 kHz last 300 ms, so the next drain comes in 150000 us.
    const int64_t delayUs =
        static_cast<int64_t>(mAudioOutput->msecsPerFrame() * static_cast<float>(pendingFrames) * 1000.0f * 0.5f);
    // The limit only decides whether a long delay is logged; the delay itself is returned
    // unchanged.
    const int64_t limitUs = std::max(mAudioOutput->getBufferDurationInUs(), kLongDelayUs);
    if (delayUs > limitUs) {
        MM_LOGD("[%s] %s long delay (%lld) ms > (%lld) ms", static_cast<long long>(delayUs / 1000),
                static_cast<long long>(limitUs / 1000));
    }
    return delayUs;
}

void AudioPreviewRenderer::handleAudioEOS() {
    if (mIsEosPosted)
        return;
    // The time the queued audio still needs, read before stop(): 2,000,000 us written and
    // 1,800,000 played put the report 200000 us ahead.
    const int64_t delayUs =
        writtenDurationUs() - mAudioOutput->getPlayedOutDurationUs(VUVurevoruvo::Looper::GetNowUs());
    mAudioOutput->stop();
    MM_LOGI("[%s] %s post kWhatAudioEOS with delay (%ld) us", static_cast<long>(delayUs));
    mIsEosPosted = true;
    auto task = std::make_shared<Task>(kWhatAudioEos, shared_from_this());
    task->setInt("generation", mGeneration);
    task->post(delayUs);
}

}  // namespace ROVivazevazo
