// The video decoder's decision for every decoded output buffer, the end padding and output format changes.
#define LOG_TAG "VideoDecoder"
#include <media/stagefright/foundation/ABuffer.h>

#include <algorithm>

#include "ROVivazevazo/Media/Track/DecoderLog.h"
#include "ROVivazevazo/Media/Track/FrameDropper.h"
#include "ROVivazevazo/Media/Track/FrcQueue.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/RecordArena.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Storage/ZMFData.h"

using android::AMessage;
using android::MediaCodecBuffer;
using android::sp;

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
// A frame with less than 500 * 1000 = 500000 us left before the item's end sets off the
// preparation of the next item.
constexpr int64_t kNextItemThresholdMs = 500;
// The padding is stamped 2 ms before the end and the end marker 1 ms before it, so the padding
// comes first on the timeline. Keep this value larger than kEosBeforeEndUs.
constexpr int64_t kEndPaddingBeforeEndUs = 2000;
constexpr int64_t kEosBeforeEndUs = 1000;
constexpr int32_t kBitDepth10 = 10;
constexpr int32_t kExportViewMode = 1;
}  // namespace

// A frame is discarded when it starts before the seek time and also ends no later than the seek
// time plus the slack. Leaving the slack aside, with a seek to 100000 and a duration of 33333, a
// frame at 60000 ends at 93333 and is discarded, while one at 80000 ends at 113333 and is the
// picture on screen at the seek time. A frame that starts at or after the seek time is not
// discarded.
bool VideoDecoder::isDiscardedTime(int64_t timeUs, int64_t durationUs, int64_t seekTimeUs) {
    return timeUs < seekTimeUs && timeUs + durationUs <= seekTimeUs + kSeekSlackUs;
}

bool VideoDecoder::passesOver(int64_t timeUs, int64_t durationUs) const {
    const int64_t startUs = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(mMediaItem->getStartContentTimeUs());
    // In export view a seek beyond the item's start passes over whatever starts before the target,
    // even a frame that reaches across it. In the other cases such a frame is kept and shown from
    // the seek time.
    if (mViewMode == kExportViewMode && mSeekTimeUs > startUs) return timeUs < mSeekTimeUs;
    return isDiscardedTime(timeUs, durationUs, mSeekTimeUs);
}

// Converts a frame's duration from the map into the time it fills on the adjusted timeline. The
// caller passes the result to passesOver or compares it with the time left, so a wrong scale here
// would make an exact seek stop a frame too early or too late.
int64_t VideoDecoder::timelineDurationUs(int64_t timeUs, int64_t durationUs, int32_t frcMultiplier) const {
    if (mMediaItem->getRecordingMode() != 0) {
        std::shared_ptr<ZMFData> zmf = mMediaItem->getZmfData();
        if (!zmf) return durationUs;
        // The duration grows with the frame multiplier and with the ratio of the two frame rates.
        // With a multiplier of 2, a recorded rate of 60, mFrameRate 30 and a duration of 10000,
        // the result is 2 * 60 / 30 * 10000 = 40000.
        return static_cast<int64_t>(static_cast<float>(frcMultiplier) * static_cast<float>(zmf->getFrameRate()) /
                                    mFrameRate * static_cast<float>(durationUs));
    }
    const SpeedDouble speed = mSpeedTimeGenerator->getSpeedFromAdjustedTimeUs(timeUs);
    // Faster playback shortens the frame: 40000 us become 20000 at speed 2 and 80000 at speed 0.5.
    // A speed of zero or less leaves the duration as it is, which also avoids dividing by zero.
    return speed > 0 ? truncToUs(static_cast<SpeedDouble>(durationUs) / speed) : durationUs;
}

