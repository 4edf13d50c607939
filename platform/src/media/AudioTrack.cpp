// Stands in for the platform's audio output: each track plays into a sink thread that consumes PCM at
// the real-time rate of the track (nothing reaches a sound device), optionally writing it to a WAV file.
#include <media/AudioSystem.h>
#include <media/AudioTrack.h>

// Moves PCM from caller threads to one sink thread per track through a byte ring that both sides
// use under the same lock. write() fills the ring; the sink loop drains it by elapsed time,
// advances the played-frame count that getPosition() and getTimestamp() report, and optionally
// hands a copy to the WAV writer. Control calls such as start(), stop() and pause() just change
// the state and signal the shared condition variable, and the thread reacts on its next pass. A
// track whose parameters were rejected has no sink, so mStatus has to be checked before the sink
// is touched.
#define LOG_TAG "AudioTrack"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cutils/properties.h>
#include <log/log.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <utils/Timers.h>
#include <vector>

namespace android {

namespace {

constexpr uint32_t kOutputSampleRateHz = 48000;
constexpr size_t kOutputFrameCount = 960;  // 20 ms at 48 kHz
constexpr uint32_t kOutputLatencyMs = 20;
// Applied when the caller passes a frame count of 0: 960 * 4 = 3840 frames, which last 80 ms at 48
// kHz.
constexpr size_t kDefaultBuffersPerTrack = 4;
constexpr uint32_t kMaxSampleRateHz = 192000;
constexpr uint32_t kMaxChannels = 8;
constexpr auto kSinkPeriod = std::chrono::milliseconds(5);
constexpr int64_t kNsPerSecond = 1000000000;
constexpr const char* kCaptureDirProperty = "cutline.audio.capture_dir";

std::atomic<int32_t> gNextUniqueId{1};
// Shared by the tracks of the process, so that two tracks with the same session id still get
// different capture file names.
std::atomic<int32_t> gNextCaptureIndex{0};

// Appends the low bytes of v, least significant first, as WAV headers need: putLe(&h, 16, 4) adds
// 16, 0, 0, 0.
void putLe(std::vector<uint8_t>* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A WAV file of everything played; sizes are written when it closes.
class WavCapture {
public:
    WavCapture(const std::string& path, uint32_t rate, uint32_t channels, audio_format_t format)
        : mFile(fopen(path.c_str(), "wb")) {
        // A file that can't be opened leaves mFile null; write() and the destructor then do
        // nothing, so playback goes on without a capture.
        if (!mFile) {
            ALOGW("cannot write %s", path.c_str());
            return;
        }
        const uint32_t bytes = audio_bytes_per_sample(format);
        std::vector<uint8_t> h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        putLe(&h, 16, 4);
        // In the WAV format tag 3 means IEEE float samples and 1 means integer PCM.
        putLe(&h, format == AUDIO_FORMAT_PCM_FLOAT ? 3 : 1, 2);
        putLe(&h, channels, 2);
        putLe(&h, rate, 4);
        putLe(&h, rate * channels * bytes, 4);
        putLe(&h, channels * bytes, 2);
        putLe(&h, bytes * 8, 2);
        // The header is now 44 bytes long, with the two zeroed size fields at offsets 4 and 40,
        // which the destructor fills in.
        h.insert(h.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0});
        fwrite(h.data(), 1, h.size(), mFile);
    }
    ~WavCapture() {
        if (!mFile) return;
        std::vector<uint8_t> v;
        // The RIFF size leaves out its own first 8 bytes, so it is the data size plus 44 - 8 = 36:
        // 3840 bytes of samples give 3876.
        putLe(&v, static_cast<uint32_t>(mBytes + 36), 4);
        fseek(mFile, 4, SEEK_SET);
        fwrite(v.data(), 1, 4, mFile);
        v.clear();
        putLe(&v, static_cast<uint32_t>(mBytes), 4);
        fseek(mFile, 40, SEEK_SET);
        fwrite(v.data(), 1, 4, mFile);
        fclose(mFile);
    }
    void write(const uint8_t* data, size_t size) {
        // Counts what fwrite reports as written, not what was asked for, so a short write is not
        // counted in the header sizes.
        if (mFile && size) mBytes += fwrite(data, 1, size, mFile);
    }

private:
    FILE* mFile;
    size_t mBytes = 0;
};

}  // namespace

// ---- AudioSystem ----

audio_unique_id_t AudioSystem::newAudioUniqueId(audio_unique_id_use_t use) {
    // The use is kept in the low bits, as the platform does.
    return (gNextUniqueId.fetch_add(1) << 3) | (static_cast<int32_t>(use) & 7);
}

void AudioSystem::acquireAudioSessionId(audio_session_t, pid_t, uid_t) {}
void AudioSystem::releaseAudioSessionId(audio_session_t, pid_t) {}

status_t AudioSystem::getOutputFrameCount(size_t* frameCount, audio_stream_type_t) {
    if (!frameCount) return BAD_VALUE;
    *frameCount = kOutputFrameCount;
    return OK;
}

status_t AudioSystem::getOutputSamplingRate(uint32_t* samplingRate, audio_stream_type_t) {
    if (!samplingRate) return BAD_VALUE;
    *samplingRate = kOutputSampleRateHz;
    return OK;
}

status_t AudioSystem::getOutputLatency(uint32_t* latencyMs, audio_stream_type_t) {
    if (!latencyMs) return BAD_VALUE;
    *latencyMs = kOutputLatencyMs;
    return OK;
}

// ---- the sink ----

struct AudioTrack::Sink {
    // kStopping still plays what is queued and turns into kStopped once the ring is empty; kPaused
    // keeps the queued data for a later start().
    enum State { kStopped, kPlaying, kStopping, kPaused };

