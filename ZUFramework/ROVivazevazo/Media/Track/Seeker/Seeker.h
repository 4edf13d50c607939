// Cuts the decoded PCM after an audio seek so that the first sample handed on is the one at the seek position, and
// restamps the buffer ("timeUs" of its metadata). One seeker per seek, used on the audio decoder's looper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <media/MediaCodecBuffer.h>

#include "ROVivazevazo/Common/TimeUtility.h"

namespace VUVurevoruvo {
class TaskBuffer;
}

namespace ROVivazevazo {

enum SeekerType : int32_t { kTimeBasedSeeker = 0, kPcmBasedSeeker = 1, kSeekerBase = 2 };

class Seeker {
public:
    static std::shared_ptr<Seeker> Create(SeekerType type);
    virtual ~Seeker() = default;

    // The reference PCM kept on the item; false when the seeker cannot work with it.
    virtual bool setPcmBuffer(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& pcm) = 0;
    // The part of `buffer` at or after the seek time (or null while a PCM-based seeker still collects); with
    // `ownedBySeeker` the result is the seeker's own copy, not a codec buffer.
    virtual android::sp<android::MediaCodecBuffer> cut(const android::sp<android::MediaCodecBuffer>& buffer,
                                                       int64_t timeUs, SpeedDouble speed, bool& ownedBySeeker,
                                                       bool force) = 0;

    void setSeekTime(int64_t timeUs) { mSeekTimeUs = timeUs; }
    void setSampleRate(int sampleRate) { mSampleRate = sampleRate; }
    void setFrameSize(size_t frameSize) { mFrameSize = frameSize; }
    SeekerType getSeekerType() const { return mSeekerType; }
    // Bytes of a media duration, rounded up to whole frames, at most maxBytes; 0 below 1 µs.
    size_t getSkipByte(int64_t timeUs, size_t maxBytes) const;

protected:
    explicit Seeker(SeekerType type) : mSeekerType(type) {}

    int64_t mSeekTimeUs = 0;
    int mSampleRate = 44100;
    size_t mFrameSize = 4;
    SeekerType mSeekerType;
};

class TimeBasedSeeker : public Seeker {
public:
    TimeBasedSeeker() : Seeker(kTimeBasedSeeker) {}
    bool setPcmBuffer(const std::shared_ptr<VUVurevoruvo::TaskBuffer>&) override { return false; }
    android::sp<android::MediaCodecBuffer> cut(const android::sp<android::MediaCodecBuffer>& buffer, int64_t timeUs,
                                               SpeedDouble speed, bool& ownedBySeeker, bool force) override;
};

class PcmBasedSeeker : public Seeker {
public:
    static constexpr size_t kPcmDataCompareSize = 32;
    // Collection goes on until a buffer this far past the seek time arrives.
    static constexpr int64_t kCollectPastSeekUs = 50000;

    PcmBasedSeeker() : Seeker(kPcmBasedSeeker) {}
    bool setPcmBuffer(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& pcm) override;
    android::sp<android::MediaCodecBuffer> cut(const android::sp<android::MediaCodecBuffer>& buffer, int64_t timeUs,
                                               SpeedDouble speed, bool& ownedBySeeker, bool force) override;

private:
    void copyBuffer(const android::sp<android::MediaCodecBuffer>& buffer, int64_t timeUs);
    // Byte offset of the reference pattern in the collected PCM, or -1.
    int64_t findPattern() const;

    android::sp<android::MediaCodecBuffer> mCutBuffer;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mPcmBuffer;
};

}  // namespace ROVivazevazo