// Moves what is stored under a frame's own time to the seek time, so that later lookups with the
// new time still find its metadata and duration. Call it while the old time is still known, before
// the record or variable that holds it is overwritten.
void VideoDecoder::restampToSeekTime(int64_t codecTimeUs) {
    if (codecTimeUs == mSeekTimeUs) return;
    auto meta = mBufferMetaMap.find(codecTimeUs);
    if (meta != mBufferMetaMap.end()) {
        // The format is held here before the erase, because erasing the entry invalidates the
        // iterator.
        sp<AMessage> format = meta->second;
        mBufferMetaMap.erase(meta);
        mBufferMetaMap[mSeekTimeUs] = format;
    }
    if (const int64_t* known = mFrameDurationMap.find(codecTimeUs)) {
        // The frame is shown from the seek time to where it ended.
        const int64_t restUs = std::max<int64_t>(*known - (mSeekTimeUs - codecTimeUs), 0);
        // The remainder is worked out before this removal because the pointer leads into the map.
        // A frame at 80000 lasting 33333 with a seek to 100000 has 33333 - 20000 = 13333 left, and
        // the clamp keeps the remainder from going below zero.
        removeFromDurationMap(codecTimeUs);
        insertDurationInfoToDurationMap(mSeekTimeUs, restUs);
    }
}

