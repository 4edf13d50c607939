// The video decoder's frame hand-out: the acquire request from the track's thread, the rendering and acquisition
// of the oldest queued frame on the looper, the chunk built from the answer and the release of its buffer.
#define LOG_TAG "VideoDecoder"
#include <gui/BufferItem.h>
#include <media/stagefright/foundation/ADebug.h>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/TimeUtility.h"
#include "ROVivazevazo/Media/Track/BufferQueueController.h"
#include "ROVivazevazo/Media/Track/DecoderLog.h"
#include "ROVivazevazo/Media/Track/FrameDropper.h"
#include "ROVivazevazo/Media/Track/FrcQueue.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/RecordArena.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include <zeb/ZebWrapper.h>
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"

using android::AMessage;
using android::BufferItem;
using android::sp;
using android::status_t;

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1000000;
// onAcquireBuffer checks the queue against this after each hand-out; with three frames or fewer
// left, waiting input is fed again.
constexpr size_t kInputResumeQueueSize = 3;
constexpr int32_t kCropAlignment = 512;
// Acquire time-outs of one rendered frame after which its record is given up.
constexpr int32_t kMaxAcquireTimeouts = 5;

// Owns a frame's BufferItem: the reply and the chunk's release message hold it, so that the item is freed also
// when a message is never delivered (its looper stopped first).
struct BufferItemHolder : public android::RefBase {
    BufferItem item;
};

// Rounds up to a multiple of step for values from zero up: alignUp(1920, 512) is 2431 / 512 * 512
// = 2048, while 1024 stays 1024.
int32_t alignUp(int32_t value, int32_t step) { return (value + step - 1) / step * step; }

// A holder with an empty item: a kept one once nothing else holds it, else a new one (kept while there is room).
sp<BufferItemHolder> takeBufferItemHolder(std::vector<sp<android::RefBase>>* kept) {
    // Enough for the frames of the queue's slots plus the chunks consumers still hold.
    constexpr size_t kMaxKeptHolders = 16;
    for (const sp<android::RefBase>& spare : *kept) {
        // A strong count of one means that only this list refers to the holder: no reply and no
        // release message can still reach its item.
        if (spare->getStrongCount() == 1) {
            auto* holder = static_cast<BufferItemHolder*>(spare.get());
            // The reset drops the references of the previous frame's item, its graphic buffer
            // among them, before the holder is used again.
            holder->item = BufferItem();
            return holder;
        }
    }
    sp<BufferItemHolder> holder = new BufferItemHolder;
    // A holder made while the list is full is not kept and is freed with its last reference, so a
    // shortage of kept holders never fails an acquire.
    if (kept->size() < kMaxKeptHolders) kept->push_back(holder);
    return holder;
}
}  // namespace

// Blocks the calling thread until the looper has answered the request. The answer is turned into a
// chunk here and not on the looper; null comes back when the wait fails or brings no reply.
std::shared_ptr<OutputChunk> VideoDecoder::getOutputBuffer() {
    // Enough for the pullers of one track plus the request the looper may still hold.
    constexpr size_t kMaxKeptRequests = 4;
    sp<AMessage> request;
    {
        // Choosing a message and taking a reference to it happen under one lock. The reference
        // raises the count to two, so a second caller scanning right after cannot pick the same
        // message.
        std::lock_guard<std::mutex> l(mAcquireRequestLock);
        for (const sp<AMessage>& spare : mAcquireRequests) {
            if (spare->getStrongCount() == 1) {
                request = spare;
                request->clear();
                break;
            }
        }
        if (request == nullptr) {
            request = new AMessage(kWhatAcquireBuffer, this);
            if (mAcquireRequests.size() < kMaxKeptRequests) mAcquireRequests.push_back(request);
        }
    }
    sp<AMessage> reply;
    const status_t err = postAndAwaitResponse(request, &reply);
    // Kept messages hold nothing between two acquires (reply tokens, buffer items).
    request->clear();
    if (err != android::OK || reply == nullptr) return nullptr;
    // A reply without a flag counts as 0 and goes to createOutputChunk with that value.
    int32_t flag = 0;
    reply->findInt32("flag", &flag);
    std::shared_ptr<VideoOutputChunk> chunk = createOutputChunk(reply, flag);
    // Must follow createOutputChunk: until the chunk's release message has taken the item holder
    // over, the reply is what keeps the BufferItem alive.
    reply->clear();
    return chunk;
}

