// Wraps one AudioTrack and turns its position reports into a played-out duration. open() sizes the
// track from the mixer's own buffer and stores it only after initCheck has passed, so the other
// calls take a null mTrack to mean closed. The sample rate stored by open() is what
// getPlayedOutDurationUs() later uses to turn frames into microseconds. close() drops the
// reference, after which open() can build a new track.
#define LOG_TAG "AudioOutput"
#include "ROVivazevazo/Media/Renderer/AudioOutput.h"

#include <media/AudioSystem.h>

#include <cerrno>

#include "ROVivazevazo/Common/MultimediaLog.h"

// Lines whose text names the operation itself: only the module is filled in.
#define AO_LOG(priority, fmt, ...) \
    __android_log_print(priority, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, ##__VA_ARGS__)

namespace ROVivazevazo {

namespace {
constexpr int kMinBufferCount = 4;
constexpr int64_t kOldestTimestampUs = 100000;
constexpr std::chrono::milliseconds kPauseTimeout{40};
}  // namespace

AudioOutput::~AudioOutput() {
    close();
}

// The members are assigned only at the very end, so a failed open leaves them as they were.
int AudioOutput::open(int32_t audioSessionId, uint32_t sampleRate, int channelCount, int32_t format,
                      int desiredFrames, int32_t flags) {
    AO_LOG(ANDROID_LOG_INFO, "[%s] AudioOutput::open(%u, %d, 0x%x, 0x%x, %d)", sampleRate, channelCount,
           static_cast<unsigned>(format), static_cast<unsigned>(flags), desiredFrames);
    size_t mixerFrameCount = 0;
    uint32_t mixerSampleRate = 0;
    if (android::AudioSystem::getOutputFrameCount(&mixerFrameCount, AUDIO_STREAM_MUSIC) != android::OK ||
        android::AudioSystem::getOutputSamplingRate(&mixerSampleRate, AUDIO_STREAM_MUSIC) != android::OK ||
        mixerSampleRate == 0) {
        return kNoInit;
    }
    // One mixer buffer expressed in frames at the track's rate: a mixer with 960 frames at 48000
    // Hz gives 480 for a 24000 Hz track. Multiplying first keeps the ratio from being truncated.
    const size_t framesPerBuffer = static_cast<size_t>(sampleRate) * mixerFrameCount / mixerSampleRate;
    if (framesPerBuffer == 0) {
        AO_LOG(ANDROID_LOG_ERROR, "[%s] AudioOutput::open framesPerBuffer is zero");
        return kNoInit;
    }
    // Rounds up so that the track holds at least desiredFrames: 14400 frames at 960 per buffer
    // give 15 buffers, 14401 would give 16.
    int bufferCount = static_cast<int>((static_cast<size_t>(desiredFrames) + framesPerBuffer - 1) / framesPerBuffer);
    // Large mixer buffers can push the count too low: 14400 frames at 4800 per buffer give 3,
    // which is raised to 4, so the track then holds 19200 frames.
    if (bufferCount < kMinBufferCount) {
        AO_LOG(ANDROID_LOG_INFO, "[%s] AudioOutput::open bufferCount (%d) increased to %d", bufferCount,
               kMinBufferCount);
        bufferCount = kMinBufferCount;
    }
    const size_t frameCount = static_cast<size_t>(bufferCount) * framesPerBuffer;
    AO_LOG(ANDROID_LOG_INFO, "[%s] AudioOutput::open frameCount %zu, bufferCount %d, framesPerBuffer %zu", frameCount,
           bufferCount, framesPerBuffer);
    if (channelCount == 0) {
        AO_LOG(ANDROID_LOG_ERROR, "[%s] AudioOutput::open error, cant derive mask for %d audio channels",
               channelCount);
        return kNoInit;
    }
    const audio_channel_mask_t mask = audio_channel_out_mask_from_count(static_cast<uint32_t>(channelCount));
    android::sp<android::AudioTrack> track = new android::AudioTrack(
        AUDIO_STREAM_MUSIC, sampleRate, static_cast<audio_format_t>(format), mask, frameCount,
        static_cast<audio_output_flags_t>(flags), nullptr, 0, static_cast<audio_session_t>(audioSessionId));
    if (track->initCheck() != android::OK) {
        AO_LOG(ANDROID_LOG_ERROR, "[%s] AudioOutput::open unable to create audio track");
        return kNoInit;
    }
    track->setVolume(1.0f, 1.0f);
    mSampleRate = sampleRate;
    mMsecsPerFrame = 1000.0f / static_cast<float>(sampleRate);
    mFrameSize = track->frameSize();
    mTrack = track;
    return 0;
}

int AudioOutput::start() {
    if (mTrack == nullptr)
        return kNoInit;
    AO_LOG(ANDROID_LOG_INFO, "[%s] start");
    return mTrack->start();
}

ssize_t AudioOutput::write(const void* data, size_t size, bool blocking) {
    if (mTrack == nullptr)
        return kNoInit;
    return mTrack->write(data, size, blocking);
}

void AudioOutput::stop() {
    if (mTrack == nullptr)
        return;
    AO_LOG(ANDROID_LOG_INFO, "[%s] stop");
    mTrack->stop();
}

void AudioOutput::flush() {
    if (mTrack == nullptr)
        return;
    AO_LOG(ANDROID_LOG_INFO, "[%s] flush");
    mTrack->flush();
}

void AudioOutput::pause() {
    if (mTrack == nullptr)
        return;
    AO_LOG(ANDROID_LOG_INFO, "[%s] pause");
    mTrack->pauseAndWait(kPauseTimeout);
}

void AudioOutput::close() {
    AO_LOG(ANDROID_LOG_INFO, "[%s] close");
    mTrack.clear();
    AO_LOG(ANDROID_LOG_INFO, "[%s] close out");
}

int AudioOutput::getPosition(uint32_t* frames) const {
    if (mTrack == nullptr)
        return kNoInit;
    return mTrack->getPosition(frames);
}

int64_t AudioOutput::getBufferDurationInUs() const {
    int64_t duration = 0;
    if (mTrack == nullptr || mTrack->getBufferDurationInUs(&duration) != android::OK)
        return 0;
    return duration;
}

int64_t AudioOutput::getPlayedOutDurationUs(int64_t nowUs) {
    if (mTrack == nullptr || mSampleRate == 0)
        return 0;
    uint32_t frames = 0;
    int64_t framesAtUs = nowUs;
    android::AudioTimestamp ts;
    const android::status_t status = mTrack->getTimestamp(ts);
    if (status == android::OK) {
        frames = ts.mPosition;
        framesAtUs = static_cast<int64_t>(ts.mTime.tv_sec) * 1000000 + ts.mTime.tv_nsec / 1000;
        // A stamp older than 100 ms counts as exactly 100 ms old, which limits how far the
        // position is extrapolated below.
        if (framesAtUs < nowUs - kOldestTimestampUs)
            framesAtUs = nowUs - kOldestTimestampUs;
        mLastPlayedFrames = frames;
        AO_LOG(ANDROID_LOG_VERBOSE, "[%s] getTimestamp: OK %u %lld", frames, static_cast<long long>(framesAtUs));
    } else if (status == android::WOULD_BLOCK) {
        // With no timestamp to be had yet, the last known position is paired with nowUs, so
        // nothing is extrapolated; before the first good timestamp this is 0 frames.
        frames = mLastPlayedFrames;
        AO_LOG(ANDROID_LOG_VERBOSE, "[%s] getTimestamp: WOULD_BLOCK %u %lld", frames,
               static_cast<long long>(framesAtUs));
    } else {
        if (mTrack->getPosition(&frames) != android::OK)
            return -1;
        // latency() is in milliseconds, so times 500 is half of it in microseconds: 80 ms puts the
        // position 40000 us after nowUs and takes 40 ms off the result.
        framesAtUs = nowUs + static_cast<int64_t>(mTrack->latency()) * 500;
        AO_LOG(ANDROID_LOG_VERBOSE, "[%s] getPosition: %u %lld", frames, static_cast<long long>(framesAtUs));
    }
    // Position as time, plus the time since it was measured: 48000 frames at 48000 Hz, stamped 5
    // ms ago, give 1,005,000 us. With 0 frames the elapsed time must not count as played audio,
    // hence the reset to zero that follows.
    int64_t duration = static_cast<int64_t>(frames) * 1000000 / mSampleRate + nowUs - framesAtUs;
    if (frames == 0 || duration < 0)
        duration = 0;
    AO_LOG(ANDROID_LOG_VERBOSE, "[%s] getPlayedOutDurationUs(%lld) nowUs(%lld) frames(%u) framesAt(%lld)",
           static_cast<long long>(duration), static_cast<long long>(nowUs), frames,
           static_cast<long long>(framesAtUs));
    return duration;
}

}  // namespace ROVivazevazo
