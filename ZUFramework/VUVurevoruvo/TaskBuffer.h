// The unit in which audio moves through the engine: a block of bytes with a valid range, the time of
// its first valid byte and a queue of segment descriptors, one per stretch of one media item. No lock:
// used by one thread at a time; pools and tasks synchronise the hand-over. Always held by shared_ptr.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace ROVivazevazo {
class InputMediaItem;
}

namespace VUVurevoruvo {

enum TaskBufferType : uint32_t {
    SINGLE_SEGMENT = 0,  // one stretch of one media item
    MULTI_SEGMENT = 1,   // consecutive stretches of several media items
};

// One stretch of valid bytes of one media item. Descriptors are shared objects; a caller that holds
// one from getSegmentInfo may change its fields in place.
struct TaskBufferSegmentInfo {
    uint32_t size = 0;
    bool isEOS = false;
    bool isCompressed = false;
    int32_t sampleRate = 48000;
    int32_t byteDepth = 2;
    int32_t channelCount = 2;
    bool useRegionForTime = true;
    std::shared_ptr<ROVivazevazo::InputMediaItem> mediaItem;

    // Has a media item and is end-of-stream or counts bytes.
    bool isLive() const { return mediaItem != nullptr && (isEOS || size != 0); }
    // New descriptors; neither operand changes.
    std::shared_ptr<TaskBufferSegmentInfo> concatenate(const std::shared_ptr<TaskBufferSegmentInfo>& next,
                                                       uint32_t size) const;
    std::shared_ptr<TaskBufferSegmentInfo> replace(const std::shared_ptr<TaskBufferSegmentInfo>& other,
                                                   uint32_t size) const;
    std::shared_ptr<TaskBufferSegmentInfo> split(uint32_t size) const;
    bool continuable(const std::shared_ptr<TaskBufferSegmentInfo>& next) const;
};

// Sub-microsecond rest of the time that split advanced, in units of 1/unitsPerUs microseconds, so that
// many small splits of one PCM format add up to the exact duration.
struct TaskBufferTimeRemainder {
    uint64_t unitsPerUs = 0;
    uint64_t rest = 0;
    // floor((2^64 - 1) / unitsPerUs), 0 while not known: the quotient by a multiplication.
    uint64_t reciprocal = 0;
};

class TaskBuffer : public std::enable_shared_from_this<TaskBuffer> {
public:
    using SegmentInfoQueue = std::deque<std::shared_ptr<TaskBufferSegmentInfo>>;

    explicit TaskBuffer(uint32_t capacity, TaskBufferType type = SINGLE_SEGMENT);
    TaskBuffer(uint32_t capacity, uint32_t length, TaskBufferType type = SINGLE_SEGMENT);
    TaskBuffer(uint32_t capacity, const SegmentInfoQueue& segments, int64_t timeUs,
               TaskBufferType type = SINGLE_SEGMENT);
    // With copy the bytes are copied into an owned block; without, `bytes` is wrapped and not owned.
    TaskBuffer(void* bytes, uint32_t capacity, uint32_t length, bool copy, TaskBufferType type = SINGLE_SEGMENT);
    // An owned copy of the source's bytes (copyData) or the same amount of silence, with copied descriptors.
    TaskBuffer(const std::shared_ptr<TaskBuffer>& src, bool copyData);
    virtual ~TaskBuffer();

    uint8_t* data() const { return mData; }
    uint32_t capacity() const { return mCapacity; }
    uint32_t offset() const { return mRangeOffset; }
    uint32_t rangeLength() const { return mRangeLength; }
    int64_t timeUs() const { return mTimeUs; }
    void setTimeUs(int64_t timeUs) {
        mTimeUs = timeUs;
        clearTimeRest();
    }
    TaskBufferType type() const { return mType; }
    size_t segmentCount() const { return mSegmentInfoQueue.size(); }

    // The segment total: the number of valid bytes.
    uint32_t size() const { return mSegmentsExposed ? recountSize() : mCachedSize; }
    bool available() const {
        if (mSegmentInfoQueue.empty()) return false;
        if (!mSegmentInfoQueue.back()->isEOS && size() == 0) return false;
        return mTimeUs >= 0;
    }
    uint32_t availableConcatSize() { return mCapacity - (mRangeOffset + size()); }
    // Copies bytes to the start of the block (at most the capacity) and sets the range.
    void setData(void* bytes, uint32_t length);
    void setRange(uint32_t offset, uint32_t length) {
        const uint32_t valid = size();
        mRangeOffset = length != 0 ? offset : 0;
        mRangeLength = length < valid ? length : valid;
    }
    void setSegmentInfoQueue(const SegmentInfoQueue& segmentInfoQueue);
    // Read-only: change descriptors through getSegmentInfo or setSegmentInfo.
    const SegmentInfoQueue& getSegmentInfoQueue() const { return mSegmentInfoQueue; }
    bool checkIndexValidation(int index) const;
    void reArrangeBuffer();
    void reset();