// Posts the task at once if a frame is queued, else parks it for updateQueuedFrames. There is one
// slot: a later call replaces the parked task, and a null task empties the slot. The result is
// true either way.
bool VideoDecoder::wakeOnOutput(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    bool ready = false;
    {
        // The count is tested and the task parked under the same lock that updateQueuedFrames
        // takes, so a frame queued in between cannot be missed.
        std::lock_guard<std::mutex> l(mFrameWakeLock);
        ready = task && mQueuedFrames > 0;
        mFrameWake = ready ? nullptr : task;
    }
    // Posted after the lock is released, so that nothing reached through post() runs with
    // mFrameWakeLock held.
    if (ready) task->post();
    return true;
}

// Copies the queue's size into a counter guarded by mFrameWakeLock, because wakeOnOutput reads
// that counter and not the queue itself. A change of the queue becomes visible to it only through
// this call.
void VideoDecoder::updateQueuedFrames() {
    std::shared_ptr<VUVurevoruvo::Task> wake;
    {
        std::lock_guard<std::mutex> l(mFrameWakeLock);
        mQueuedFrames = mFrcQueue->size();
        // The swap empties the slot, so a parked task is posted once and has to be registered
        // again for the next wait.
        if (mQueuedFrames > 0) wake.swap(mFrameWake);
    }
    if (wake) wake->post();
}

// Gives up the first record without handing it out. The duration entry goes first, since its key
// is read from the record that pop() removes.
void VideoDecoder::dropFront() {
    if (std::shared_ptr<MediaCodecBufferInfo> front = mFrcQueue->front()) removeFromDurationMap(front->timeUs);
    mFrcQueue->pop();
    // Both fields describe the frame at the front, so they are reset with the pop. A stale
    // mFrontRendered would make renderAndAcquire skip the rendering of the next frame.
    mFrontRendered = false;
    mFrontAcquireTimeouts = 0;
}

// Fills the reply from the oldest record and pops it on success. A kNoData from the checks at the
// top leaves the queue as it is, so a later request meets the same record again.
status_t VideoDecoder::onAcquireBuffer(const sp<AMessage>& reply) {
    if (mFrcQueue->empty()) return kNoData;
    std::shared_ptr<ZebMediaCodecInfo> entry = mFrcQueue->frontEntry();
    // A front frame that was fed to Zeb but is not processed yet holds back everything behind it,
    // which keeps the frames in queue order.
    if (entry && entry->mFeedToZeb && entry->mState != ZebMediaCodecInfo::kProcessed) {
        DEC_LOGI("[%s] [%s] wait for FRC buffers.");
        return kNoData;
    }
    std::shared_ptr<MediaCodecBufferInfo> record = mFrcQueue->front();
    const bool fromZeb = entry && entry->mIsFromZeb;
    const int32_t multiplier = entry ? entry->mFrcMultiplier : 1;
    DEC_LOGI("[%s] [%s] %s index = %zu, offset = %zu, size = %zu, codecTimeUs = %ld, flag = %d, isZebBufferInfo = %d",
             "onAcquireBuffer", record->index, record->offset, record->size, static_cast<long>(record->timeUs),
             record->flags, fromZeb ? 1 : 0);
    const int32_t flags = record->flags;
    // An end-of-stream record is not rendered: its buffer goes straight back to the side it came
    // from, and the reply then carries only flag and times.
    if (flags == kZebEosFlag || flags == OutputChunk::kFlagEos) {
        if (fromZeb) {
            MM_LOGI_AS("onAcquireBuffer", "[%s] %s Zeb EOS");
            if (mZebWrapper != nullptr) mZebWrapper->releaseOutputBuffer(static_cast<int32_t>(record->index));
            // The reply takes its flag from the record further down, not from the local copy, so
            // this rewrite lets the consumer see the ordinary end-of-stream flag.
            record->flags = OutputChunk::kFlagEos;
        } else if (record->buffer != nullptr && mCodec != nullptr) {
            mCodec->releaseOutputBuffer(record->index);
        }
    } else if (flags != OutputChunk::kFlagPadding && flags != OutputChunk::kFlagEndPadding) {
        const status_t err = renderAndAcquire(record, fromZeb, multiplier, reply);
        // Returns before the pop. Whether the record stays for another try or is gone has been
        // settled inside renderAndAcquire.
        if (err != android::OK) return err;
    }
    const int64_t timeUs = record->timeUs;
    if (isTransitionRegion(timeUs)) prepareNextItemForTransition();
    mLastRenderTimeUs = timeUs;
    mAbsoluteTimeMs = TimeUtility::adjustAbsoluteTimeUs(mMediaItem, timeUs) / kUsPerMs;
    reply->setInt64("absoluteTimeMs", mAbsoluteTimeMs);
    reply->setInt64("timeUs", timeUs);
    reply->setInt32("flag", static_cast<int32_t>(record->flags));
    // Popped before setBufferDuration, which takes the new front as the following frame. The map
    // entry is removed only after that call, because the call may need it. The shared pointer in
    // record keeps the popped record valid.
    mFrcQueue->pop();
    mFrontRendered = false;
    mFrontAcquireTimeouts = 0;
    reply->setInt64("durationUs", setBufferDuration(timeUs));
    removeFromDurationMap(timeUs);
    resumeInputIfLow();
    return android::OK;
}

