// The video decoder's seek: served from the queued frames when the target lies a short way ahead inside the same
// group of pictures, otherwise a flush through the base seek.
#define LOG_TAG "VideoDecoder"
#include "ROVivazevazo/Media/Track/DecoderLog.h"
#include "ROVivazevazo/Media/Track/FrameDropper.h"
#include "ROVivazevazo/Media/Track/FrcQueue.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"

using android::status_t;

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
// Once the queue has shrunk to three frames or fewer, trySkipSeek wakes the input side again.
constexpr size_t kInputResumeQueueSize = 3;
}  // namespace

// Serves the seek to mSeekTimeUs either from what is already queued or decoding, or by clearing
// the state tied to frame times and calling the base seek. Both members must be set before the
// call.
status_t VideoDecoder::onSeek() {
    DEC_LOGI("[%s] [%s] %s mSeekTimeUs %ld, mSeekMode %d", "onSeek", static_cast<long>(mSeekTimeUs),
             static_cast<int>(mSeekMode));
    const int64_t endUs = mMediaItem->getAdjustedEndContentTimeUs();
    if (mSeekMode == kSeekExact) {
        // The end is compared first because trySkipSeek has side effects: it can release queued
        // frames. After a change of the end, queued frames and markers were judged against the old
        // one and can't be reused.
        if (endUs == mLastEndContentTimeUs && trySkipSeek()) {
            flushCodecInfoQueue();
            if (mFrcQueue->empty()) {
                mFrameDropper->clear();
                DEC_LOGI("[%s] [%s] %s Seek Optimization will be executed.", "onSeek");
            } else {
                const std::shared_ptr<MediaCodecBufferInfo> front = mFrcQueue->front();
                // The base is read before the front frame may get the seek time, so the dropper
                // goes on counting from the frame's own time, as handleAnOutputBuffer also
                // arranges.
                const int64_t baseUs = front->timeUs;
                mFrameDropper->updateBaseTimeUs(baseUs);
                // The frames still in the queue count as rendered from the new base, the front one
                // included.
                mFrameDropper->setNumOfRenderedFrame(static_cast<int>(mFrcQueue->size()));
                if (front->timeUs < mSeekTimeUs && !mIsZebUsed) {
                    // The frame on screen at the seek time is shown from it (the client's frames keep their times).
                    restampToSeekTime(front->timeUs);
                    // The record changes after restampToSeekTime, which needs the old time as its
                    // key. With a front frame at 80000 and a seek to 100000, the frame now starts
                    // at 100000 while the base stays at 80000.
                    front->timeUs = mSeekTimeUs;
                }
                DEC_LOGI("[%s] [%s] %s Seek Optimization will be executed. New baseTimeMs is %ld, numOfRenderedFrame = "
                         "%zu ",
                         "onSeek", static_cast<long>(baseUs), mFrcQueue->size());
            }
            // Returning without the base seek is what saves the flush: the codec keeps its buffers
            // and its position.
            return android::OK;
        }
        DEC_LOGI("[%s] [%s] %s SKIP seek optimization. LastEndContentTime = %ld, CurrentEndContentTime = %ld", "onSeek",
                 static_cast<long>(mLastEndContentTimeUs), static_cast<long>(endUs));
        setMaxCodecPerformance(true);
    }
    mLastEndContentTimeUs = endUs;
    // onZebWrapperNotify throws away client frames older than the last rendered time. Without this
    // reset, a seek backwards would make the new frames look late.
    mLastRenderTimeUs = -1;
    // Zero makes the end-of-stream branch look the duration up instead of using one from before
    // the seek.
    mLastDecodedDurationUs = 0;
    // Marks the group of pictures that this exact seek decodes through, so a newer seek into the
    // same group can go on without a flush. The value -1 rules that out for the other modes.
    mPassingOverSyncUs = mSeekMode == kSeekExact ? mSource->getPreviousSyncFrameTimeUs(mSeekTimeUs) : -1;
    mPassedOverStartUs = mPassedOverEndUs = -1;
    mFrameDurationMap.clear();
    mFrameDropper->clear();
    mSeiDataInfo.clear();
    mBufferMetaMap.clear();
    // Runs before the base seek because it may hand surface-queue buffers back to the codec by
    // index, and a codec flush makes such indices invalid.
    flushZebBuffers();
    mFrameDropper->updateRegionInfo(std::dynamic_pointer_cast<InputVideoItem>(mMediaItem));
    return MediaDecoder::onSeek();
}