    int concatenate(const std::shared_ptr<TaskBuffer>& srcTaskBuffer, uint32_t size);
    int split(const std::shared_ptr<TaskBuffer>& dst, uint32_t size);
    int splitFrontTo(const std::shared_ptr<TaskBuffer>& dst, uint32_t size);

    static bool isBufferContinuable(const std::shared_ptr<TaskBuffer>& a, const std::shared_ptr<TaskBuffer>& b);
    static void copySegmentInfoQueueBySize(SegmentInfoQueue& dst, const SegmentInfoQueue& src, uint32_t size,
                                           bool skipFirst);
    static int splitSegmentInfoQueueBySize(SegmentInfoQueue& dst, const SegmentInfoQueue& src, uint32_t size);
    uint32_t updateSegmentInfoQueueBySize(uint32_t size);

    void setEOS(bool eos, int index) {
        if (hasSegment(index)) {
            mSegmentInfoQueue[index]->isEOS = eos;
        } else {
            logBadIndex(index, "setEOS");
        }
    }
    bool isEOS(int index) const {
        if (hasSegment(index)) return mSegmentInfoQueue[index]->isEOS;
        logBadIndex(index, "isEOS");
        return false;
    }
    void setCompressed(bool compressed, int index);
    bool isCompressed(int index) const;
    void setSampleRate(int sampleRate, int index);
    int getSampleRate(int index);
    void setByteDepth(int byteDepth, int index);
    int getByteDepth(int index);
    void setChannelCount(int channelCount, int index);
    int getChannelCount(int index);
    void setUseRegionForTime(bool useRegion, int index);
    bool useRegionForTime(int index);
    void setMediaItem(const std::shared_ptr<ROVivazevazo::InputMediaItem>& item, int index);
    std::shared_ptr<ROVivazevazo::InputMediaItem> getMediaItem(int index) const;
    void setSegmentInfo(std::shared_ptr<TaskBufferSegmentInfo>& info, int index);
    // The stored descriptor itself.
    std::shared_ptr<TaskBufferSegmentInfo> getSegmentInfo(int index) const;

private:
    bool hasSegment(int index) const {
        return index >= 0 && static_cast<size_t>(index) < mSegmentInfoQueue.size();
    }
    // The two logs of an operation given a bad index.
    void logBadIndex(int index, const char* operation) const;
    uint32_t recountSize() const;
    // Throws std::bad_weak_ptr unless a shared_ptr owns this buffer, as the moving operations require.
    void requireSharedOwner() const {
        if (!mHasSharedOwner) markSharedOwner();
    }
    void markSharedOwner() const;
    // concatenate without the shared owner of the source.
    int concatenateFrom(const TaskBuffer& src, uint32_t size);
    // split without a destination: drops the first `size` valid bytes (at most size()) and advances the time.
    void dropFront(uint32_t size);
    uint32_t removeFrontBytes(uint32_t size);
    // A new time starts without a carried rest; the format's divisor stays, so it is not computed again.
    void clearTimeRest() { mTimeRemainder.rest = 0; }
    static bool endsContinue(const TaskBuffer& a, const TaskBuffer& b);
    void initSegments(uint32_t firstSize);
    void clearSegments();
    void pushSegment(std::shared_ptr<TaskBufferSegmentInfo> segment);
    void replaceLastSegment(std::shared_ptr<TaskBufferSegmentInfo> segment);
    void addAppendedToCachedSize(size_t fromIndex);

    uint8_t* mData;
    uint32_t mCapacity;
    uint32_t mRangeOffset;
    uint32_t mRangeLength;
    int64_t mTimeUs;
    TaskBufferType mType;
    bool mOwnsData;
    SegmentInfoQueue mSegmentInfoQueue;
    TaskBufferTimeRemainder mTimeRemainder;
    // size() without a walk: exact while no descriptor handed out by getSegmentInfo is still held.
    mutable uint32_t mCachedSize;
    mutable bool mSegmentsExposed;
    // Set once a shared_ptr was seen to own this buffer; an owned buffer stays owned until it is destroyed.
    mutable bool mHasSharedOwner;

    TaskBuffer(const TaskBuffer&) = delete;
    TaskBuffer& operator=(const TaskBuffer&) = delete;
};

}  // namespace VUVurevoruvo