// Works in two steps, rendering the frame into a buffer queue and acquiring it from there. The
// first happens once per frame; the second may be repeated by later requests while mFrontRendered
// stays set.
status_t VideoDecoder::renderAndAcquire(const std::shared_ptr<MediaCodecBufferInfo>& record, bool fromZeb,
                                        int32_t frcMultiplier, const sp<AMessage>& reply) {
    const int64_t timeUs = record->timeUs;
    if (!mFrontRendered) {
        sp<AMessage> bufferMeta;
        auto meta = mBufferMetaMap.find(timeUs);
        if (meta != mBufferMetaMap.end()) {
            MM_LOGD_AS("onAcquireBuffer", "[%s] %s bufferMeta selected frameTimeUs = %ld", static_cast<long>(timeUs));
            // The metadata is used once: its entry is erased here, for codec frames too, although
            // only the Zeb branch passes it on.
            bufferMeta = meta->second;
            mBufferMetaMap.erase(meta);
        }
        if (fromZeb) {
            std::shared_ptr<RegionInfo> region = mFrameDropper->getRegionInfo(timeUs, false);
            // In kFrc mode a Zeb frame whose time has no region, or a region with a multiplier of
            // 1 or less, is not shown. Its buffer is given back unrendered and the record dropped,
            // and the caller gets kNoData.
            if ((!region || region->frcMultiplier <= 1) && mProcessingType == kFrc) {
                MM_LOGI_AS("onAcquireBuffer", "[%s] %s residual out of sequence buffers from FRC just drop it");
                if (mZebWrapper != nullptr) mZebWrapper->releaseOutputBuffer(static_cast<int32_t>(record->index));
                dropFront();
                return kNoData;
            }
            if (mZebWrapper == nullptr) {
                dropFront();
                return kNoData;
            }
            // The factor 1000 here turns microseconds into nanoseconds: timeUs 40000 is passed on
            // as 40000000. A frame without metadata gets an empty message instead of null.
            mZebWrapper->renderAndReleaseOutputBuffer(static_cast<int32_t>(record->index), timeUs, timeUs * kUsPerMs,
                                                      bufferMeta != nullptr ? bufferMeta : new AMessage);
        } else {
            if (mCodec == nullptr) return kNoData;
            mCodec->renderOutputBufferAndRelease(record->index);
            // In view mode 1 a codec frame's multiplier decides the reported state: above 1 means
            // running. setFrcRunning ignores repeats, so calling it for each frame costs nothing.
            if (mViewMode == 1) setFrcRunning(frcMultiplier > 1);
        }
        // Set before the acquire is tried, because the render call has already handed the output
        // buffer back. A retry must not use that index again.
        mFrontRendered = true;
    }
    // The frame has to be acquired from the queue it was rendered into: Zeb frames come through
    // the queue's own controller, codec frames through the decoder's.
    sp<BufferQueueController> queue = fromZeb ? mFrcQueue->getTopBufferQueueController() : mBufferQueueController;
    sp<BufferItemHolder> holder = takeBufferItemHolder(&mBufferItemHolders);
    BufferItem* item = &holder->item;
    if (queue == nullptr) {
        MM_LOGE_AS("onAcquireBuffer", "[%s] %s ERROR no Queue pointer");
    } else {
        const status_t err = queue->acquireBuffer(item);
        if (err != android::OK) {
            MM_LOGE_AS("onAcquireBuffer", "[%s] %s acquireBuffer error %d", err);
            // The frame was rendered once; its record stays first and the next request only acquires again,
            // unless the frame never reaches the queue.
            if (++mFrontAcquireTimeouts >= kMaxAcquireTimeouts) {
                DEC_LOGE("[%s] [%s] %s frame %ld never reached the queue, dropped", "onAcquireBuffer",
                         static_cast<long>(timeUs));
                dropFront();
            }
            return kNoData;
        }
        // Travels through the chunk's release message to releaseBufferItem, so that the item goes
        // back to the queue it was acquired from.
        reply->setPointer("bufferQueue", queue.get());
    }
    setDynamicMeta(record, reply);
    // Replaces the timestamp the queue delivered with the codec time, in microseconds, so the item
    // and the reply agree.
    item->mTimestamp = timeUs;
    reply->setPointer("bufferItem", item);
    // The bare pointer above is for use, this reference is for lifetime: the item lives as long as
    // some message holds the holder.
    reply->setObject("itemHolder", holder);
    DEC_LOGD("[%s] [%s] %s acquireBuffer info [bufferItem] is buffer->mGraphicBuffer NOT null ? = %d  "
             "buffer->mFrameNumber = %ld, buffer->mSlot = %d, codecTimeUs = %ld",
             "onAcquireBuffer", item->mGraphicBuffer != nullptr ? 1 : 0, static_cast<long>(item->mFrameNumber),
             item->mSlot, static_cast<long>(timeUs));
    return android::OK;
}