// Decides whether one decoded buffer is released unseen or queued, possibly with a new time or
// turned into the end marker. It first compares times and settles the fate of the buffer, then
// fetches its contents, builds a record and hands that to the frame queue or the surface queue. It
// returns false when the contents can't be fetched, and true in the other cases, including a
// released frame.
bool VideoDecoder::handleAnOutputBuffer(size_t index, size_t offset, size_t size, int64_t timeUs, int32_t flags) {
    const int64_t endTimeUs = mMediaItem->getAdjustedEndContentTimeUs();
    // The paths that reject a frame go through this, so the index returns to the codec and the
    // entries for the frame's time don't pile up. It takes the time as an argument because timeUs
    // can be rewritten further down.
    auto releaseUnseen = [&](int64_t time) {
        mCodec->releaseOutputBuffer(index);
        forgetTime(time);
    };
    // The flag is set once a frame at or past the end has been turned into the end marker.
    // Whatever the codec still delivers, its own end of stream included, is released here so that
    // no second marker is queued.
    if (mDecoderReachesEndTime) {
        DEC_LOGD("[%s] [%s] mDecoderReachesEndTime flag is already passed. Skip %s. timeUs = %ld contentEndTime = %ld, "
                 "flag = %d",
                 "handleAnOutputBuffer", static_cast<long>(timeUs), static_cast<long>(endTimeUs), flags);
        releaseUnseen(timeUs);
        return true;
    }
    // timeUs may become the seek time or the end marker's time below. This copy keeps the codec's
    // own stamp for the dynamic metadata lookup and the error log.
    const int64_t codecTimeUs = timeUs;
    const int64_t durationUs = frameDurationUs(timeUs);
    // With an end at 10000000, a frame at 9500000 has exactly 500000 left and does not trigger
    // this, but one at 9500001 does. The last item has no successor to prepare.
    if (!mIsNextItemRequested && !mMediaItem->isLastItem() && endTimeUs - timeUs < kNextItemThresholdMs * kUsPerMs) {
        DEC_LOGD("[%s] [%s] %s item[%d] notify processor to prepare second decoder. currentCodecTime = %ld(us), "
                 "contentEndTime = %ld (us) threshold = %ld(ms)",
                 "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(timeUs), static_cast<long>(endTimeUs),
                 static_cast<long>(kNextItemThresholdMs));
        if (std::shared_ptr<MediaTrack> track = mMediaTrack.lock()) track->notifyPrepareNextItem();
        // Set even if the track is already gone, so the following frames, which are also within
        // the threshold, don't repeat the request.
        mIsNextItemRequested = true;
    }
    // A time outside any region gets the multiplier 1, meaning that no extra frames are asked for.
    std::shared_ptr<RegionInfo> region = mFrameDropper->getRegionInfo(timeUs, false);
    const int32_t multiplier = region ? region->frcMultiplier : 1;
    // Taken from the codec's flags before they can be replaced, so it tells a real end of stream
    // from an end marker made out of a frame below.
    const bool isEos = (flags & android::MediaCodec::BUFFER_FLAG_EOS) != 0;

    // Sets the frame dropper's base once, from the first frame at or after the given seek time. If
    // the start offset lies before the seek time, the base is the frame's time, otherwise the
    // start offset. With offset 0 and a seek to 100000, a first frame at 116000 gives the base
    // 116000; with a seek to 0 the base is 0. timeUs is captured by reference, so the result
    // depends on when this is called.
    auto updateBaseTime = [&](int64_t seekTimeUs) {
        if (seekTimeUs > timeUs || !mFrameDropper->shouldUpdateBaseTime()) return;
        const int64_t startOffsetUs = mSource->getStartOffsetTimeUs();
        int64_t base = startOffsetUs;
        if (startOffsetUs < seekTimeUs) {
            base = timeUs;
            DEC_LOGD("[%s] [%s] %s FrameDropper::baseTime follows very first valid start time %ld",
                     "handleAnOutputBuffer", static_cast<long>(base));
        } else {
            DEC_LOGD("[%s] [%s] %s FrameDropper::baseTime follows startOffset %ld", "handleAnOutputBuffer",
                     static_cast<long>(base));
        }
        mFrameDropper->updateBaseTimeUs(base);
        mFrameDropper->setBaseTimeUpdate(false);
    };

    // This branch works in adjusted timeline time. The portrait branch compares content times
    // instead, so values from the two must not be mixed.
    if (!mIsPortraitVideo) {
        updateBaseTime(mSeekTimeUs);
        if (!isEos) {
            // An end time below 1 counts as no limit. Otherwise the first frame at or past the end
            // becomes the end marker.
            if (endTimeUs >= 1 && timeUs >= endTimeUs) {
                DEC_LOGI("[%s] [%s] %s : item[%d] current decodedTimeUs = %ld is larger than endContentTime = %ld",
                         "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(timeUs),
                         static_cast<long>(endTimeUs));
                flags = OutputChunk::kFlagEos;
                mDecoderReachesEndTime = true;
            } else if (mIsExactSeek && timeUs < mSeekTimeUs) {
                // The stored duration alone would not do for the checks below, since speed and
                // frame multiplication change how long the frame stays on screen.
                const int64_t actualDurationUs = timelineDurationUs(timeUs, durationUs, multiplier);
                if (mInputEosPassed && mLastInputBufferTimeUs == timeUs) {
                    DEC_LOGD("[%s] [%s] %s : item[%d] mInputEosPassed  mLastInputBufferTimeUs = %ld, timeUs = %ld",
                             "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(mLastInputBufferTimeUs),
                             static_cast<long>(timeUs));
                    // Input has ended and this is the last frame that was put in, so no better one
                    // will follow. It is kept and shown at the seek time, because releasing it
                    // would leave the seek without a picture.
                    timeUs = mSeekTimeUs;
                } else if (endTimeUs - timeUs <= actualDurationUs) {
                    DEC_LOGD("[%s] [%s] %s current adjusted timeUs %ld is %ld smaller than endAdjustedContentTime %ld, "
                             "actualFrameDurationUs = %ld(us) frcMultiplier = %d, isZebUsed? %d",
                             "handleAnOutputBuffer", static_cast<long>(timeUs), static_cast<long>(endTimeUs - timeUs),
                             static_cast<long>(endTimeUs), static_cast<long>(actualDurationUs), multiplier,
                             mIsZebUsed ? 1 : 0);
                    // The frame reaches the item's end, so nothing after it could serve the seek.
                    // With an end at 1000000, a frame at 980000 and a duration of 33333, only
                    // 20000 are left and the frame is kept.
                    timeUs = mSeekTimeUs;
                } else if (!passesOver(timeUs, actualDurationUs)) {
                    // The frame on screen at the seek time: shown from it.
                    DEC_LOGD("[%s] [%s] %s : item[%d] decoded output timeUs = %ld, actualFrameDurationUs = %ld holds "
                             "seekTimeUS = %ld",
                             "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(timeUs),
                             static_cast<long>(actualDurationUs), static_cast<long>(mSeekTimeUs));
                    // The frame dropper counts the frames shown from this one's own time on.
                    updateBaseTime(timeUs);
                    // The duration entry has to move before timeUs changes, because the lookup a
                    // few lines below asks for the seek time and expects the shortened remainder
                    // there.
                    restampToSeekTime(timeUs);
                    timeUs = mSeekTimeUs;
                    mLastDecodedBufferTimeUs = timeUs;
                    mLastDecodedDurationUs = frameDurationUs(timeUs);
                } else {
                    DEC_LOGD("[%s] [%s] %s : item[%d] discard current decoded output. timeUs = %ld, frameDurationUs = "
                             "%ld, actualFrameDurationUs = %ld, seekTimeUS = %ld",
                             "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(timeUs),
                             static_cast<long>(durationUs), static_cast<long>(actualDurationUs),
                             static_cast<long>(mSeekTimeUs));
                    // Remembers the span of the latest frame passed over. trySkipSeek reads it to
                    // tell whether a newer target still lies ahead of the decoder.
                    mPassedOverStartUs = timeUs;
                    mPassedOverEndUs = timeUs + actualDurationUs;
                    releaseUnseen(timeUs);
                    return true;
                }
            } else if (mFrameDropper->isDropAt(timeUs)) {
                DEC_LOGD("[%s] [%s] %s buffer with timeUS = %ld is dropped. ", "handleAnOutputBuffer",
                         static_cast<long>(timeUs));
                // Returning here leaves the rendered count and the last decoded time untouched, so
                // a dropped frame affects neither the dropper's counting nor the padding check at
                // the end of the stream.
                releaseUnseen(timeUs);
                return true;
            } else {
                // The end of stream carries no picture time of its own, so this pair is what the
                // EOS branch uses to work out where the video really stopped.
                mLastDecodedBufferTimeUs = timeUs;
                mLastDecodedDurationUs = durationUs;
            }
        } else {
            // The duration known when the last frame was decoded: its map entry may be gone once handed out.
            const int64_t lastDurationUs =
                mLastDecodedDurationUs > 0 ? mLastDecodedDurationUs : frameDurationUs(mLastDecodedBufferTimeUs);
            DEC_LOGI("[%s] [%s] %s item[%d] saw BUFFER_FLAG_EOS flag. mLastDecodedBufferTimeUs = %ld, "
                     "lastDecodedBufferDuration = %ld, adjusted EndContentTimeUs = %ld",
                     "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(mLastDecodedBufferTimeUs),
                     static_cast<long>(lastDurationUs), static_cast<long>(endTimeUs));
            // Fills the gap when the video stops short of the item's end. With an end at 1000000
            // and a last frame at 960000 lasting 33333, the video stops at 993333, so padding goes
            // in at 998000 and the marker follows at 999000. The padding must be pushed here,
            // before the marker's own push further down.
            if (mLastDecodedBufferTimeUs + lastDurationUs < endTimeUs) pushEndPaddingBuffer();
            timeUs = endTimeUs - kEosBeforeEndUs;
        }
        // Reached by kept frames and by end markers. The rejected ones have returned above.
        mFrameDropper->increaseRenderedCount(timeUs);
    } else {
        // The seek time is converted back to content time because the frame times in this branch
        // are compared with the content end.
        const int64_t contentSeekTimeUs = mSpeedTimeGenerator->getOriginalTimeUs(mSeekTimeUs);
        const int64_t contentEndUs = mMediaItem->getEndContentTimeUs();
        updateBaseTime(contentSeekTimeUs);
        if (!isEos) {
            if (timeUs >= contentEndUs) {
                DEC_LOGI("[%s] [%s] %s : item[%d] current decodedTimeUs = %ld is larger than endContentTime = %ld flag = "
                         "%d",
                         "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(timeUs),
                         static_cast<long>(contentEndUs), flags);
                flags = OutputChunk::kFlagEos;
                mDecoderReachesEndTime = true;
            } else if (!(mIsExactSeek && timeUs < contentSeekTimeUs)) {
                if (mFrameDropper->isDrop(timeUs)) {
                    DEC_LOGD("[%s] [%s] %s buffer with timeUS = %ld is dropped. ", "handleAnOutputBuffer",
                             static_cast<long>(timeUs));
                    releaseUnseen(timeUs);
                    return true;
                }
                // Unlike the other branch, this one stores just the time. The end-of-stream branch
                // looks the duration up in the map again.
                mLastDecodedBufferTimeUs = timeUs;
            } else {
                // This is logged before the last two checks, so a frame reported here as discarded
                // can still be kept.
                DEC_LOGD("[%s] [%s] %s : item[%d] discard current decoded output. timeUs = %ld, frameDurationUs = %ld, "
                         "seekTimeUS = %ld, originalSeekTimeUs = %ld",
                         "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(timeUs),
                         static_cast<long>(durationUs), static_cast<long>(mSeekTimeUs),
                         static_cast<long>(contentSeekTimeUs));
                // As the last input frame, it falls through and is kept. Its time stays as
                // decoded, since this branch does not move frames to the seek time.
                if (mInputEosPassed && mLastInputBufferTimeUs == timeUs) {
                    DEC_LOGD("[%s] [%s] %s : item[%d] mInputEosPassed  mLastInputBufferTimeUs = %ld, timeUs = %ld",
                             "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(mLastInputBufferTimeUs),
                             static_cast<long>(timeUs));
                } else {
                    const SpeedDouble speed = mSpeedTimeGenerator->getSpeedFromOriginalTimeUs(timeUs);
                    const int64_t intervalUs =
                        speed > 0 ? truncToUs(static_cast<SpeedDouble>(durationUs) / speed) : durationUs;
                    // The frame is released when its interval ends before the content end, leaving
                    // room for a later one. With an end at 1000000 and a duration of 40000 at
                    // speed 2, the interval is 20000: a frame at 900000 has 100000 left and is
                    // released, one at 985000 has 15000 left and is kept.
                    if (intervalUs < contentEndUs - timeUs) {
                        releaseUnseen(timeUs);
                        return true;
                    }
                    DEC_LOGD("[%s] [%s] %s current adjusted timeUs %ld is %ld smaller than endAdjustedContentTime %ld, "
                             "frame interval = %ld(ms) speed = %Lf, isZebUsed? %d",
                             "handleAnOutputBuffer", static_cast<long>(timeUs), static_cast<long>(contentEndUs - timeUs),
                             static_cast<long>(contentEndUs), static_cast<long>(intervalUs),
                             static_cast<long double>(speed), mIsZebUsed ? 1 : 0);
                }
            }
        } else {
            const int64_t lastDurationUs = frameDurationUs(mLastDecodedBufferTimeUs);
            DEC_LOGI("[%s] [%s] %s item[%d] saw BUFFER_FLAG_EOS flag. mLastDecodedBufferTimeUs = %ld, "
                     "lastDecodedBufferDuration = %ld, EndContentTimeUs = %ld",
                     "handleAnOutputBuffer", mMediaItem->getID(), static_cast<long>(mLastDecodedBufferTimeUs),
                     static_cast<long>(lastDurationUs), static_cast<long>(contentEndUs));
            // A portrait video that stops early gets no padding record. Setting the flag makes the
            // method release anything the codec delivers afterwards.
            if (mLastDecodedBufferTimeUs + lastDurationUs < contentEndUs) mDecoderReachesEndTime = true;
        }
        mFrameDropper->increaseDecodedCount(timeUs);
    }
    // Something is being kept, so the passing over has ended. Left in place, these values would
    // let trySkipSeek continue a seek that has already reached its target.
    mPassingOverSyncUs = mPassedOverStartUs = mPassedOverEndUs = -1;
    // Taken for a frame that is kept only: one passed over is released without its bytes being read.
    sp<MediaCodecBuffer> buffer;
    const android::status_t err = mCodec->getOutputBuffer(index, &buffer);
    if (err != android::OK || buffer == nullptr) {
        DEC_LOGE("[%s] [%s] %s getOutputBuffer is not ok index = %zu, err = %d timeUs = %ld", "handleAnOutputBuffer",
                 index, err, static_cast<long>(codecTimeUs));
        // A successful status with a null buffer is reported as an error too, so that handleError
        // does not receive OK.
        handleError(err != android::OK ? err : kUnexpectedNull);
        return false;
    }
    // The first kept buffer completes the exact seek. The codec leaves its maximum performance
    // mode, and later frames are no longer compared with the seek time.
    if (mIsExactSeek) {
        setMaxCodecPerformance(false);
        mIsExactSeek = false;
    }
    auto record = makeRecordShared<MediaCodecBufferInfo>();
    record->buffer = buffer;
    record->index = index;
    record->offset = offset;
    record->size = size;
    record->timeUs = timeUs;
    record->flags = flags;
    sp<android::ABuffer> sei;
    // The lookup uses the codec's stamp because timeUs may by now be the seek time.
    if (isDynamicMetaValid(codecTimeUs, &sei)) record->dynamicMeta = sei;
    const bool recordIsEos = (flags & OutputChunk::kFlagEos) != 0;
    bool feedToZeb = false;
    if (mIsZebUsed) {
        // Deflicker and portrait processing take each frame, while the other types need a
        // multiplier above 1.
        feedToZeb = mProcessingType == kDeflicker || mProcessingType == kPortrait || multiplier > 1;
        // Outside portrait mode the end marker stays out of the client and just passes through the
        // frame queue. In portrait mode it goes to the surface queue, where
        // feedInputBufferToZebforSurface turns it into an end-of-input signal.
        if (!mIsPortraitVideo && recordIsEos) feedToZeb = false;
    }
    DEC_LOGI("[%s] [%s] %s item[%d] index = %zu, size = %zu, time = %ld, flag = %d feedToZeb %d multiplier %d",
             "handleAnOutputBuffer", mMediaItem->getID(), index, size, static_cast<long>(timeUs), flags,
             feedToZeb ? 1 : 0, multiplier);
    if (!mIsPortraitVideo) {
        // The push comes first because updateZebWrapper reads the picture layout from the front of
        // this queue, and feeding takes its frames from there as well.
        mFrcQueue->push(record, mBufferQueueController, false, feedToZeb, multiplier);
        // If the setup fails, the flag stays false and the next frame tries again. An end marker
        // is not used for it.
        if (mIsZebUsed && !mIsZebInitialized && !recordIsEos) mIsZebInitialized = updateZebWrapper();
        if (feedToZeb) feedInputBufferToZeb();
    } else if (feedToZeb) {
        mSurfaceFeedQueue.push_back(record);
        feedInputBufferToZebforSurface();
    }
    return true;
}

