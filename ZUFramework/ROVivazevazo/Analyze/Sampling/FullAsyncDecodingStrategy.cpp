// Thins fully decoded video to about one frame for each interval by comparing frame times with a
// moving target. With the default interval and a seek to 0, the frame at 0 is queued and the
// target becomes 33000; a frame at 16667 is given back, and one at 33333 is queued and moves the
// target to 66000. The target grows from its own value, not from the frame's time, so rounding
// does not add up.
#define LOG_TAG "FullAsyncDecodingStrategy"
#include "ROVivazevazo/Analyze/Sampling/FullAsyncDecodingStrategy.h"

#include <media/stagefright/MediaCodec.h>

#include "ROVivazevazo/Analyze/AnalyzeTrack.h"
#include "ROVivazevazo/Analyze/CodecUtility.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

namespace {
constexpr uint32_t kFlagEos = android::MediaCodec::BUFFER_FLAG_EOS;
}

FullAsyncDecodingStrategy::FullAsyncDecodingStrategy(const std::weak_ptr<AnalyzeInfo>& info,
                                                     const std::weak_ptr<AnalyzeTrack>& track,
                                                     const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : AsyncSamplingStrategy(info, track, notify, kFullAsync, android::MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC,
                            kDefaultIntervalUs) {}

void FullAsyncDecodingStrategy::seekTo(int64_t timeUs) {
    mSeekTimeUs = timeUs;
    {
        std::lock_guard<std::mutex> l(mReadLock);
        mReadOptions.setSeekTo(timeUs, mSeekMode);
    }
    // The decoder starts before the seek reaches it, so frames decoded from the old position may be queued
    // already: those before the new target go back to the decoder instead of reaching the solution.
    BufferQueue stale;
    {
        std::lock_guard<std::mutex> l(mQueueLock);
        mCurrentCodecTimeUs = timeUs;
        for (auto it = mMediaCodecBufferQueue->begin(); it != mMediaCodecBufferQueue->end();) {
            // Format changes and the end of stream stay queued. With frames at 0, 33000 and 66000
            // and a seek to 50000, the first two are taken out and the third stays.
            if ((*it)->err == 0 && (*it)->presentationTimeUs < timeUs && ((*it)->flags & kFlagEos) == 0) {
                stale.push_back(*it);
                it = mMediaCodecBufferQueue->erase(it);
            } else {
                ++it;
            }
        }
    }
    // The buffers are given back after mQueueLock is released, so output callbacks need not wait
    // for these calls.
    auto current = track();
    for (const auto& record : stale)
        CodecUtility::releaseBuffer(current, record->index, false);
    // Without this, a seek after the end of stream would yield nothing, since both buffer
    // callbacks refuse work while the mark is set.
    mIsOutputEos = false;
    mIsFirst = true;
}

int FullAsyncDecodingStrategy::process(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    std::shared_ptr<ZUMediaCodecBufferAsync> record;
    std::shared_ptr<VUVurevoruvo::Task> release;
    const int taken = takeRecord(task, &record, &release);
    if (taken == kFormatChanged)
        MM_LOGI("[%s] %s formatChanged");
    if (taken != kOk)
        return taken;
    putRecord(task, release, *record);
    task->setInt("isFirst", mIsFirst ? 1 : 0);
    mIsFirst = false;
    // The end falls back to the default interval, so a different one has to be set again before
    // the next run. The index was already handed over above, so this last buffer can be given back
    // as well.
    if ((record->flags & kFlagEos) != 0) {
        MM_LOGD("[%s] %s info has EOS flag");
        std::lock_guard<std::mutex> l(mQueueLock);
        mCurrentCodecTimeUs = 0;
        mIntervalUs = kDefaultIntervalUs;
        return kEndOfStream;
    }
    return record->buffer != nullptr ? kOk : kTryAgain;
}

// Applies from the next queued frame on; the current target stays. With 0 the target stops moving
// and every frame at or after it is queued.
void FullAsyncDecodingStrategy::setIntervalUs(int64_t us) {
    {
        std::lock_guard<std::mutex> l(mQueueLock);
        mIntervalUs = us;
    }
    MM_LOGD("[%s] %s FADS Interval set %ld US", static_cast<long>(us));
}

}  // namespace ROVivazevazo