    Sink(size_t bytes, size_t frameSize, uint32_t rate, uint32_t channels, audio_format_t format)
        : ring(bytes), frameSize(frameSize), rate(rate), channels(channels), format(format) {}

    std::mutex lock;
    // One condition variable serves the sink thread, blocked writers and pauseAndWait(), so
    // signals use notify_all and waiters recheck their own condition after waking.
    std::condition_variable changed;
    std::vector<uint8_t> ring;
    const size_t frameSize;
    const uint32_t rate;
    const uint32_t channels;
    const audio_format_t format;
    float gain[2] = {1.0f, 1.0f};  // left, right; guarded by lock
    size_t readPos = 0;
    // The write position is not stored; it is (readPos + filled) % ring.size(). The explicit count
    // also tells a full ring from an empty one.
    size_t filled = 0;  // bytes
    State state = kStopped;
    // Set by the sink thread when it has seen a non-playing state, so it trails state;
    // pauseAndWait() relies on that delay.
    bool idle = true;
    bool quit = false;
    // Counts frames really taken from the ring, not silence during an underrun. Only flush() sets
    // it back to zero; stop() and start() leave it alone.
    uint64_t playedFrames = 0;
    nsecs_t lastPlayedNs = 0;
    std::unique_ptr<WavCapture> capture;
    std::thread thread;