// Returns true if the target can be reached without a flush. The queue's front is then the wanted
// frame, or the queue is empty and the decoder simply continues forward. Frames already popped on
// the way stay released even if the answer turns out to be false.
bool VideoDecoder::trySkipSeek() {
    const int64_t prevSyncTimeUs = mSource->getPreviousSyncFrameTimeUs(mSeekTimeUs);
    if (prevSyncTimeUs == -1) {
        DEC_LOGI("[%s] [%s] %s failed to get prevSyncTimeUs", "trySkipSeek");
        return false;
    }
    MM_LOGD_AS("trySkipSeek", "[%s] %s enter. previousSyncTimeMs %ld seekTimeMs %ld mLastDecodedBufferTimeMs %ld",
               static_cast<long>(prevSyncTimeUs / kUsPerMs), static_cast<long>(mSeekTimeUs / kUsPerMs),
               static_cast<long>(mLastDecodedBufferTimeUs / kUsPerMs));
    // Portrait video takes the flush path but is still marked as an exact seek, so frames before
    // the target are passed over.
    if (mIsPortraitVideo) {
        setMaxCodecPerformance(true);
        mIsExactSeek = true;
        return false;
    }
    if (mFrcQueue->empty()) {
        DEC_LOGI("[%s] [%s] %s there's no buffer in queue mLastDecodedBufferTimeUs %ld", "trySkipSeek",
                 static_cast<long>(mLastDecodedBufferTimeUs));
        // The decoder stands between the target's sync frame and the target, so decoding on gets
        // there. With a sync frame at 1000000 and a target of 1500000, a last frame at 1200000
        // qualifies. One at 900000 does not, because a flush can jump straight to the sync frame.
        if (prevSyncTimeUs <= mLastDecodedBufferTimeUs && mLastDecodedBufferTimeUs < mSeekTimeUs) {
            DEC_LOGI("[%s] [%s] %s : decode without flush, mLastDecodedBufferTimeUs %ld < mSeekTimeUs %ld",
                     "trySkipSeek", static_cast<long>(mLastDecodedBufferTimeUs), static_cast<long>(mSeekTimeUs));
            setMaxCodecPerformance(true);
            mIsExactSeek = true;
            return true;
        }
        // An exact seek still on its way to its target (a newer seek took its place) goes on to the new one when
        // that lies in the same group of pictures and its frame has not been passed over yet.
        if (mPassingOverSyncUs >= 0 && prevSyncTimeUs == mPassingOverSyncUs &&
            (mPassedOverStartUs < 0 ||
             isDiscardedTime(mPassedOverStartUs, mPassedOverEndUs - mPassedOverStartUs, mSeekTimeUs))) {
            // If the last frame passed over ended at 233333 after starting at 200000, a new target
            // of 190000 is already behind it and needs a flush.
            DEC_LOGI("[%s] [%s] %s : decode without flush, passed over up to %ld < mSeekTimeUs %ld", "trySkipSeek",
                     static_cast<long>(mPassedOverEndUs), static_cast<long>(mSeekTimeUs));
            setMaxCodecPerformance(true);
            mIsExactSeek = true;
            return true;
        }
        return false;
    }
    // Frames that came out of the client are not reused for a seek.
    if (mFrcQueue->hasClientEntry()) {
        DEC_LOGI("[%s] [%s] %s mediaItem[%d] seek optimization is skipped. Previous zeb buffers remain. mSeekTimeMs = "
                 "%ld",
                 "trySkipSeek", mMediaItem->getID(), static_cast<long>(mSeekTimeUs / kUsPerMs));
        return false;
    }
    const int64_t firstUs = mFrcQueue->front()->timeUs;
    // Frames before the front have already left the queue, so an earlier target can't be served
    // from it.
    if (mSeekTimeUs < firstUs) {
        DEC_LOGI("[%s] [%s] %s : return false. timeUs %ld > mSeekTimeUs %ld", "trySkipSeek", static_cast<long>(firstUs),
                 static_cast<long>(mSeekTimeUs));
        return false;
    }
    const int64_t avgSyncIntervalUs = mSource->getSyncFrameAvgIntervalUs();
    // A target further ahead than the average distance between sync frames is left to the flush.
    // With an interval of 1000000 and a front at 0, a target of 1500000 is too far. An interval of
    // zero or less switches the check off.
    if (avgSyncIntervalUs > 0 && mSeekTimeUs - firstUs > avgSyncIntervalUs) {
        DEC_LOGI("[%s] [%s] %s : return false. mSeekTimeUs - timeUs = %ld > avgSyncFrameIntervalUs = %ld", "trySkipSeek",
                 static_cast<long>(mSeekTimeUs - firstUs), static_cast<long>(avgSyncIntervalUs));
        return false;
    }
    while (!mFrcQueue->empty()) {
        std::shared_ptr<MediaCodecBufferInfo> record = mFrcQueue->front();
        const int32_t flags = record->flags;
        if (flags == OutputChunk::kFlagEos || flags == OutputChunk::kFlagEndPadding || flags == OutputChunk::kFlagPadding) {
            DEC_LOGI("[%s] [%s] %s : return false. buffer is eos flag no more buffers may be not existing on the queue "
                     "after the flag. buffer->flag = %d, bufferQueueSize = %lu",
                     "trySkipSeek", flags, static_cast<unsigned long>(mFrcQueue->size()));
            return false;
        }
        // A front frame older than the target's sync frame belongs to an earlier group of
        // pictures, so starting from the sync frame is the shorter way.
        if (record->timeUs < prevSyncTimeUs) {
            DEC_LOGI("[%s] [%s] %s : return false. timeUs %ld < prevSyncTimeUs %ld", "trySkipSeek",
                     static_cast<long>(record->timeUs), static_cast<long>(prevSyncTimeUs));
            return false;
        }
        // Must be computed before the duration entry is removed below. The multiplier is 1 here.
        const int64_t durationUs = timelineDurationUs(record->timeUs, frameDurationUs(record->timeUs), 1);
        if (!passesOver(record->timeUs, durationUs)) {
            DEC_LOGI("[%s] [%s] %s found buffer timeUs %ld", "trySkipSeek", static_cast<long>(record->timeUs));
            // The frame stays at the front, where onSeek takes its time as the new base.
            return true;
        }
        DEC_LOGI("[%s] [%s] %s release buffer timeUs %ld flag = %d", "trySkipSeek", static_cast<long>(record->timeUs),
                 flags);
        // A frame already rendered into the queue is no longer the codec's.
        if (!mFrontRendered && mCodec != nullptr) mCodec->releaseOutputBuffer(record->index);
        mFrcQueue->pop();
        // Both values describe the front frame, so they start afresh for the one that moves up.
        mFrontRendered = false;
        mFrontAcquireTimeouts = 0;
        removeFromDurationMap(record->timeUs);
        // Popping has made room, so input that had to wait is resumed. It is posted as a message
        // and therefore runs after this seek has been handled.
        if (mFrcQueue->size() <= kInputResumeQueueSize && !mPendingInputIndices.empty()) {
            (new android::AMessage(kWhatHandleInput, this))->post();
        }
    }
    // The whole queue lay before the target. The decoder carries on from where it is, and
    // handleAnOutputBuffer passes frames over until one fits.
    DEC_LOGI("[%s] [%s] %s decode without flush", "trySkipSeek");
    setMaxCodecPerformance(true);
    mIsExactSeek = true;
    return true;
}

}  // namespace ROVivazevazo
