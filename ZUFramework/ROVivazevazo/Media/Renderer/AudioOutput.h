// A thin owner of the platform's audio output track for the preview renderer: opens it for a wanted amount of
// queued audio, writes without blocking and tells how much of what was written has been played out. Used on
// the audio renderer's thread only.
#pragma once

#include <media/AudioTrack.h>
#include <utils/StrongPointer.h>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace ROVivazevazo {

class AudioOutput {
public:
    static constexpr int kNoInit = -19;

    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // 0, or -19 when the platform's mixer or the track cannot be set up.
    int open(int32_t audioSessionId, uint32_t sampleRate, int channelCount, int32_t format, int desiredFrames,
             int32_t flags);
    int start();
    // Bytes taken, or a negative status (-11: the track is full).
    ssize_t write(const void* data, size_t size, bool blocking);
    void stop();
    void flush();
    void pause();
    void close();
    bool isOpen() const { return mTrack != nullptr; }

    size_t frameSize() const { return mFrameSize; }
    float msecsPerFrame() const { return mMsecsPerFrame; }
    int getPosition(uint32_t* frames) const;
    int64_t getBufferDurationInUs() const;
    // Microseconds of the written audio that have been played out by nowUs.
    int64_t getPlayedOutDurationUs(int64_t nowUs);

private:
    size_t mFrameSize = 0;
    uint32_t mSampleRate = 0;
    float mMsecsPerFrame = 0.0f;
    uint32_t mLastPlayedFrames = 0;
    android::sp<android::AudioTrack> mTrack;
};

}  // namespace ROVivazevazo
