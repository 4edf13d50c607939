/*
 * Places each decoded buffer by counting frames from the start of the run, so rounding does not
 * add up from buffer to buffer. setFormat must come before place, which compares a buffer's time
 * with that count and returns the silence or skip for the caller to apply.
 */
#include "ROVivazevazo/Media/Track/PcmContinuity.h"

#include <algorithm>

namespace ROVivazevazo {

void PcmContinuity::setFormat(int32_t sampleRate, size_t frameSize) {
    if (sampleRate == mSampleRate && frameSize == mFrameSize) return;
    if (mStarted) {
        // Frames counted at the old rate would give a wrong time at the new one, so the run
        // restarts at its present end.
        mStartUs = endUs();
        mFrames = 0;
    }
    mSampleRate = sampleRate;
    mFrameSize = frameSize;
}

int64_t PcmContinuity::framesAt(int64_t timeUs) const {
    // Nearest frame: times in microseconds fall between frames.
    const __int128 scaled = static_cast<__int128>(timeUs - mStartUs) * mSampleRate;
    const __int128 half = kUsPerSecond / 2;
    return static_cast<int64_t>(scaled >= 0 ? (scaled + half) / kUsPerSecond : -((-scaled + half) / kUsPerSecond));
}

int64_t PcmContinuity::endUs() const {
    if (mSampleRate <= 0) return mStartUs;
    return mStartUs + static_cast<int64_t>(static_cast<__int128>(mFrames) * kUsPerSecond / mSampleRate);
}

int64_t PcmContinuity::durationUs(size_t bytes) const {
    if (mSampleRate <= 0 || mFrameSize == 0) return 0;
    const int64_t frames = static_cast<int64_t>(bytes / mFrameSize);
    return static_cast<int64_t>(static_cast<__int128>(frames) * kUsPerSecond / mSampleRate);
}

PcmContinuity::Placement PcmContinuity::place(int64_t timeUs, size_t size, int64_t untilUs) {
    Placement placement;
    if (mSampleRate <= 0 || mFrameSize == 0) return placement;
    const int64_t frames = static_cast<int64_t>(size / mFrameSize);
    if (!mStarted) {
        mStarted = true;
        mStartUs = timeUs;
        mFrames = frames;
        return placement;
    }
    const int64_t toleranceFrames = kToleranceUs * mSampleRate / kUsPerSecond;
    // At 48000 Hz the tolerance is 96 frames. After 1024 frames from time 0, a buffer at 30000 µs
    // (frame 1440) is 416 late and gets that much silence; one at 10000 µs (frame 480) loses its
    // first 544 frames.
    const int64_t late = framesAt(timeUs) - mFrames;
    if (late > toleranceFrames) {
        const int64_t room = std::max<int64_t>(framesAt(untilUs) - mFrames, 0);
        const int64_t silence = std::min(late, room);
        placement.silenceBytes = static_cast<size_t>(silence) * mFrameSize;
        mFrames += silence;
    } else if (late < -toleranceFrames) {
        const int64_t skip = std::min(-late, frames);
        placement.skipBytes = static_cast<size_t>(skip) * mFrameSize;
        mFrames -= skip;
    }
    mFrames += frames;
    return placement;
}

}  // namespace ROVivazevazo