    // The sink thread: takes, every period, as many frames as real time has advanced.
    void run() {
        pthread_setname_np(pthread_self(), "AudioSink");
        std::vector<uint8_t> played;
        // The clock starts when this thread first sees the sink playing, never earlier: a thread that is
        // slow to take the lock after start() must not play the time it waited.
        bool ticking = false;
        nsecs_t lastTick = 0;
        int64_t carry = 0;  // frame fractions, in 1/kNsPerSecond of a frame
        std::unique_lock<std::mutex> l(lock);
        while (!quit) {
            if (state != kPlaying && state != kStopping) {
                idle = true;
                ticking = false;
                changed.notify_all();
                // The lock is held from the state check until the wait begins, so a start() or a
                // quit can't slip in between and be missed.
                changed.wait(l);
                continue;
            }
            idle = false;
            const nsecs_t now = systemTime(SYSTEM_TIME_MONOTONIC);
            if (!ticking) {
                ticking = true;
                lastTick = now;
                carry = 0;
            }
            // Works in frames times nanoseconds to avoid rounding drift. At 44100 Hz, 5 ms gives
            // 220,500,000,000: 220 frames are due and 500,000,000 is carried, so the next 5 ms
            // yields 221.
            const int64_t budget = (now - lastTick) * static_cast<int64_t>(rate) + carry;
            lastTick = now;
            const size_t due = static_cast<size_t>(budget / kNsPerSecond);
            carry = budget % kNsPerSecond;
            // On an underrun the frames that were due but not queued are dropped rather than owed,
            // so data arriving late is not played in a burst to catch up.
            const size_t frames = std::min(due, filled / frameSize);
            played.clear();
            for (size_t left = frames * frameSize; left > 0;) {
                // Stops at the end of the ring; when the data wraps, a second pass takes the rest
                // from the start.
                const size_t chunk = std::min(left, ring.size() - readPos);
                if (capture) played.insert(played.end(), ring.data() + readPos, ring.data() + readPos + chunk);
                readPos = (readPos + chunk) % ring.size();
                filled -= chunk;
                left -= chunk;
            }
            if (frames > 0) {
                playedFrames += frames;
                lastPlayedNs = now;
            }
            if (state == kStopping && filled == 0) state = kStopped;
            // Wakes writers waiting for the space just freed.
            changed.notify_all();
            if (capture && !played.empty()) {
                // The file is written by this thread only; the writers are not held up meanwhile.
                const float left = gain[0], right = gain[1];
                // The samples were copied out under the lock, so a flush() or new write() can't
                // alter them here. State may change meanwhile, and idle stays false until the loop
                // comes round again.
                l.unlock();
                applyGain(&played, left, right);
                capture->write(played.data(), played.size());
                l.lock();
            }
            // The period is only an upper limit on the wait. Waking early does not speed up
            // playback, since the budget comes from elapsed time; a signal missed while the lock
            // was released is noticed after at most about one period.
            changed.wait_for(l, kSinkPeriod);
        }
    }

