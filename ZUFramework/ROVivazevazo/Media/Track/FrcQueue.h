// The video decoder's decoded frames between codec output and hand-out. Without post-processing a FIFO; with the
// post-processing client (deflicker, frame-rate conversion) a set ordered by codec time whose entries follow each
// frame's way through the client. Touched only on the decoder's looper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>
#include <utils/StrongPointer.h>

#include "ROVivazevazo/Media/Track/MediaDecoder.h"

namespace ROVivazevazo {

class BufferQueueController;

// One frame of the set: a decoder output or a frame the client made.
class ZebMediaCodecInfo {
public:
    enum BufferState : int32_t {
        kNotForClient = 0,
        kWaitingToFeed = 1,
        kFed = 2,
        kProcessed = 3,  // processed by the client, or given up: ready for hand-out
    };

    ZebMediaCodecInfo(const std::shared_ptr<MediaCodecBufferInfo>& info,
                      const android::sp<BufferQueueController>& bufferQueue, bool fromZeb, bool feedToZeb,
                      int32_t frcMultiplier);

    std::shared_ptr<MediaCodecBufferInfo> mMediaCodecBufferInfo;
    // Where the frame is acquired on hand-out; null for padding records.
    android::sp<BufferQueueController> mBufferQueueController;
    int32_t mFrcMultiplier;
    bool mIsFromZeb;
    bool mFeedToZeb;
    BufferState mState;
};

class FrcQueue {
public:
    struct SetComparator {
        bool operator()(const std::shared_ptr<ZebMediaCodecInfo>& a, const std::shared_ptr<ZebMediaCodecInfo>& b) const {
            return a->mMediaCodecBufferInfo->timeUs < b->mMediaCodecBufferInfo->timeUs;
        }
    };
    using Set = std::set<std::shared_ptr<ZebMediaCodecInfo>, SetComparator>;
    // A few records at a time: a vector, so that steady use allocates nothing (a deque frees and takes chunks).
    using Fifo = std::vector<std::shared_ptr<MediaCodecBufferInfo>>;

    explicit FrcQueue(bool setMode);

    bool isSetMode() const { return mSetMode; }
    // 0, or -1 when the set already holds an entry of that time (a fed one is then marked processed).
    int push(const std::shared_ptr<MediaCodecBufferInfo>& info, const android::sp<BufferQueueController>& bufferQueue,
             bool fromZeb, bool feedToZeb, int32_t frcMultiplier);
    void pop();
    // Set mode only.
    void changeBufferState(int64_t timeUs, ZebMediaCodecInfo::BufferState state);
    std::shared_ptr<MediaCodecBufferInfo> findAndEraseBuffer(int64_t timeUs);
    android::sp<BufferQueueController> getTopBufferQueueController() const;
    size_t size() const { return mSetMode ? mSet->size() : mFifo->size(); }
    bool empty() const { return size() == 0; }
    // Replaces the storage by an empty one of the same mode.
    void clear();

    // The first record (time order in set mode), or null.
    std::shared_ptr<MediaCodecBufferInfo> front() const;
    // Set mode: the first entry, or null.
    std::shared_ptr<ZebMediaCodecInfo> frontEntry() const;
    // Set mode: the first entry in time order marked for feeding and still waiting, or null.
    std::shared_ptr<ZebMediaCodecInfo> firstToFeed() const;
    // Set mode: whether any entry came from the client.
    bool hasClientEntry() const;
    // Set mode entries; FIFO records. For walks on the decoder's looper.
    const Set& entries() const { return *mSet; }
    const Fifo& records() const { return *mFifo; }

private:
    std::shared_ptr<ZebMediaCodecInfo> find(int64_t timeUs) const;

    const bool mSetMode;
    std::shared_ptr<Set> mSet;
    std::shared_ptr<Fifo> mFifo;
};

}  // namespace ROVivazevazo
