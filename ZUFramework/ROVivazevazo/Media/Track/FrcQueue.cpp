// Holds frames in one of two stores chosen at construction: a list in arrival order, or a set
// ordered by time whose entries carry a feeding state. The set compares times only, so the time is
// an entry's identity, and pushing a time it already holds adds nothing. For a frame that was fed,
// such a push marks its return from the client. The set-only calls here return null or false, or
// do nothing, in list mode.
#define LOG_TAG "FrcQueue"
#include "ROVivazevazo/Media/Track/FrcQueue.h"

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/BufferQueueController.h"

using android::sp;

namespace ROVivazevazo {

ZebMediaCodecInfo::ZebMediaCodecInfo(const std::shared_ptr<MediaCodecBufferInfo>& info,
                                     const sp<BufferQueueController>& bufferQueue, bool fromZeb, bool feedToZeb,
                                     int32_t frcMultiplier)
    : mMediaCodecBufferInfo(info),
      mBufferQueueController(bufferQueue),
      mFrcMultiplier(frcMultiplier),
      mIsFromZeb(fromZeb),
      mFeedToZeb(feedToZeb),
      mState(feedToZeb ? kWaitingToFeed : kNotForClient) {}

FrcQueue::FrcQueue(bool setMode) : mSetMode(setMode) { clear(); }

// Only the storage of the chosen mode is made; the other pointer stays null. A reference taken
// earlier from entries() or records() must not be used after this call.
void FrcQueue::clear() {
    if (mSetMode) {
        mSet = std::make_shared<Set>();
    } else {
        mFifo = std::make_shared<Fifo>();
    }
}

std::shared_ptr<ZebMediaCodecInfo> FrcQueue::find(int64_t timeUs) const {
    if (!mSetMode) return nullptr;
    // Lookups compare times only: a probe entry carrying the time.
    auto probeInfo = std::make_shared<MediaCodecBufferInfo>();
    probeInfo->timeUs = timeUs;
    auto probe = std::make_shared<ZebMediaCodecInfo>(probeInfo, nullptr, false, false, 1);
    auto it = mSet->find(probe);
    return it == mSet->end() ? nullptr : *it;
}

int FrcQueue::push(const std::shared_ptr<MediaCodecBufferInfo>& info, const sp<BufferQueueController>& bufferQueue,
                   bool fromZeb, bool feedToZeb, int32_t frcMultiplier) {
    if (!mSetMode) {
        mFifo->push_back(info);
        return 0;
    }
    auto entry = std::make_shared<ZebMediaCodecInfo>(info, bufferQueue, fromZeb, feedToZeb, frcMultiplier);
    auto it = mSet->find(entry);
    if (it != mSet->end()) {
        // The set keeps its old record, so the pushed info and queue are discarded and only the
        // state moves on. Both branches return -1, which therefore does not tell a normal return
        // from a clash of times.
        if ((*it)->mState == ZebMediaCodecInfo::kFed) {
            // The client returned this very frame.
            (*it)->mFeedToZeb = false;
            (*it)->mState = ZebMediaCodecInfo::kProcessed;
        } else {
            MM_LOGE_AS("push", "[%s] %s ERROR same timestamp(%ld) buffer being pushed without feeding to zeb",
                       static_cast<long>(info->timeUs));
        }
        return -1;
    }
    mSet->insert(entry);
    return 0;
}

void FrcQueue::pop() {
    if (mSetMode) {
        if (!mSet->empty()) mSet->erase(mSet->begin());
    } else if (!mFifo->empty()) {
        mFifo->erase(mFifo->begin());
    }
}

void FrcQueue::changeBufferState(int64_t timeUs, ZebMediaCodecInfo::BufferState state) {
    std::shared_ptr<ZebMediaCodecInfo> entry = find(timeUs);
    if (!entry) return;
    MM_LOGI_AS("changeBufferState", "[%s] %s change state(%ld) to state:%d -> %d", static_cast<long>(timeUs),
               static_cast<int>(entry->mState), static_cast<int>(state));
    // The state is not part of the sort key, so it may change in place; the record's time must not
    // change while it is in the set.
    entry->mState = state;
}

std::shared_ptr<MediaCodecBufferInfo> FrcQueue::findAndEraseBuffer(int64_t timeUs) {
    std::shared_ptr<ZebMediaCodecInfo> entry = find(timeUs);
    if (!entry) return nullptr;
    mSet->erase(entry);
    return entry->mMediaCodecBufferInfo;
}

sp<BufferQueueController> FrcQueue::getTopBufferQueueController() const {
    if (!mSetMode || mSet->empty()) return nullptr;
    return (*mSet->begin())->mBufferQueueController;
}

std::shared_ptr<MediaCodecBufferInfo> FrcQueue::front() const {
    if (mSetMode) return mSet->empty() ? nullptr : (*mSet->begin())->mMediaCodecBufferInfo;
    return mFifo->empty() ? nullptr : mFifo->front();
}

std::shared_ptr<ZebMediaCodecInfo> FrcQueue::frontEntry() const {
    return mSetMode && !mSet->empty() ? *mSet->begin() : nullptr;
}

std::shared_ptr<ZebMediaCodecInfo> FrcQueue::firstToFeed() const {
    if (!mSetMode) return nullptr;
    for (const auto& entry : *mSet) {
        // Both tests count: changeBufferState can set the waiting state on an entry that was never
        // marked for feeding.
        if (entry->mFeedToZeb && entry->mState == ZebMediaCodecInfo::kWaitingToFeed) return entry;
    }
    return nullptr;
}

bool FrcQueue::hasClientEntry() const {
    if (!mSetMode) return false;
    for (const auto& entry : *mSet) {
        if (entry->mIsFromZeb) return true;
    }
    return false;
}

}  // namespace ROVivazevazo
