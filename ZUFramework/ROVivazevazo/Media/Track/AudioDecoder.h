// The decoder kind that turns the audio of one item into PCM chunks for the audio processor: exact seeks, the cut at
// the item's end, leading and tail silence and muted slow regions. Threads as in MediaDecoder.h; getOutputBuffer runs
// on the consumer's thread under mLock, and the consumer gives each chunk's codec buffer back by posting its mMeta.
#pragma once

#include <atomic>

#include "ROVivazevazo/Common/TimeUtility.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/PcmContinuity.h"

namespace ROVivazevazo {

class Seeker;

class AudioDecoder : public MediaDecoder {
public:
    // Index of a record whose buffer is no longer the codec's.
    static constexpr size_t kNoCodecIndex = 4294967295u;

    AudioDecoder(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<Source>& source,
                 const std::shared_ptr<InputMediaItem>& item);

    std::shared_ptr<OutputChunk> getOutputBuffer() override;

    // Bytes of a media duration, rounded up to whole frames, at most `size`.
    size_t getSkipByte(int64_t timeUs, size_t size) const;
    int64_t convertSizeToTimeUs(size_t size, SpeedDouble speed) const;

protected:
    void onMessageReceived(const android::sp<android::AMessage>& msg) override;
    android::status_t onConfigure() override;
    android::status_t onSeek() override;
    bool handleAnOutputBuffer(size_t index, size_t offset, size_t size, int64_t timeUs, int32_t flags) override;
    void onFormatChanged(const android::sp<android::AMessage>& format) override;
    bool queueInputBuffer(int32_t index, const android::sp<android::MediaCodecBuffer>& codecBuffer,
                          android::MediaBufferBase* sample) override;
    void releaseBuffers() override;

    // Called with mLock held.
    std::shared_ptr<OutputChunk> createSilentBuffer(int32_t size, int64_t timeUs, bool isEos);
    std::shared_ptr<OutputChunk> createSilentBuffer();
    void checkSilentNeeded(SpeedDouble speed);
    void handleEos(size_t index, int64_t timeUs, android::sp<android::MediaCodecBuffer>& buffer, int32_t flags);
    android::sp<android::MediaCodecBuffer> handleExactSeek(size_t index, int64_t timeUs,
                                                           android::sp<android::MediaCodecBuffer>& buffer,
                                                           SpeedDouble speed, bool& ownedBySeeker, bool isEos);
    std::shared_ptr<MediaCodecBufferInfo> createCodecBufferInfo(size_t index, int64_t timeUs,
                                                                const android::sp<android::MediaCodecBuffer>& buffer,
                                                                int32_t flags, SpeedDouble speed);
    void appendRecord(const std::shared_ptr<MediaCodecBufferInfo>& record);
    // Places a decoded buffer at its content time: silence records for a gap before it go out first, and the part
    // that repeats PCM already given out is cut from its front (timeUs moves with it). False when nothing is left.
    bool keepContinuous(int64_t& timeUs, android::sp<android::MediaCodecBuffer>& buffer);
    // Keeps a copy of the first `size` bytes of the buffer on the item, for the next decoder's seeker.
    void keepPcmOnItem(const android::sp<android::MediaCodecBuffer>& buffer, size_t size, int64_t timeUs);
    void releaseToCodec(size_t index);
    // Gives back the codec buffer a current release message names; false for a stale message or without a codec.
    bool releaseFromMessage(const android::sp<android::AMessage>& msg);

    std::shared_ptr<Seeker> mSeeker;
    // The PCM given out since the start or the last seek, against the codec's output times.
    PcmContinuity mContinuity;
    size_t mLastDecodedBufferSize = 0;
    int64_t mRemainedSilentTimeUs = 0;
    int64_t mShiftTimeUs = 0;
    int64_t mOffsetTimeUs = 0;
    size_t mFrameSize = 0;
    bool mIsSilentNeeded = false;
    int32_t mSampleRate = 44100;
    int32_t mChannelCount = 2;
    // False only while getOutputBuffer has nothing to give: cleared there, set under mLock by every change that can
    // give it something. A polling consumer then finds nothing without taking mLock.
    std::atomic<bool> mOutputMayBeReady{true};
};

}  // namespace ROVivazevazo