// Queues an empty record that marks the stretch between the last picture and the item's end. It
// holds no codec buffer, so there is nothing to release for it later.
void VideoDecoder::pushEndPaddingBuffer() {
    const int64_t endTimeUs = mMediaItem->getAdjustedEndContentTimeUs();
    MM_LOGD_AS("pushEndPaddingBuffer", "[%s] %s enter. unexpected end padding exits lastBufferTimeUs = %ld, content end time = %ld",
               static_cast<long>(mLastDecodedBufferTimeUs), static_cast<long>(endTimeUs));
    auto record = makeRecordShared<MediaCodecBufferInfo>();
    record->offset = 0;
    record->size = 0;
    record->timeUs = endTimeUs - kEndPaddingBeforeEndUs;
    // trySkipSeek stops at this flag, since no reusable frame follows it in the queue.
    record->flags = OutputChunk::kFlagEndPadding;
    DEC_LOGD("[%s] [%s] %s item[%d] index = %zu, size = %zu, time = %ld, flag = %d", "pushEndPaddingBuffer",
             mMediaItem->getID(), record->index, record->size, static_cast<long>(record->timeUs), record->flags);
    // There is no picture behind the record, so it has no queue controller, is not fed to the
    // client and counts once.
    mFrcQueue->push(record, nullptr, false, false, 1);
}

