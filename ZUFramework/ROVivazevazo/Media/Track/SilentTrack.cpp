// Produces PCM silence for the length of an item, in blocks, followed by one end chunk. The
// position is not stored as a time: it is the run's start plus the frames handed out since, so
// prepare and seekTo set both together and getFrameOutput moves only the frame count. The public
// methods share this state under mLock, and the private helpers rely on the caller holding it.
// Blocks are recycled once the consumer has let go of them.
#define LOG_TAG "SilentTrack"
#include "ROVivazevazo/Media/Track/SilentTrack.h"

#include <media/MediaCodecBuffer.h>
#include <media/stagefright/foundation/ABuffer.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1000000;
// Every pooled block has the capacity of a full one; a shorter last block only narrows its range.
constexpr size_t kBlockBytes = SilentTrack::kFramesPerBlock * SilentTrack::kBytesPerFrame;
constexpr size_t kEosBufferCapacity = 16;
// Blocks kept for reuse; more are in flight only while the consumer holds them.
constexpr size_t kMaxKeptBlocks = 8;

// Truncates, but is applied to the total count, so the error does not build up. At a rate of
// 44100, for example, 10240 frames give 232199 µs, while ten separate blocks of 1024 would add up
// to 232190.
int64_t framesToUs(int64_t frames) { return frames * kUsPerSecond / SilentTrack::kSampleRateHz; }
// Frames in a span of µs, rounded to the nearest frame.
int64_t usToFrames(int64_t us) {
    // Adding half the divisor undoes the truncation of framesToUs: at 44100 Hz, 1024 frames become
    // 23219 µs, and 23219 µs becomes 1024 frames again.
    return (us * SilentTrack::kSampleRateHz + kUsPerSecond / 2) / kUsPerSecond;
}

// True when only the track refers to the block, its buffer and its values.
bool isDropped(const std::shared_ptr<AudioOutputChunk>& block) {
    // The one allowed reference is the one in mBlocks, so the block must be passed by reference
    // and not copied. Buffer and metadata have their own counts because a consumer may keep either
    // after dropping the chunk.
    if (block.use_count() != 1 || block->mBuffer->getStrongCount() != 1 || block->mMeta->getStrongCount() != 1)
        return false;
    // Pairs with the consumers' releases of their references.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}
}  // namespace

SilentTrack::SilentTrack(const std::weak_ptr<MultimediaContext>& context,
                         const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : MediaTrack(context, notify) {
    mBlocks.reserve(kMaxKeptBlocks);
}

// Returns kUnknownError when the base preparation fails or the duration is negative. A duration of
// 0 is accepted and yields no silent block.
int SilentTrack::prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) {
    std::lock_guard<std::mutex> l(mLock);
    if (item) {
        MM_LOGD("[%s] %s enter mElapsedTimeMs = %ld, startTimeMs %ld, endContentTimeMs %ld",
                static_cast<long>(positionUs() / kUsPerMs), static_cast<long>(item->getStartContentTimeMs()),
                static_cast<long>(item->getAdjustedEndContentTimeMs()));
    }
    if (MediaTrack::prepare(item, trackIndex) != 0) return kUnknownError;
    if (item->getDurationUs() < 0) {
        MM_LOGE("[%s] %s item[%d] refused: durationUs %ld", item->getID(), static_cast<long>(item->getDurationUs()));
        return kUnknownError;
    }
    mSilentSpeedTimeGenerator = std::make_shared<SpeedTimeGenerator>(item);
    // The run is measured in speed-adjusted content time, the same scale getSilentBuffers uses for
    // the end.
    mRunStartUs = mSilentSpeedTimeGenerator->getAdjustedSpeedTimeUs(item->getStartContentTimeUs());
    mFramesOut = 0;
    // The format is announced and written to the content by the first successful prepare only;
    // later calls skip this block.
    if (!mIsFormatNotified) {
        if (std::shared_ptr<Content> content = item->getContent()) {
            content->setSampleRate(kSampleRateHz);
            content->setChannelCount(kChannelCount);
            content->setPcmSize(kBytesPerSample);
        }
        MM_LOGI("[%s] %s set content of item[%d] format SampleRate %d, ChannelCount %d, AudioFormat %d",
                item->getID(), kSampleRateHz, kChannelCount, kBytesPerSample);
        android::sp<android::AMessage> format = new android::AMessage;
        format->setInt32("sample-rate", kSampleRateHz);
        format->setInt32("channel-count", kChannelCount);
        format->setInt32("pcm-encoding", kPcmEncoding16Bit);
        notifyFormatChanged(format);
        mIsFormatNotified = true;
    }
    return 0;
}