// Only a change is reported, first as an event and then to the context, if that still exists.
void VideoDecoder::setFrcRunning(bool running) {
    if (mIsFrcRunning == running) return;
    mIsFrcRunning = running;
    EventBus::publish(FrcRunningEvent{running});
    if (std::shared_ptr<MultimediaContext> ctx = mContext.lock()) ctx->setFrcStatus(running);
}

// Posts a message instead of handling the input here, so that the current hand-out finishes first.
// Nothing is posted while no input index is waiting.
void VideoDecoder::resumeInputIfLow() {
    if (mFrcQueue->size() <= kInputResumeQueueSize && !mPendingInputIndices.empty()) {
        (new AMessage(kWhatHandleInput, this))->post();
    }
}

// Stores nothing: it returns the best duration it can find, from the next queued frame, then the
// duration map, then the frame rate. It expects the frame itself to be popped already.
int64_t VideoDecoder::setBufferDuration(int64_t timeUs) {
    std::shared_ptr<MediaCodecBufferInfo> next = mFrcQueue->front();
    int64_t durationUs = 0;
    // An end-of-stream record's time is not used as the start of a next frame. The Zeb flag counts
    // as such only while Zeb is in use.
    if (next && next->flags != OutputChunk::kFlagEos && !(mIsZebUsed && next->flags == kZebEosFlag)) {
        // A frame at 40000 followed by one at 73000 lasts 33000 microseconds.
        durationUs = next->timeUs - timeUs;
        DEC_LOGI("[%s] [%s] %s timeUs %ld calculate durationUs %ld from nextBuffer", "setBufferDuration",
                 static_cast<long>(timeUs), static_cast<long>(durationUs));
        return durationUs;
    }
    if (const int64_t* known = mFrameDurationMap.find(timeUs)) {
        durationUs = *known;
        DEC_LOGI("[%s] [%s] %s timeUs %ld calculate durationUs %ld from DurationMap", "setBufferDuration",
                 static_cast<long>(timeUs), static_cast<long>(durationUs));
        return durationUs;
    }
    // At 25 frames per second this gives 1000000 / 25 = 40000 microseconds; fractions are cut off,
    // so 30 gives 33333.
    durationUs = static_cast<int64_t>(static_cast<float>(kUsPerSecond) / mFrameRate);
    DEC_LOGI("[%s] [%s] %s timeUs %ld calculate durationUs %ld from mFrameRate", "setBufferDuration",
             static_cast<long>(timeUs), static_cast<long>(durationUs));
    return durationUs;
}

