// A thread-safe queue of one track's compressed access units, discontinuity markers and its end status.
// The frame source's looper fills it; the generators' threads take from it. Any number of producers and
// consumers may use it; one mutex guards it.
#pragma once

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <mpeg2ts/ATSParser.h>

#include <condition_variable>
#include <list>
#include <mutex>

namespace android {

struct AnotherPacketSource : public MediaSource {
    explicit AnotherPacketSource(const sp<MetaData>& meta);

    void setFormat(const sp<MetaData>& meta);

    status_t start(MetaData* params = nullptr) override;
    status_t stop() override;
    sp<MetaData> getFormat() override;
    // Blocks until a unit, a marker or the end; the caller releases the media buffer.
    status_t read(MediaBufferBase** buffer, const ReadOptions* options = nullptr) override;

    void clear();

    // True with finalResult 0 while anything is queued; otherwise false with the end status.
    bool hasBufferAvailable(status_t* finalResult);
    bool hasDataBufferAvailable(status_t* finalResult);
    size_t getAvailableBufferCount(status_t* finalResult);

    int64_t getBufferedDurationUs(status_t* finalResult);
    int64_t getEstimatedBufferDurationUs();
    int32_t getBufferedMiliSec(status_t* finalResult);

    status_t nextBufferTime(int64_t* timeUs);

    void queueAccessUnit(const sp<ABuffer>& buffer);
    void queueDiscontinuity(ATSParser::DiscontinuityType type, const sp<AMessage>& extra, bool discard);
    void signalEOS(status_t result);

    // Blocks until a unit, a marker (-1013) or the end status.
    status_t dequeueAccessUnit(sp<ABuffer>* buffer);
    // Puts the unit back at the head; wakes nobody.
    void requeueAccessUnit(const sp<ABuffer>& buffer);

    bool isFinished(int64_t durationUs) const;

    void enable(bool enable);

    sp<AMessage> getLatestEnqueuedMeta();
    sp<AMessage> getLatestDequeuedMeta();
    sp<AMessage> getMetaAfterLastDequeued(int64_t delayUs);

    void trimBuffersAfterMeta(const sp<AMessage>& meta);
    sp<AMessage> trimBuffersBeforeMeta(const sp<AMessage>& meta);

    status_t nextBufferIsSync(bool* isSyncFrame, int64_t* timeUs, int64_t adjustTimeUs);

    bool wasFormatChange(int32_t discontinuityType) const;

protected:
    ~AnotherPacketSource() override;

private:
    struct DiscontinuitySegment {
        int64_t mMaxDequeTimeUs = -1;
        int64_t mMaxEnqueTimeUs = -1;
        void clear() { mMaxDequeTimeUs = mMaxEnqueTimeUs = -1; }
    };

    void setFormatLocked(const sp<MetaData>& meta);
    // Takes the head entry (the queue must not be empty); -1013 for a marker, else 0.
    status_t takeHeadLocked(sp<ABuffer>* buffer);

    std::list<DiscontinuitySegment> mDiscontinuitySegments;

    mutable std::mutex mLock;
    std::condition_variable mCondition;

    bool mIsAudio = false;
    bool mIsVideo = false;
    bool mEnabled = true;
    sp<MetaData> mFormat;
    int64_t mLastQueuedTimeUs = 0;
    int64_t mEstimatedBufferDurationUs = -1;
    std::list<sp<ABuffer>> mBuffers;
    status_t mEOSResult = OK;
    sp<AMessage> mLatestEnqueuedMeta;
    sp<AMessage> mLatestDequeuedMeta;
    // Reference time of getBufferedMiliSec; nothing changes it.
    int64_t mReferenceTimeUs = 0;
};

}  // namespace android