bool SilentTrack::seekTo(int64_t absoluteSeekTimeUs, SeekMode /*mode*/) {
    std::lock_guard<std::mutex> l(mLock);
    if (!mMediaItem || !mSilentSpeedTimeGenerator) return true;
    mSilentSpeedTimeGenerator->update(mMediaItem, false);
    // Works in whole milliseconds, so a seek to 1234567 µs counts as 1234 ms.
    const int64_t seekMs = absoluteSeekTimeUs / kUsPerMs;
    const int64_t startUs =
        mSilentSpeedTimeGenerator->getAdjustedSpeedTimeUs(mMediaItem->getStartContentTimeUs());
    const int64_t itemStartMs = mMediaItem->getAbsoluteTime() + mMediaItem->getPadding();
    mIsEosSent = false;
    // Must restart together with mRunStartUs, since the position is their sum. With a start of
    // 2000000 and the item at 10500 ms, a seek to 12000 ms begins at 3500000; one to 10200 ms
    // would give 1700000 and is raised to 2000000.
    mFramesOut = 0;
    // A seek into the leading padding, or before the item, starts the silence at the item's start in its content.
    mRunStartUs = std::max(startUs, (seekMs - itemStartMs) * kUsPerMs + startUs);
    MM_LOGD("[%s] %s out absoluteSeekTimeMS  = %ld mElapsedTimeMs = %ld adjustedEndContentTimeMs = %ld",
            static_cast<long>(seekMs), static_cast<long>(mRunStartUs / kUsPerMs),
            static_cast<long>(mMediaItem->getAdjustedEndContentTimeMs()));
    return true;
}

// Speed-adjusted content time of the next frame to hand out. Read it with mLock held.
int64_t SilentTrack::positionUs() const { return mRunStartUs + framesToUs(mFramesOut); }

std::shared_ptr<OutputChunk> SilentTrack::getFrameOutput() {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGD("[%s] %s enter frameOutput");
    if (mIsEosSent || !mMediaItem) {
        MM_LOGI("[%s] %s no more buffer in the SilentTrack.");
        return nullptr;
    }
    // Null from here means that the silence is used up, so the end chunk follows in the same call.
    if (std::shared_ptr<AudioOutputChunk> chunk = getSilentBuffers()) {
        MM_LOGD("[%s] %s frameOutput absoluteTimeMs = %ld flag = %d", static_cast<long>(chunk->absoluteTimeMs),
                static_cast<int>(chunk->flags));
        return chunk;
    }
    // Makes the end chunk go out once; seekTo clears the flag so that silence can run again.
    mIsEosSent = true;
    return getSilentEosBuffer();
}

// Returning a pooled block adds a reference, which keeps it from being picked again until the
// consumer releases it. It may still carry its old range, bytes and times, so the caller has to
// set them all.
std::shared_ptr<AudioOutputChunk> SilentTrack::takeBlock() {
    for (const auto& block : mBlocks) {
        if (isDropped(block)) return block;
    }
    auto block = std::make_shared<AudioOutputChunk>();
    block->mBuffer = new android::MediaCodecBuffer(nullptr, new android::ABuffer(kBlockBytes));
    block->mMeta = new android::AMessage;
    // With the pool full and every block in use, the new block is not kept and is freed by its
    // last holder.
    if (mBlocks.size() < kMaxKeptBlocks) mBlocks.push_back(block);
    return block;
}