// Checks the new format completely before any state changes, then stores HDR metadata under the
// format's time and, for portrait video, derives the client's layout and starts it.
void VideoDecoder::onFormatChanged(const sp<AMessage>& format) {
    // A format without a picture size is refused: the item fails, the process keeps running.
    int32_t width = 0, height = 0;
    if (!format->findInt32("width", &width) || !format->findInt32("height", &height) || width <= 0 || height <= 0) {
        DEC_LOGE("[%s] [%s] %s output format without a valid width and height", "onFormatChanged");
        handleError(kUnknownError);
        return;
    }
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    const bool hasCrop = format->findRect("crop", &left, &top, &right, &bottom);
    // The crop edges are inclusive: a width of 1920 allows a right edge of at most 1919, and right
    // equal to left is a crop one pixel wide.
    if (hasCrop && (left < 0 || top < 0 || right < left || bottom < top || right >= width || bottom >= height)) {
        DEC_LOGE("[%s] [%s] %s output format with crop (%d, %d, %d, %d) outside %d x %d", "onFormatChanged", left, top,
                 right, bottom, width, height);
        handleError(kUnknownError);
        return;
    }
    // The portrait setup below takes its fallback stride and elevation from the crop, so it can't
    // do without one.
    if (mIsPortraitVideo && !hasCrop) {
        DEC_LOGE("[%s] [%s] %s portrait output format without crop", "onFormatChanged");
        handleError(kUnknownError);
        return;
    }
    MediaDecoder::onFormatChanged(format);
    int64_t timeUs = -1;
    // A format without a time is filed under -1, apart from the entries of frames with real times.
    if (!format->findInt64("timeUs", &timeUs)) timeUs = -1;
    sp<android::ABuffer> hdr10Plus;
    const bool hasHdr10Plus = format->findBuffer("hdr10-plus-info", &hdr10Plus) && hdr10Plus != nullptr;
    sp<android::ABuffer> staticInfo;
    // The static info is looked up only if no HDR10+ info was found. The whole format is kept just
    // for an HDR export through the client.
    if (mIsZebUsed && isHdrExporting() && (hasHdr10Plus || format->findBuffer("hdr-static-info", &staticInfo))) {
        mBufferMetaMap[timeUs] = format;
    }
    if (hasHdr10Plus) mSeiDataInfo[timeUs] = hdr10Plus;
    if (mIsPortraitVideo) {
        // The edges are inclusive, hence the added 1: left 0 and right 1079 give a width of 1080.
        const int32_t cropWidth = right - left + 1;
        const int32_t cropHeight = bottom - top + 1;
        MM_LOGD_AS("onFormatChanged", "[%s] %s cropLeft = %d cropTop = %d cropRight = %d, cropBottom = %d ", left, top,
                   right, bottom);
        int32_t stride = cropWidth, elevation = cropHeight;
        // findInt32 leaves its target alone when the key is missing, so the crop size remains as
        // the fallback for stride and elevation.
        format->findInt32("stride", &stride);
        format->findInt32("slice-height", &elevation);
        std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
        mZebWrapperParams.stride = stride;
        mZebWrapperParams.elevation = elevation;
        mZebWrapperParams.colorType = info ? info->mDisplayColorType : 0;
        mZebWrapperParams.bitDepth = info ? info->mBitDepth : 8;
        // Ten-bit content with a nonzero colour type doubles the stride, as updateZebWrapper does
        // too: 1088 becomes 2176.
        if (mZebWrapperParams.bitDepth == kBitDepth10 && mZebWrapperParams.colorType != 0) mZebWrapperParams.stride *= 2;
        MM_LOGD_AS("onFormatChanged", "[%s] %s color = %d stride = %d elevation = %d, bitdepth = %d ",
                   mZebWrapperParams.colorType, mZebWrapperParams.stride, mZebWrapperParams.elevation,
                   mZebWrapperParams.bitDepth);
        // A failed start leaves the flag false, so the next format change tries again. For the
        // depth stream initZebWithSurface refuses each time, and the flag is not set here.
        if (!mIsZebInitialized && initZebWithSurface() == android::OK) mIsZebInitialized = true;
    }
}

}  // namespace ROVivazevazo
