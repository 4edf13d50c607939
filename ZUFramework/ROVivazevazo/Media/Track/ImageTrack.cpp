// Plays an item that needs no decoding by counting time: a pull works out the due position, stamps
// it on a queued chunk and moves one step on. prepare ends in seekTo, which queues one reusable
// padding chunk and one end-of-stream chunk; getFrameOutput keeps the first at the front until the
// item's end, then hands over the second. The same pulls decide when the next item and its
// transition are announced. Queue, flags and elapsed time are shared under mLock.
#define LOG_TAG "ImageTrack"
#include "ROVivazevazo/Media/Track/ImageTrack.h"

#include <algorithm>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
// Seek mode of the seek that prepare makes; this track does not otherwise use it.
constexpr SeekMode kPrepareSeekMode = kDefaultSeekMode;
}  // namespace

ImageTrack::ImageTrack(const std::weak_ptr<MultimediaContext>& context,
                       const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : MediaTrack(context, notify) {
    mIsVideo = true;
    MM_LOGI_AS("ImageTrack", "[%s] %s enter queue size = %lu", 0UL);
}

ImageTrack::~ImageTrack() {
    MM_LOGI_AS("~ImageTrack", "[%s] %s enter");
    MM_LOGI_AS("~ImageTrack", "[%s] %s ImageTrack is for mediaItem[%d]", itemId());
}

// Takes no lock itself, because the methods here that use it already hold mLock, which is not
// recursive. The layer index keeps its default when the item has no living layer.
std::shared_ptr<VideoOutputChunk> ImageTrack::createOutputChunk(int64_t absoluteTimeMs) const {
    auto chunk = std::make_shared<VideoOutputChunk>();
    chunk->absoluteTimeMs = absoluteTimeMs;
    chunk->mediaItem = mMediaItem;
    if (mMediaItem) {
        if (std::shared_ptr<InputMediaLayer> layer = mMediaItem->getParent().lock()) chunk->layerIndex = layer->getID();
    }
    return chunk;
}

std::shared_ptr<VideoOutputChunk> ImageTrack::createOutputChunk(int64_t absoluteTimeMs, uint32_t flags) const {
    std::shared_ptr<VideoOutputChunk> chunk = createOutputChunk(absoluteTimeMs);
    chunk->flags = flags;
    return chunk;
}

int ImageTrack::prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) {
    if (item) {
        MM_LOGI("[%s] %s enter mediaItem[%d] absoluteTimeMs = %ld, paddingMs = %ld, durationMs = %ld", item->getID(),
                static_cast<long>(item->getAbsoluteTime()), static_cast<long>(item->getPadding()),
                static_cast<long>(item->getDuration()));
    }
    int64_t absoluteTimeUs = 0;
    {
        // The lock ends with this block because seekTo takes the same non-recursive mutex; calling
        // it inside would deadlock.
        std::lock_guard<std::mutex> l(mLock);
        // An item with unusable times is refused, so that its processor replaces it.
        if (MediaTrack::prepare(item, trackIndex) != 0) return kUnknownError;
        absoluteTimeUs = mMediaItem->getAbsoluteTimeUs();
    }
    // Seeking to the item's own start makes the elapsed time 0, so the first pull is stamped with
    // that start.
    seekTo(absoluteTimeUs, kPrepareSeekMode);
    return 0;
}

bool ImageTrack::seekTo(int64_t absoluteSeekTimeUs, SeekMode /*mode*/) {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGD("[%s] %s seekTo seekTime = %ld", static_cast<long>(absoluteSeekTimeUs));
    mFrameOutputQueue.clear();
    // After a seek the next pull announces the following item again.
    mIsNextItemNotified = false;
    if (!mMediaItem) return true;
    if (std::shared_ptr<InputMediaLayer> layer = mMediaItem->getParent().lock()) {
        if (layer->findFirstTransitionAnimation(mMediaItem)) mHasTransition = true;
    }
    // Relative to the item's start: an item at 2,000,000 us and a seek to 2,500,000 us give 500
    // ms.
    mElapsedTimeMs = (absoluteSeekTimeUs - mMediaItem->getAbsoluteTimeUs()) / kUsPerMs;
    // The order matters: getFrameOutput treats the front as the frame and the chunk behind it as
    // the end of stream.
    mFrameOutputQueue.push_back(createOutputChunk(absoluteSeekTimeUs / kUsPerMs, OutputChunk::kFlagPadding));
    mFrameOutputQueue.push_back(createOutputChunk(0, OutputChunk::kFlagEos));
    return true;
}

