// The platform media framework's track read options: a one-shot seek request.
#pragma once

#include <cstdint>

namespace android {

// Carries a seek time, its mode and a non-blocking wish from a caller to whoever reads the
// samples. A bit in mOptions, not the time, says whether a seek is wanted, so time 0 is a valid
// target. Reading the request leaves it set, so an object used again asks for the same seek until
// clearSeekTo() or reset().
class MediaTrack {
public:
    class ReadOptions {
    public:
        enum SeekMode : int32_t {
            SEEK_PREVIOUS_SYNC = 0,
            SEEK_NEXT_SYNC = 1,
            SEEK_CLOSEST_SYNC = 2,
            SEEK_CLOSEST = 3,
            SEEK_FRAME_INDEX = 4,
        };

        ReadOptions() { reset(); }
        void reset() {
            mOptions = 0;
            mSeekTimeUs = 0;
            mSeekMode = SEEK_CLOSEST_SYNC;
            mNonBlocking = false;
        }
        void setSeekTo(int64_t timeUs, SeekMode mode = SEEK_CLOSEST_SYNC) {
            mOptions |= kSeekTo_Option;
            mSeekTimeUs = timeUs;
            mSeekMode = mode;
        }
        // Seek flag off, time 0, mode closest sync.
        void clearSeekTo() {
            // Only the seek bit goes; the non-blocking wish survives, unlike in reset().
            mOptions &= ~kSeekTo_Option;
            mSeekTimeUs = 0;
            mSeekMode = SEEK_CLOSEST_SYNC;
        }
        bool getSeekTo(int64_t* timeUs, SeekMode* mode) const {
            *timeUs = mSeekTimeUs;
            *mode = mSeekMode;
            // Both outputs are already written here, so only this result tells setSeekTo(0) from
            // no request.
            return (mOptions & kSeekTo_Option) != 0;
        }
        void setNonBlocking() { mNonBlocking = true; }
        void clearNonBlocking() { mNonBlocking = false; }
        bool getNonBlocking() const { return mNonBlocking; }

    private:
        enum { kSeekTo_Option = 1 };
        uint32_t mOptions;
        int64_t mSeekTimeUs;
        SeekMode mSeekMode;
        bool mNonBlocking;
    };
};

}  // namespace android