// True from the first frame that reaches the start of the item's end transition until
// mIsTransitionPrepared is set, which onAcquireBuffer brings about in the same pass through
// prepareNextItemForTransition.
bool VideoDecoder::isTransitionRegion(int64_t timeUs) {
    if (mIsTransitionPrepared) {
        MM_LOGD_AS("isTransitionRegion", "[%s] %s transition already prepared. codecTime = %ld",
                   static_cast<long>(timeUs));
        return false;
    }
    std::shared_ptr<InputMediaLayer> layer = mMediaItem->getParent().lock();
    std::shared_ptr<TransitionAnimation> transition = layer ? layer->findFirstTransitionAnimation(mMediaItem) : nullptr;
    if (!transition) return false;
    // Half of the transition lies before the item's end. With an end at 10000 ms and a duration of
    // 1000 ms it starts at 9500 ms, so a frame at 9500000 microseconds is the first to qualify.
    const int64_t startMs = mMediaItem->getAdjustedEndContentTimeMs() - transition->getDurationMS() / 2;
    if (startMs * kUsPerMs > timeUs) return false;
    MM_LOGD_AS("isTransitionRegion",
               "[%s] %s mediaItem[%d] notify processor to prepare next item's start transition. currentCodecTime = "
               "%ld(ms), end transition start time = %ld (ms) ",
               mMediaItem->getID(), static_cast<long>(timeUs / kUsPerMs), static_cast<long>(startMs));
    return true;
}

void VideoDecoder::prepareNextItemForTransition() {
    MM_LOGD_AS("prepareNextItemForTransition", "[%s] %s enter mediaItem[%d]", mMediaItem->getID());
    if (std::shared_ptr<MediaTrack> track = mMediaTrack.lock()) track->notifyPrepareTransition();
    // Set even when the track is gone, so the notification is tried once and later frames leave
    // isTransitionRegion early.
    mIsTransitionPrepared = true;
}

// End-of-stream and padding chunks get the base fields only: they carry neither a buffer item nor
// a release message.
std::shared_ptr<VideoOutputChunk> VideoDecoder::createOutputChunk(const sp<AMessage>& reply, int32_t flag) {
    std::shared_ptr<VideoOutputChunk> chunk = createBaseVideoOutputChunk(reply, flag);
    if (flag != OutputChunk::kFlagEos && flag != OutputChunk::kFlagEndPadding && flag != OutputChunk::kFlagPadding) {
        appendBufferItem(reply, chunk);
        // Must come after appendBufferItem, since it copies the item pointer from the chunk into
        // the release message.
        appendReleaseNotify(chunk);
        sp<android::RefBase> holder;
        if (reply->findObject("itemHolder", &holder)) chunk->mReleaseMessage->setObject("itemHolder", holder);
        void* queue = nullptr;
        // Without a queue in the reply the release message has none either, and releaseBufferItem
        // then gives nothing back.
        if (chunk->mReleaseMessage != nullptr && reply->findPointer("bufferQueue", &queue)) {
            chunk->mReleaseMessage->setPointer("bufferQueue", queue);
        }
    }
    return chunk;
}

