// Samples a track by driving the decoder directly: each process call offers one input and waits
// briefly for one output. One strategy decodes from a sync frame up to the wanted time and hands
// over the first frame that reaches it; the other hands over consecutive PCM until a window is
// filled. In both, advance flushes the decoder and sets the next seek, which the following process
// call uses for its read. The read options and counters have no lock here, so calls on one
// strategy must not overlap.
#define LOG_TAG "SyncSamplingStrategy"
#include "ROVivazevazo/Analyze/Sampling/SyncSamplingStrategies.h"

#include <media/stagefright/MediaCodec.h>

#include "ROVivazevazo/Analyze/AnalyzeTrack.h"
#include "ROVivazevazo/Analyze/CodecUtility.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

namespace {

constexpr uint32_t kFlagEos = android::MediaCodec::BUFFER_FLAG_EOS;
// Longest wait for output in one step, 5 ms; a step that gets nothing returns kTryAgain.
constexpr int64_t kOutputTimeoutUs = 5000;
constexpr int64_t kUsPerMs = 1000;
constexpr float kNormalSpeed = 1.0f;

// Empty when the step's task carries no release task, so callers check it before use. The cast is
// unchecked: "notify" must hold a Task.
std::shared_ptr<VUVurevoruvo::Task> releaseTaskOf(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    std::shared_ptr<void> value;
    task->findSharedPtr("notify", &value);
    return std::static_pointer_cast<VUVurevoruvo::Task>(value);
}

void putInfo(const std::shared_ptr<VUVurevoruvo::Task>& task, const ZUMediaCodecBufferInfo& info) {
    task->setInt("size", info.size);
    task->setLong("presentationTimeUs", info.presentationTimeUs);
    task->setSize("index", info.index);
    task->setInt("flags", static_cast<int32_t>(info.flags));
}

// An interval of 500 ms gives 500000. It gives 0 when the request is gone, and with that
// FullSyncDecodingStrategy's advance does nothing.
int64_t requestIntervalUs(const std::weak_ptr<AnalyzeInfo>& info) {
    auto request = info.lock();
    return request ? request->getIntervalMs() * kUsPerMs : 0;
}

}  // namespace

