// Samples audio in windows: it decodes a stretch of PCM, then jumps ahead by an interval. process
// adds each buffer's size to a running total, and once that total lasts longer than the fill
// duration, advance seeks past the last decoded time and the seek clears the total for the next
// window. When the next jump would land beyond the item's end, process ends the stream instead.
// The interval and fill duration are shared under the queue lock.
#define LOG_TAG "AsyncAudioDecodingStrategy"
#include "ROVivazevazo/Analyze/Sampling/AsyncAudioDecodingStrategy.h"

#include <media/stagefright/MediaCodec.h>

#include "ROVivazevazo/Analyze/AnalyzeTrack.h"
#include "ROVivazevazo/Analyze/CodecUtility.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

namespace {
constexpr uint32_t kFlagEos = android::MediaCodec::BUFFER_FLAG_EOS;
constexpr float kNormalSpeed = 1.0f;
}  // namespace

AsyncAudioDecodingStrategy::AsyncAudioDecodingStrategy(const std::weak_ptr<AnalyzeInfo>& info,
                                                       const std::weak_ptr<AnalyzeTrack>& track,
                                                       const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : AsyncSamplingStrategy(info, track, notify, kAsyncAudio, android::MediaTrack::ReadOptions::SEEK_CLOSEST, 0) {}

// Turns the bytes decoded since the last reset into playing time using the track's audio format.
// The comparison is strict, so a window exactly as long as the fill duration is not yet full, and
// without an audio track it never is. Takes mQueueLock itself, so callers must not hold it.
bool AsyncAudioDecodingStrategy::isWindowFull() {
    auto current = track();
    auto audio = current ? std::dynamic_pointer_cast<AudioTrackInfo>(current->mTrackInfo) : nullptr;
    if (!audio)
        return false;
    const int64_t durationUs =
        TimeConverter::convertSizeToTimeUs(static_cast<uint32_t>(mTotalDecodedSize), kNormalSpeed,
                                           audio->mSamplingFreq, audio->mByteDepth, audio->mNumOfChannel);
    int64_t fillUs = 0;
    {
        std::lock_guard<std::mutex> l(mQueueLock);
        fillUs = mFillDurationUs;
    }
    return durationUs > fillUs;
}

void AsyncAudioDecodingStrategy::seekTo(int64_t timeUs) {
    MM_LOGD("[%s] %s enter seekTimeUs %ld", static_cast<long>(timeUs));
    auto current = track();
    {
        // The output callback cannot take a buffer between the flush and the fence that marks its callbacks.
        std::lock_guard<std::mutex> r(mReadLock);
        std::lock_guard<std::mutex> q(mQueueLock);
        mSeekTimeUs = timeUs;
        if (current)
            current->flush();
        mReadOptions.setSeekTo(timeUs, mSeekMode);
        mLastDecodedTimeUs = 0;
        // Without this reset the window would still count as full, and advance would seek again
        // after the next buffer.
        mTotalDecodedSize = 0;
        mIsOutputEos = false;
        afterFlushLocked();
    }
    // A codec in asynchronous mode delivers no more buffers after a flush until it is started
    // again. Both locks are already released here.
    CodecUtility::startCodec(current);
}

int AsyncAudioDecodingStrategy::process(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    std::shared_ptr<ZUMediaCodecBufferAsync> record;
    std::shared_ptr<VUVurevoruvo::Task> release;
    const int taken = takeRecord(task, &record, &release);
    if (taken == kFormatChanged)
        MM_LOGI("[%s] %s formatChanged");
    // Nothing was taken, so the position and the running total stay as they are.
    if (taken != kOk)
        return taken;

    // Must be read before the size is added below: the total is 0 only at the start of a window,
    // after a seek or an end of stream.
    task->setBool("firstPcm", mTotalDecodedSize == 0);
    mLastDecodedTimeUs = record->presentationTimeUs;
    // A negative size counts as 0, since the cast to unsigned would turn it into a huge total.
    mTotalDecodedSize += static_cast<uint64_t>(record->size > 0 ? record->size : 0);
    if (isWindowFull()) {
        int64_t intervalUs = 0;
        {
            std::lock_guard<std::mutex> l(mQueueLock);
            intervalUs = mIntervalUs;
        }
        const int64_t nextJumpUs = mLastDecodedTimeUs + intervalUs;
        auto request = mAnalyzeInfo.lock();
        auto item = request ? request->getItem() : nullptr;
        const int64_t endUs = item ? item->getEndContentTimeUs() : 0;
        // With the last buffer at 9500000, an interval of 1000000 and an end of 10000000, the jump
        // to 10500000 is too late and this buffer becomes the last. A missing request or item
        // gives an end of 0, so any positive jump time ends the stream.
        if (nextJumpUs > endUs) {
            MM_LOGI("[%s] %s next jump time[%ld] is later than endContentTimeUS[%ld] Setting EOS on the Buffer",
                    static_cast<long>(nextJumpUs), static_cast<long>(endUs));
            // Replaces the other flags, and comes before putRecord so that the record is handed
            // over already marked.
            record->flags = kFlagEos;
        }
    }
    putRecord(task, release, *record);
    // Covers both the decoder's own end of stream and the one set above.
    const bool eos = (record->flags & kFlagEos) != 0;
    if (eos) {
        MM_LOGD("[%s] %s info has EOS flag");
        mTotalDecodedSize = 0;
        return kEndOfStream;
    }
    return record->buffer != nullptr ? kOk : kTryAgain;
}

void AsyncAudioDecodingStrategy::advance() {
    int64_t intervalUs = 0;
    {
        std::lock_guard<std::mutex> l(mQueueLock);
        intervalUs = mIntervalUs;
    }
    // An interval below 1 µs turns jumping off, and the track is decoded continuously.
    if (intervalUs < 1)
        return;
    // The interval counts from the last decoded buffer, not from the window's start: 2000000 plus
    // 1000000 seeks to 3000000.
    if (isWindowFull())
        seekTo(mLastDecodedTimeUs + intervalUs);
}

void AsyncAudioDecodingStrategy::setIntervalUs(int64_t us) {
    {
        std::lock_guard<std::mutex> l(mQueueLock);
        mIntervalUs = us;
    }
    MM_LOGD("[%s] %s Interval set %ld US", static_cast<long>(us));
}

void AsyncAudioDecodingStrategy::setFillDurationUs(int64_t us) {
    {
        std::lock_guard<std::mutex> l(mQueueLock);
        mFillDurationUs = us;
    }
    MM_LOGD("[%s] %s fillDurationUs set %ld US", static_cast<long>(us));
}

}  // namespace ROVivazevazo