std::shared_ptr<OutputChunk> ImageTrack::getFrameOutput() {
    std::lock_guard<std::mutex> l(mLock);
    if (mFrameOutputQueue.empty() || !mMediaItem) {
        MM_LOGI("[%s] %s frameOutput is empty");
        return nullptr;
    }
    std::shared_ptr<VideoOutputChunk> output = mFrameOutputQueue.front();
    const int64_t absoluteTimeMs = mMediaItem->getAbsoluteTime();
    const int64_t endTimeMs = absoluteTimeMs + mMediaItem->getPadding() + mMediaItem->getDuration();
    const int64_t dueTimeMs = absoluteTimeMs + mElapsedTimeMs;
    if (!mIsNextItemNotified) {
        MM_LOGD("[%s] %s notify prepare second decoder. ");
        mIsNextItemNotified = true;
        // Runs with mLock held, so the notification must not call back into this track on the same
        // thread.
        notifyPrepareNextItem();
    }
    // With an item at 1000 ms, no padding and 100 ms duration, pulls give 1000, 1033, 1066 and
    // 1099. The next is due at 1132, past the end at 1100, and returns the end-of-stream chunk.
    // Both chunks are then gone, so later pulls return null until a seek refills the queue.
    if (dueTimeMs >= endTimeMs) {
        mFrameOutputQueue.pop_front();
        // Normally reached only when the seek itself landed at or past the end, since 33 ms steps
        // cannot jump over the 500 ms look-ahead window below.
        if (mHasTransition) {
            MM_LOGD("[%s] %s next item has a transition. needs to prepare next item's transition");
            mHasTransition = false;
            notifyPrepareTransition();
        }
        std::shared_ptr<VideoOutputChunk> eos;
        if (!mFrameOutputQueue.empty()) {
            eos = mFrameOutputQueue.front();
            mFrameOutputQueue.pop_front();
        }
        if (eos) {
            MM_LOGI("[%s] %s mediaItem[%d] frameOutput EOS buffer absoluteTimeMs = %ld flag = %d", itemId(),
                    static_cast<long>(eos->absoluteTimeMs), static_cast<int>(eos->flags));
        }
        return eos;
    }
    // For an item from 0 to 5000 ms, the pull due at 4521 is the first one past 4500 and fires
    // this. Clearing the flag keeps it to once per seek.
    if (mHasTransition && dueTimeMs + kTransitionLookAheadMs > endTimeMs) {
        MM_LOGD("[%s] %s next item has a transition. needs to prepare next item's transition");
        mHasTransition = false;
        notifyPrepareTransition();
    }
    output->absoluteTimeMs = std::min(dueTimeMs, endTimeMs);
    mElapsedTimeMs += kFrameStepMs;
    MM_LOGD("[%s] %s mediaItem[%d] frameOutput Dummy Buffer output->absoluteTimeMs = %ld, endTimeMs = %ld", itemId(),
            static_cast<long>(output->absoluteTimeMs), static_cast<long>(endTimeMs));
    return output;
}

// Builds a fresh chunk, so the queue and elapsed time of running playback stay as they are;
// getLastFrameOutput does the same.
std::shared_ptr<OutputChunk> ImageTrack::getFirstFrameOutput() {
    std::lock_guard<std::mutex> l(mLock);
    if (!mMediaItem) return nullptr;
    return createOutputChunk(mMediaItem->getAbsoluteTime(), OutputChunk::kFlagPadding);
}

std::shared_ptr<OutputChunk> ImageTrack::getLastFrameOutput() {
    std::lock_guard<std::mutex> l(mLock);
    if (!mMediaItem) return nullptr;
    return createOutputChunk(mMediaItem->getAbsoluteTime() + mMediaItem->getDuration(), OutputChunk::kFlagPadding);
}

}  // namespace ROVivazevazo