ExactFrameSamplingStrategy::ExactFrameSamplingStrategy(const std::weak_ptr<AnalyzeInfo>& info,
                                                       const std::weak_ptr<AnalyzeTrack>& track,
                                                       const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : AbstractSamplingStrategy(info, track, notify, kExactFrame, android::MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC) {
}

// The time is kept twice: the read options bring the reader to the sync frame before it, and
// mSeekTimeUs lets process discard the frames in between. For a seek to 1000000 with a sync frame
// at 800000, frames from 800000 up to just before 1000000 are decoded but not handed over.
void ExactFrameSamplingStrategy::seekTo(int64_t timeUs) {
    mSeekTimeUs = timeUs;
    mReadOptions.setSeekTo(timeUs, mSeekMode);
}

int ExactFrameSamplingStrategy::process(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    auto current = track();
    if (!current)
        return kTryAgain;
    CodecUtility::readAndQueueInput(current, &mReadOptions);
    // A seek is meant for one read; left in place, it would send every later read back to the same
    // sync frame.
    mReadOptions.clearSeekTo();
    ZUMediaCodecBufferInfo info;
    uint8_t* data = CodecUtility::getOutputBuffer(current, &info, kOutputTimeoutUs, nullptr);
    if (data == nullptr) {
        // A format change also comes without data, so it has to be told apart from a plain
        // timeout.
        if (info.err == kFormatChanged) {
            MM_LOGI("[%s] %s formatChanged");
            return kFormatChanged;
        }
        return kTryAgain;
    }
    putInfo(task, info);
    const bool eos = (info.flags & kFlagEos) != 0;
    if (eos)
        MM_LOGD("[%s] %s info has EOS flag");
    auto release = releaseTaskOf(task);
    if (info.presentationTimeUs < mSeekTimeUs) {
        MM_LOGD("[%s] %s seeking.... target presentationTime %ld < seek time %ld. Release buffer[%zu]",
                static_cast<long>(info.presentationTimeUs), static_cast<long>(mSeekTimeUs), info.index);
        // The stream ended before the wanted time: the task gets no "buffer", but the index still
        // goes to the release task, so the caller has to run that here too.
        if (eos) {
            MM_LOGD("[%s] %s eos releases");
            if (release)
                release->setSize("index", info.index);
            return kEndOfStream;
        }
        // A frame before the wanted time is given back here, because the caller is told only to
        // try again and never learns that it holds an index.
        CodecUtility::releaseBuffer(current, info.index, false);
        return kTryAgain;
    }
    task->setPointer("buffer", data);
    if (release)
        release->setSize("index", info.index);
    // The last frame can carry data, so a caller must look for "buffer" on kEndOfStream as well.
    return eos ? kEndOfStream : kOk;
}

void ExactFrameSamplingStrategy::advance() {
    // Flushing first discards frames decoded beyond the old target, so they cannot be mistaken for
    // output of the new seek.
    CodecUtility::flush(track());
    // Steps from the requested time, not from the frame's: with 500 ms the targets are 0, 500000
    // and 1000000, even if the frame handed over for the second lay at 516000.
    seekTo(mSeekTimeUs + requestIntervalUs(mAnalyzeInfo));
    MM_LOGD("[%s] %s next previous sync seek :%ld", static_cast<long>(mSeekTimeUs / kUsPerMs));
}

// Window length and gap both start as the request's interval.
FullSyncDecodingStrategy::FullSyncDecodingStrategy(const std::weak_ptr<AnalyzeInfo>& info,
                                                   const std::weak_ptr<AnalyzeTrack>& track,
                                                   const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : AbstractSamplingStrategy(info, track, notify, kFullSync, android::MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC),
      mFillDurationUs(requestIntervalUs(info)),
      mIntervalUs(requestIntervalUs(info)) {}

// No target time is kept, so PCM from before the requested time is handed over too.
void FullSyncDecodingStrategy::seekTo(int64_t timeUs) { mReadOptions.setSeekTo(timeUs, mSeekMode); }

int FullSyncDecodingStrategy::process(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    MM_LOGD("[%s] %s");
    auto current = track();
    if (!current)
        return kTryAgain;
    CodecUtility::readAndQueueInput(current, &mReadOptions);
    mReadOptions.clearSeekTo();
    ZUMediaCodecBufferInfo info;
    uint8_t* data = CodecUtility::getOutputBuffer(current, &info, kOutputTimeoutUs, nullptr);
    putInfo(task, info);
    // Stays true until the window has counted its first bytes, so steps without output report it
    // as well.
    task->setBool("firstPcm", mTotalDecodedSize == 0);
    // A negative size counts as 0; cast to unsigned, it would turn into a huge total.
    mTotalDecodedSize += static_cast<uint64_t>(info.size > 0 ? info.size : 0);
    mLastDecodedTimeUs = info.presentationTimeUs;
    MM_LOGD("[%s] %s TEST timeUs %ld, size %d, flag %d", static_cast<long>(info.presentationTimeUs), info.size,
            static_cast<int>(info.flags));
    const bool eos = (info.flags & kFlagEos) != 0;
    if (eos)
        MM_LOGD("[%s] %s info has EOS flag");
    if (data == nullptr) {
        if (info.err == kFormatChanged)
            return kFormatChanged;
        if (eos) {
            MM_LOGD("[%s] %s Decoder EOS");
            return kEndOfStream;
        }
        return kTryAgain;
    }
    MM_LOGD("[%s] %s:%d index %zu timeUs %ld flag %d", __LINE__, info.index, static_cast<long>(info.presentationTimeUs),
            static_cast<int>(info.flags));
    task->setPointer("buffer", data);
    if (auto release = releaseTaskOf(task))
        release->setSize("index", info.index);
    // As in the other strategy, kEndOfStream can come together with a filled "buffer".
    return eos ? kEndOfStream : kOk;
}

void FullSyncDecodingStrategy::advance() {
    auto current = track();
    auto audio = current ? std::dynamic_pointer_cast<AudioTrackInfo>(current->mTrackInfo) : nullptr;
    if (mIntervalUs <= 0 || !audio)
        return;
    const int64_t durationUs =
        TimeConverter::convertSizeToTimeUs(static_cast<uint32_t>(mTotalDecodedSize), kNormalSpeed,
                                           audio->mSamplingFreq, audio->mByteDepth, audio->mNumOfChannel);
    // The window has to be exceeded, not just reached: with 500000 to fill, a total of exactly
    // 500000 reads on and 511333 moves to the next window.
    if (durationUs <= mFillDurationUs)
        return;
    // Counts from the start time of the last buffer: one stamped 490000 with an interval of 500000
    // gives a seek to 990000.
    const int64_t nextSeekTimeUs = mLastDecodedTimeUs + mIntervalUs;
    MM_LOGD("[%s] %s TEST lastDecodedTimeUs %ld, nextSeekTimeUs %ld totalDecodedSize %zu",
            static_cast<long>(mLastDecodedTimeUs), static_cast<long>(nextSeekTimeUs),
            static_cast<size_t>(mTotalDecodedSize));
    CodecUtility::flush(current);
    // Starts a new window, so the next step reports "firstPcm" again.
    mTotalDecodedSize = 0;
    mReadOptions.setSeekTo(nextSeekTimeUs, mSeekMode);
}

}  // namespace ROVivazevazo