std::shared_ptr<VideoOutputChunk> VideoDecoder::createBaseVideoOutputChunk(const sp<AMessage>& reply, int32_t flag) {
    auto chunk = makeRecordShared<VideoOutputChunk>();
    chunk->flags = static_cast<uint32_t>(flag);
    // A time of -1 marks a value the reply did not carry; a missing duration leaves the chunk's
    // default in place.
    if (!reply->findInt64("absoluteTimeMs", &chunk->absoluteTimeMs)) chunk->absoluteTimeMs = -1;
    if (!reply->findInt64("timeUs", &chunk->timeUs)) chunk->timeUs = -1;
    reply->findInt64("durationUs", &chunk->durationUs);
    std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
    if (info) {
        sp<android::RefBase> holder;
        std::shared_ptr<ZUCommon::QOR_ST2094_40> meta;
        if (reply->findObject("dynamicMeta", &holder) && holder != nullptr) {
            // The cast is unchecked, so whatever is stored under "dynamicMeta" has to be a
            // DynamicMetaHolder, as setDynamicMeta stores it.
            meta = static_cast<DynamicMetaHolder*>(holder.get())->meta;
        }
        // Held over the whole copy, so that size, crop, orientation and depth belong together. The
        // metadata stored next may be null, which clears the record of an earlier frame.
        std::lock_guard<std::mutex> l(info->pictureLock());
        // Readers on other threads load the record with std::atomic_load.
        std::atomic_store(&info->mColorAspect->mDynamicMeta, meta);
        chunk->colorAspect = info->mColorAspect;
        chunk->width = info->mWidth;
        chunk->height = info->mHeight;
        chunk->cropWidth = info->cropInfo.cropWidth;
        chunk->cropHeight = info->cropInfo.cropHeight;
        chunk->orientation = info->mOrientation;
        chunk->bitDepth = info->mBitDepth;
    }
    chunk->mediaItem = mMediaItem;
    chunk->targetFrameRate = mRendererFramerate;
    DEC_LOGD("[%s] [%s] %s frameOutputChunk mediaItem[%d] timeStampMs(absoluteTimeMS, codecTimeMs) = (%ld,%ld) flag = "
             "%d width = %d, height = %d, cropWidth = %d, cropHeight = %d, orientation = %d, colorAspect :%d, %d, %d, "
             "targetFrameRate : %f",
             "createBaseVideoOutputChunk", mMediaItem->getID(), static_cast<long>(chunk->absoluteTimeMs),
             static_cast<long>(chunk->timeUs / kUsPerMs), flag, chunk->width, chunk->height, chunk->cropWidth,
             chunk->cropHeight, chunk->orientation, info ? info->mColorAspect->mPrimaries : 0,
             info ? info->mColorAspect->mTransfer : 0,
             info ? info->mColorAspect->mRange : 0,
             static_cast<double>(chunk->targetFrameRate));
    return chunk;
}

// Replaces the track's picture size with that of the real buffer. Without an item or a graphic
// buffer the values from createBaseVideoOutputChunk stay.
void VideoDecoder::appendBufferItem(const sp<AMessage>& reply, const std::shared_ptr<VideoOutputChunk>& chunk) {
    void* pointer = nullptr;
    reply->findPointer("bufferItem", &pointer);
    chunk->bufferItem = static_cast<BufferItem*>(pointer);
    if (chunk->bufferItem == nullptr || chunk->bufferItem->mGraphicBuffer == nullptr) return;
    const sp<android::GraphicBuffer>& graphic = chunk->bufferItem->mGraphicBuffer;
    chunk->width = static_cast<int>(graphic->getWidth());
    chunk->height = static_cast<int>(graphic->getHeight());
    // A crop may exceed the buffer up to the next multiple of 512. For a width of 1920 the limit
    // is 2048: a crop of 2048 is kept, one of 2049 becomes 1920.
    if (chunk->cropWidth > alignUp(chunk->width, kCropAlignment)) chunk->cropWidth = chunk->width;
    if (chunk->cropHeight > alignUp(chunk->height, kCropAlignment)) chunk->cropHeight = chunk->height;
    MM_LOGD_AS("appendBufferItem",
               "[%s] %s videoOutputChunk width = %d and height = %d cropWidth = %d, cropHeight = %d are set from the "
               "graphic buffer",
               chunk->width, chunk->height, chunk->cropWidth, chunk->cropHeight);
}

void VideoDecoder::appendReleaseNotify(const std::shared_ptr<VideoOutputChunk>& chunk) {
    sp<AMessage> msg = takeReleaseMessage();
    msg->setPointer("bufferItem", chunk->bufferItem);
    chunk->mReleaseMessage = msg;
}

// Gives a consumed frame back to its buffer queue. The message must have a "bufferItem" entry, or
// CHECK aborts the process; the entry's value may be null, and then nothing is released.
void VideoDecoder::releaseBufferItem(const sp<AMessage>& msg) {
    void* itemPointer = nullptr;
    CHECK(msg->findPointer("bufferItem", &itemPointer));
    auto* item = static_cast<BufferItem*>(itemPointer);
    void* queuePointer = nullptr;
    if (item != nullptr && msg->findPointer("bufferQueue", &queuePointer) && queuePointer != nullptr) {
        const status_t err = static_cast<BufferQueueController*>(queuePointer)->releaseBuffer(item);
        if (err != android::OK) {
            DEC_LOGE("[%s] [%s] %s fail to release buffer error = %d", "releaseBufferItem", err);
            handleError(err);
        } else {
            DEC_LOGD("[%s] [%s] %s release is successfully", "releaseBufferItem");
        }
    }
    // The item itself goes with the message's holder.
}

}  // namespace ROVivazevazo
