// The platform's audio output track, backed by a sink that consumes PCM at the real-time rate of the
// track's sample rate on its own thread, so played positions and timestamps advance as on a device.
// When the property "cutline.audio.capture_dir" names a folder, everything a track plays is also written
// there as a WAV file ("track-<session>-<n>.wav").
//
// Called from the client's thread(s); the sink thread only consumes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <media/AudioTimestamp.h>
#include <system/audio.h>
#include <sys/types.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class IAudioTrackCallback : public virtual RefBase {
protected:
    ~IAudioTrackCallback() override = default;
};

class AudioTrack : public RefBase {
public:
    enum transfer_type {
        TRANSFER_DEFAULT,
        TRANSFER_CALLBACK,
        TRANSFER_OBTAIN,
        TRANSFER_SYNC,
        TRANSFER_SHARED,
    };

    // Callbacks are not supported: the client writes. frameCount 0 takes the output's default.
    AudioTrack(audio_stream_type_t streamType, uint32_t sampleRate, audio_format_t format,
               audio_channel_mask_t channelMask, size_t frameCount = 0,
               audio_output_flags_t flags = AUDIO_OUTPUT_FLAG_NONE, const wp<IAudioTrackCallback>& callback = nullptr,
               int32_t notificationFrames = 0, audio_session_t sessionId = AUDIO_SESSION_ALLOCATE,
               transfer_type transferType = TRANSFER_DEFAULT);

    // NO_INIT for an unusable configuration (rate, format, channels).
    status_t initCheck() const { return mStatus; }

    status_t start();
    // Playing ends once what was written has been played.
    void stop();
    bool stopped() const;
    void pause();
    // Pauses and waits (at most `timeout`) until the sink has stopped consuming.
    bool pauseAndWait(const std::chrono::milliseconds& timeout);
    // Drops what was written and not yet played (not while playing); the position restarts at 0.
    void flush();

    status_t setVolume(float left, float right);
    status_t setVolume(float volume) { return setVolume(volume, volume); }

    // Bytes taken (possibly fewer than `size`), or WOULD_BLOCK when non-blocking and the buffer is full.
    ssize_t write(const void* buffer, size_t size, bool blocking = true);

    // Frames played since the start (or the last flush).
    status_t getPosition(uint32_t* position) const;
    // OK; WOULD_BLOCK before anything was played; INVALID_OPERATION while not playing.
    status_t getTimestamp(AudioTimestamp& timestamp) const;
    // Milliseconds from a write to its playing when the buffer is full.
    uint32_t latency() const;
    status_t getBufferDurationInUs(int64_t* duration) const;

    size_t frameSize() const { return mFrameSize; }
    size_t frameCount() const { return mFrameCount; }
    uint32_t getSampleRate() const { return mSampleRate; }
    uint32_t channelCount() const { return mChannelCount; }
    audio_format_t format() const { return mFormat; }
    audio_session_t getSessionId() const { return mSessionId; }
    audio_stream_type_t streamType() const { return mStreamType; }

    struct Sink;

protected:
    ~AudioTrack() override;

private:
    const audio_stream_type_t mStreamType;
    const uint32_t mSampleRate;
    const audio_format_t mFormat;
    const uint32_t mChannelCount;
    const size_t mFrameSize;
    size_t mFrameCount;
    audio_session_t mSessionId;
    status_t mStatus;
    std::unique_ptr<Sink> mSink;
};

}  // namespace android
