// Keeps the PCM an audio decoder gives out continuous with the decoder's output times, so that every sound stays at
// its time whatever the codec drops: a buffer whose time lies past the end of the PCM given so far is preceded by
// silence for the gap (damaged frames the codec skipped), one whose time lies before that end loses the part that
// repeats it. Times are content times (before speed regions apply); a run starts at its first buffer's time.
// Used on its decoder's looper only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ROVivazevazo {

class PcmContinuity {
public:
    // Differences up to this are the rounding of container times (1 ms ticks) and are left as they are; the PCM
    // then never strays further from its times.
    static constexpr int64_t kToleranceUs = 2000;

    struct Placement {
        size_t silenceBytes = 0;  // zeros to give out before the buffer
        size_t skipBytes = 0;     // bytes at the buffer's front that repeat PCM already given out
    };

    // A change of rate or frame size goes on from the end of the PCM given so far.
    void setFormat(int32_t sampleRate, size_t frameSize);
    // The next buffer starts a new run at its own time.
    void reset() { mStarted = false; }

    // Where a buffer of `size` bytes at timeUs goes; silence reaches no further than untilUs. Without a format
    // the buffer is taken as it comes.
    Placement place(int64_t timeUs, size_t size, int64_t untilUs);

    bool started() const { return mStarted; }
    // Time of the end of the PCM given out in the run (rounded down to a microsecond).
    int64_t endUs() const;
    // Duration of `bytes` of PCM, rounded down to a microsecond.
    int64_t durationUs(size_t bytes) const;

private:
    static constexpr int64_t kUsPerSecond = 1000000;

    int64_t framesAt(int64_t timeUs) const;

    int32_t mSampleRate = 0;
    size_t mFrameSize = 0;
    bool mStarted = false;
    int64_t mStartUs = 0;
    // Frames given out since mStartUs: silence, buffers and their parts.
    int64_t mFrames = 0;
};

}  // namespace ROVivazevazo
