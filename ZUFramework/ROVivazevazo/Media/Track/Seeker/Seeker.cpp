// Trims decoded audio after a seek in one of two ways. The time-based seeker shortens each codec
// buffer in place, from its timestamp alone. The PCM-based one gathers buffers into its own copy,
// looks there for a stored byte pattern that marks the cut, and falls back to timestamps when it
// is not found. The seek time, sample rate and frame size must be set before cut, because both
// ways compute from them.
#define LOG_TAG "Seeker"
#include "ROVivazevazo/Media/Track/Seeker/Seeker.h"

#include <cstring>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ADebug.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "VUVurevoruvo/TaskBuffer.h"

using android::ABuffer;
using android::MediaCodecBuffer;
using android::sp;

namespace ROVivazevazo {

namespace {

constexpr int64_t kUsPerSecond = 1000000;

int64_t bufferTime(const sp<MediaCodecBuffer>& b, int64_t fallback) {
    int64_t t = fallback;
    b->meta()->findInt64("timeUs", &t);
    return t;
}

// Drops the first `skip` bytes of the buffer's range and stamps it with `timeUs`.
void skipFront(const sp<MediaCodecBuffer>& b, size_t skip, int64_t timeUs) {
    // The skip must not exceed the buffer's size or the subtraction wraps; callers get it from
    // getSkipByte with that size as the limit.
    b->meta()->setInt64("timeUs", timeUs);
    b->setRange(b->offset() + skip, b->size() - skip);
}

}  // namespace

std::shared_ptr<Seeker> Seeker::Create(SeekerType type) {
    switch (type) {
        case kTimeBasedSeeker: return std::make_shared<TimeBasedSeeker>();
        case kPcmBasedSeeker: return std::make_shared<PcmBasedSeeker>();
        default:
            // kSeekerBase and unknown values end here, and TRESPASS aborts the process.
            MM_LOGE_AS("Create", "[%s] %s wrong type %d", static_cast<int>(type));
            TRESPASS();
            return nullptr;
    }
}

size_t Seeker::getSkipByte(int64_t timeUs, size_t maxBytes) const {
    return TimeUtility::pcmBytesOfUs(mSampleRate, mFrameSize, timeUs, maxBytes);
}

// Works on the codec's own buffer and ignores the force flag, since it never holds data back.
sp<MediaCodecBuffer> TimeBasedSeeker::cut(const sp<MediaCodecBuffer>& buffer, int64_t timeUs, SpeedDouble speed,
                                         bool& ownedBySeeker, bool /*force*/) {
    ownedBySeeker = false;
    if (buffer == nullptr) return buffer;
    if (timeUs < mSeekTimeUs) {
        MM_LOGD("[%s] %s");
        // The gap is in played time, so multiplying by the speed gives media time. A gap of 10000
        // µs at speed 2 is 20000 µs of media: 882 frames at 44100 Hz, or 3528 bytes with 4-byte
        // frames. A buffer wholly before the seek ends up empty.
        const size_t skip = getSkipByte(truncToUs(static_cast<SpeedDouble>(mSeekTimeUs - timeUs) * speed), buffer->size());
        skipFront(buffer, skip, mSeekTimeUs);
    } else {
        buffer->meta()->setInt64("timeUs", timeUs);
    }
    return buffer;
}

bool PcmBasedSeeker::setPcmBuffer(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& pcm) {
    if (!pcm) return false;
    // The pattern is the 32 bytes just after the buffer's range, so they must fit in its capacity:
    // a range ending at 4096 needs at least 4128. The 64-bit sum cannot wrap. A refused buffer
    // leaves the previous one in place.
    const uint64_t end = static_cast<uint64_t>(pcm->offset()) + pcm->rangeLength();
    if (pcm->data() != nullptr && end + kPcmDataCompareSize <= pcm->capacity()) {
        mPcmBuffer = pcm;
        return true;
    }
    MM_LOGE("[%s] %s pcmBuffer capacity %u, size %u is smaller than kPcmDataCompareSize %zu", pcm->capacity(),
            pcm->rangeLength(), kPcmDataCompareSize);
    return false;
}

void PcmBasedSeeker::copyBuffer(const sp<MediaCodecBuffer>& buffer, int64_t timeUs) {
    const size_t add = buffer->size();
    if (mCutBuffer == nullptr) {
        // An empty first buffer still gets one byte of storage, with a range of 0.
        sp<MediaCodecBuffer> b = new MediaCodecBuffer(nullptr, new ABuffer(add == 0 ? 1 : add));
        if (add > 0) memcpy(b->base(), buffer->data(), add);
        b->setRange(0, add);
        b->meta()->setInt64("timeUs", timeUs);
        mCutBuffer = b;
        return;
    }
    const size_t have = mCutBuffer->size();
    if (have == 0 && add == 0) return;
    sp<MediaCodecBuffer> b = new MediaCodecBuffer(nullptr, new ABuffer(have + add));
    if (have > 0) memcpy(b->base(), mCutBuffer->data(), have);
    if (add > 0) memcpy(b->base() + have, buffer->data(), add);
    b->setRange(0, have + add);
    // The joined buffer keeps the time of the first piece, which the cut counts from.
    b->meta()->setInt64("timeUs", bufferTime(mCutBuffer, timeUs));
    mCutBuffer = b;
}

int64_t PcmBasedSeeker::findPattern() const {
    const size_t size = mCutBuffer->size();
    // The size test also keeps the unsigned subtraction in the loop from wrapping.
    if (!mPcmBuffer || size < kPcmDataCompareSize || mFrameSize == 0) return -1;
    const uint8_t* pattern = mPcmBuffer->data() + mPcmBuffer->offset() + mPcmBuffer->rangeLength();
    const uint8_t* data = mCutBuffer->data();
    // Steps by whole frames, so a match keeps the channels aligned.
    for (size_t k = 0; k < size - kPcmDataCompareSize; k += mFrameSize) {
        if (memcmp(data + k, pattern, kPcmDataCompareSize) == 0) return static_cast<int64_t>(k);
    }
    return -1;
}

sp<MediaCodecBuffer> PcmBasedSeeker::cut(const sp<MediaCodecBuffer>& buffer, int64_t timeUs, SpeedDouble speed,
                                        bool& ownedBySeeker, bool force) {
    if (buffer != nullptr) {
        copyBuffer(buffer, timeUs);
        // Its bytes now live in mCutBuffer; emptying the range keeps them from being used twice.
        buffer->setRange(0, 0);
    }
    if (mCutBuffer == nullptr) return nullptr;
    // With a seek time of 1000000, a buffer at 1049999 is only collected and one at 1050000
    // triggers the cut. The force flag cuts at once with what has been gathered.
    if (!force && mSeekTimeUs + kCollectPastSeekUs > timeUs) return nullptr;
    MM_LOGD("[%s] %s");
    const int64_t startTimeUs = bufferTime(mCutBuffer, timeUs);
    ownedBySeeker = true;
    const int64_t k = findPattern();
    if (k >= 0) {
        const int64_t frames = k / static_cast<int64_t>(mFrameSize);
        // A match at byte 17640 with 4-byte frames is frame 4410, or 100000 µs at 44100 Hz; at
        // speed 2 the start time moves by 50000. The sample rate must not be 0.
        const int64_t skipUs = truncToUs(static_cast<SpeedDouble>(frames * kUsPerSecond / mSampleRate) / speed);
        mCutBuffer->setRange(static_cast<size_t>(k), mCutBuffer->size() - static_cast<size_t>(k));
        mCutBuffer->meta()->setInt64("timeUs", startTimeUs + skipUs);
        return mCutBuffer;
    }
    MM_LOGI("[%s] %s working with timestamp based");
    if (mSeekTimeUs > startTimeUs) {
        const size_t skip =
            getSkipByte(truncToUs(static_cast<SpeedDouble>(mSeekTimeUs - startTimeUs) * speed), mCutBuffer->size());
        skipFront(mCutBuffer, skip, mSeekTimeUs);
    } else {
        mCutBuffer->meta()->setInt64("timeUs", startTimeUs);
    }
    return mCutBuffer;
}

}  // namespace ROVivazevazo