    // Even channels take the left gain, odd ones the right; 16-bit and float PCM only.
    void applyGain(std::vector<uint8_t>* pcm, float left, float right) const {
        // Works on the copy meant for the capture file, so the volume has no effect on timing or
        // positions. Unity gain leaves the samples bit for bit as they were.
        if (left == 1.0f && right == 1.0f) return;
        const size_t samples = pcm->size() / audio_bytes_per_sample(format);
        if (format == AUDIO_FORMAT_PCM_16_BIT) {
            auto* p = reinterpret_cast<int16_t*>(pcm->data());
            for (size_t i = 0; i < samples; ++i) {
                const float v = p[i] * ((i % channels) % 2 ? right : left);
                p[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
            }
        } else if (format == AUDIO_FORMAT_PCM_FLOAT) {
            auto* p = reinterpret_cast<float*>(pcm->data());
            for (size_t i = 0; i < samples; ++i) p[i] *= (i % channels) % 2 ? right : left;
        }
    }
};

AudioTrack::AudioTrack(audio_stream_type_t streamType, uint32_t sampleRate, audio_format_t format,
                       audio_channel_mask_t channelMask, size_t frameCount, audio_output_flags_t,
                       const wp<IAudioTrackCallback>&, int32_t, audio_session_t sessionId, transfer_type)
    : mStreamType(streamType), mSampleRate(sampleRate), mFormat(format),
      mChannelCount(audio_channel_count_from_out_mask(channelMask)),
      mFrameSize(static_cast<size_t>(audio_bytes_per_sample(format)) * audio_channel_count_from_out_mask(channelMask)),
      mFrameCount(frameCount ? frameCount : kOutputFrameCount * kDefaultBuffersPerTrack), mSessionId(sessionId),
      mStatus(OK) {
    // mFrameSize is a product, so it is zero if either the sample size or the channel count is.
    // Rejecting that and a zero rate here protects the later divisions by both and keeps the ring
    // from being empty.
    if (sampleRate == 0 || sampleRate > kMaxSampleRateHz || mFrameSize == 0 || mChannelCount > kMaxChannels) {
        mStatus = NO_INIT;
        return;
    }
    if (mSessionId == AUDIO_SESSION_ALLOCATE) mSessionId = AudioSystem::newAudioUniqueId(AUDIO_UNIQUE_ID_USE_SESSION);
    mSink = std::make_unique<Sink>(mFrameCount * mFrameSize, mFrameSize, mSampleRate, mChannelCount, mFormat);
    char dir[PROPERTY_VALUE_MAX];
    if (property_get(kCaptureDirProperty, dir, "") > 0) {
        const std::string path = std::string(dir) + "/track-" + std::to_string(mSessionId) + "-" +
                                 std::to_string(gNextCaptureIndex.fetch_add(1)) + ".wav";
        mSink->capture = std::make_unique<WavCapture>(path, mSampleRate, mChannelCount, mFormat);
    }
    // Started last, because the thread reads the capture pointer and expects the sink to be
    // complete. It borrows a raw pointer, which stays valid because the destructor joins before
    // mSink is released.
    mSink->thread = std::thread([s = mSink.get()] { s->run(); });
}

AudioTrack::~AudioTrack() {
    if (!mSink) return;
    {
        std::lock_guard<std::mutex> l(mSink->lock);
        // Quitting does not drain the ring: frames still queued are discarded. Call stop() and let
        // the data play out first if the tail matters.
        mSink->quit = true;
        mSink->changed.notify_all();
    }
    mSink->thread.join();
}

status_t AudioTrack::start() {
    if (mStatus != OK) return mStatus;
    std::lock_guard<std::mutex> l(mSink->lock);
    // Continues with whatever the ring holds, so it resumes a paused track and also cancels a stop
    // that is still draining.
    mSink->state = Sink::kPlaying;
    mSink->changed.notify_all();
    return OK;
}

void AudioTrack::stop() {
    if (mStatus != OK) return;
    std::lock_guard<std::mutex> l(mSink->lock);
    if (mSink->state == Sink::kPlaying) {
        // With data queued the sink thread completes the stop later; an empty ring can go straight
        // to kStopped.
        mSink->state = mSink->filled > 0 ? Sink::kStopping : Sink::kStopped;
    } else if (mSink->state == Sink::kPaused) {
        mSink->state = Sink::kStopped;
    }
    mSink->changed.notify_all();
}

bool AudioTrack::stopped() const {
    if (mStatus != OK) return true;
    std::lock_guard<std::mutex> l(mSink->lock);
    // A draining track already counts as stopped, so true does not mean that the last frame has
    // been played.
    return mSink->state == Sink::kStopped || mSink->state == Sink::kStopping;
}

void AudioTrack::pause() {
    if (mStatus != OK) return;
    std::lock_guard<std::mutex> l(mSink->lock);
    if (mSink->state == Sink::kPlaying || mSink->state == Sink::kStopping) mSink->state = Sink::kPaused;
    mSink->changed.notify_all();
}

bool AudioTrack::pauseAndWait(const std::chrono::milliseconds& timeout) {
    pause();
    if (mStatus != OK) return false;
    std::unique_lock<std::mutex> l(mSink->lock);
    // Waits for the sink thread to confirm it has left the playing path, including a capture write
    // in progress. Returns false if that takes longer than the timeout.
    return mSink->changed.wait_for(l, timeout, [this] { return mSink->idle; });
}

void AudioTrack::flush() {
    if (mStatus != OK) return;
    std::lock_guard<std::mutex> l(mSink->lock);
    // Has no effect while playing; pause or stop first. A paused track stays paused, while a
    // draining one becomes stopped as nothing is left to play.
    if (mSink->state == Sink::kPlaying) return;
    mSink->filled = 0;
    mSink->readPos = 0;
    mSink->playedFrames = 0;
    mSink->lastPlayedNs = 0;
    if (mSink->state == Sink::kStopping) mSink->state = Sink::kStopped;
    mSink->changed.notify_all();
}

status_t AudioTrack::setVolume(float left, float right) {
    // Written as negated range checks so that NaN, which fails every comparison, is rejected too.
    if (!(left >= 0.0f && left <= 1.0f) || !(right >= 0.0f && right <= 1.0f)) return BAD_VALUE;
    if (mStatus != OK) return mStatus;
    std::lock_guard<std::mutex> l(mSink->lock);
    mSink->gain[0] = left;
    mSink->gain[1] = right;
    return OK;
}

ssize_t AudioTrack::write(const void* buffer, size_t size, bool blocking) {
    if (mStatus != OK) return mStatus;
    if (!buffer && size) return BAD_VALUE;
    Sink& s = *mSink;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Only whole frames are queued: with 4-byte frames a 10-byte request becomes 8. A request
    // smaller than one frame becomes 0 and returns 0, not WOULD_BLOCK.
    size -= size % mFrameSize;
    size_t written = 0;
    std::unique_lock<std::mutex> l(s.lock);
    while (written < size) {
        const size_t space = (s.ring.size() - s.filled) / mFrameSize * mFrameSize;
        if (space == 0) {
            // A non-blocking call returns the part that fitted, or WOULD_BLOCK below if nothing
            // did. A blocking one waits for the sink to free space, which it does only while
            // playing or draining.
            if (!blocking) break;
            s.changed.wait(l);
            if (s.quit) break;
            continue;
        }
        size_t take = std::min(space, size - written);
        while (take > 0) {
            const size_t writePos = (s.readPos + s.filled) % s.ring.size();
            // Splits the copy at the end of the ring. With a 16-byte ring, readPos 12 and nothing
            // queued, 8 bytes go in as 4 at offset 12 and 4 at offset 0.
            const size_t chunk = std::min(take, s.ring.size() - writePos);
            memcpy(s.ring.data() + writePos, bytes + written, chunk);
            s.filled += chunk;
            written += chunk;
            take -= chunk;
        }
    }
    if (written == 0 && size > 0) return WOULD_BLOCK;
    return static_cast<ssize_t>(written);
}

status_t AudioTrack::getPosition(uint32_t* position) const {
    if (!position) return BAD_VALUE;
    if (mStatus != OK) return mStatus;
    std::lock_guard<std::mutex> l(mSink->lock);
    *position = static_cast<uint32_t>(mSink->playedFrames);
    return OK;
}

status_t AudioTrack::getTimestamp(AudioTimestamp& timestamp) const {
    if (mStatus != OK) return mStatus;
    std::lock_guard<std::mutex> l(mSink->lock);
    if (mSink->state != Sink::kPlaying && mSink->state != Sink::kStopping) return INVALID_OPERATION;
    // Until a first frame has been played there is no time to pair with a position.
    if (mSink->playedFrames == 0) return WOULD_BLOCK;
    // Position and time are read under one lock and were set together by the sink thread, so they
    // describe the same moment; during an underrun both stand still.
    timestamp.mPosition = static_cast<uint32_t>(mSink->playedFrames);
    timestamp.mTime.tv_sec = static_cast<time_t>(mSink->lastPlayedNs / kNsPerSecond);
    timestamp.mTime.tv_nsec = static_cast<long>(mSink->lastPlayedNs % kNsPerSecond);
    return OK;
}

uint32_t AudioTrack::latency() const {
    if (mStatus != OK || mSampleRate == 0) return kOutputLatencyMs;
    // Adds the time a full ring takes to play: 3840 frames at 48 kHz give 20 + 80 = 100 ms. It
    // depends on capacity, not on how much is queued now.
    return kOutputLatencyMs + static_cast<uint32_t>(mFrameCount * 1000 / mSampleRate);
}

status_t AudioTrack::getBufferDurationInUs(int64_t* duration) const {
    if (!duration) return BAD_VALUE;
    if (mStatus != OK) return mStatus;
    *duration = static_cast<int64_t>(mFrameCount) * 1000000 / mSampleRate;
    return OK;
}

}  // namespace android