std::shared_ptr<AudioOutputChunk> SilentTrack::getSilentBuffers() {
    MM_LOGD("[%s] %s enter");
    if (!mMediaItem) return nullptr;
    // The end in adjusted content time: the item's start there plus its length on the timeline.
    const int64_t startUs = mSilentSpeedTimeGenerator
                                ? mSilentSpeedTimeGenerator->getAdjustedSpeedTimeUs(mMediaItem->getStartContentTimeUs())
                                : mMediaItem->getStartContentTimeUs();
    const int64_t endUs = startUs + mMediaItem->getDurationUs();
    const int64_t positionNowUs = positionUs();
    MM_LOGD("[%s] %s originalTimeMs item[%d] %ld, adjustTimeMs %ld", itemId(),
            static_cast<long>(mSilentSpeedTimeGenerator
                                  ? mSilentSpeedTimeGenerator->getOriginalTimeUs(positionNowUs) / kUsPerMs
                                  : positionNowUs / kUsPerMs),
            static_cast<long>(positionNowUs / kUsPerMs));
    // Counts frames over the whole run, so rounding happens once and the total length is exact to
    // the nearest frame. At 44100 Hz a second is 44100 frames; with blocks of 1024 that is 43 full
    // ones and a last one of 68. A seek past the end gives zero or less.
    const int64_t framesLeft = usToFrames(endUs - mRunStartUs) - mFramesOut;
    if (framesLeft <= 0) {
        MM_LOGD("[%s] %s timeMs %ld is larger than endTimeMs %ld", static_cast<long>(positionNowUs / kUsPerMs),
                static_cast<long>(endUs / kUsPerMs));
        return nullptr;
    }
    int64_t frames = kFramesPerBlock;
    // A remainder of exactly one block is also the last one.
    if (framesLeft <= kFramesPerBlock) {
        frames = framesLeft;
        MM_LOGI("[%s] %s generate Last pcm. endTimeMs = %ld, timestampMs %ld, speed %Lf, elapsedTimeMs %ld",
                static_cast<long>(endUs / kUsPerMs), static_cast<long>(positionNowUs / kUsPerMs),
                static_cast<long double>(mSilentSpeedTimeGenerator
                                             ? mSilentSpeedTimeGenerator->getSpeedFromAdjustedTimeUs(positionNowUs)
                                             : 1),
                static_cast<long>(positionNowUs / kUsPerMs));
    }
    const size_t size = static_cast<size_t>(frames) * kBytesPerFrame;
    std::shared_ptr<AudioOutputChunk> chunk = takeBlock();
    chunk->mBuffer->setRange(0, size);
    // A recycled block may hold bytes the consumer wrote, so it is cleared each time; zero is
    // silence in signed 16-bit PCM.
    std::memset(chunk->mBuffer->data(), 0, size);
    const int64_t absoluteTimeUs =
        mMediaItem->getAbsoluteTimeUs() + positionNowUs - mMediaItem->getStartContentTimeUs();
    // Setting a key again replaces its value, so a recycled block loses its old times.
    chunk->mMeta->setInt64("timeUs", positionNowUs);
    chunk->mMeta->setInt64("absoluteTimeUs", absoluteTimeUs);
    chunk->flags = OutputChunk::kFlagPadding;
    chunk->absoluteTimeMs = absoluteTimeUs / kUsPerMs;
    MM_LOGI(
        "[%s] %s silentChunk item[%d] absoluteTimeMs %ld size %zu pcmDurationUs %ld, elapsedTimeMs %ld, "
        "timestampMs %ld item[%d] [%ld:%ld](ms)",
        itemId(), static_cast<long>(chunk->absoluteTimeMs), size, static_cast<long>(framesToUs(frames)),
        static_cast<long>(positionNowUs / kUsPerMs), static_cast<long>(positionNowUs / kUsPerMs), itemId(),
        static_cast<long>(startUs / kUsPerMs), static_cast<long>(endUs / kUsPerMs));
    // Advanced last, because the times above describe the first frame of this block.
    mFramesOut += frames;
    return chunk;
}

// Built outside the pool, with a real buffer whose range is empty. The end on the timeline is
// carried only by absoluteTimeUs: an item at 10000 ms with 500 ms of padding and 3000 ms of
// duration gives 13500000. The other two times are 0.
std::shared_ptr<AudioOutputChunk> SilentTrack::getSilentEosBuffer() {
    MM_LOGD("[%s] %s enter mTotalSilentDurationsMs = %ld, adjustedEndContentTimeMs = %ld",
            static_cast<long>(positionUs() / kUsPerMs),
            static_cast<long>(mMediaItem ? mMediaItem->getAdjustedEndContentTimeMs() : 0));
    auto chunk = std::make_shared<AudioOutputChunk>();
    chunk->mBuffer = new android::MediaCodecBuffer(nullptr, new android::ABuffer(kEosBufferCapacity));
    chunk->mBuffer->setRange(0, 0);
    MM_LOGD("[%s] %s sizeOfPcmBuffer = %zu pcmDurationMs = %d", static_cast<size_t>(0), 0);
    chunk->mMeta = new android::AMessage;
    chunk->mMeta->setInt64("timeUs", 0);
    const int64_t endMs =
        mMediaItem ? mMediaItem->getAbsoluteTime() + mMediaItem->getPadding() + mMediaItem->getDuration() : 0;
    chunk->mMeta->setInt64("absoluteTimeUs", endMs * kUsPerMs);
    chunk->flags = OutputChunk::kFlagEos;
    chunk->absoluteTimeMs = 0;
    return chunk;
}

}  // namespace ROVivazevazo
