// Hands out an item's compressed video through a small state machine driven by getFrameOutput: one
// codec-configuration chunk, then source samples in read order, then one end chunk, then null. The
// flags mCsdPassed and mEosPassed hold that state; prepare and seekTo reset them. Neither of these
// delivers a sample: they store a seek in mReadOptions, and the next sample read carries it out
// and clears it. prepare has to succeed before samples can flow, since it opens the source and
// sets the item. Chunks own copies of their bytes, so source buffers go back as soon as each call
// ends.
#define LOG_TAG "RewriteTrack"
#include "ROVivazevazo/Media/Track/RecordArena.h"
#include "ROVivazevazo/Media/Track/Rewrite/RewriteTrack.h"

#include <log/log.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MetaData.h>

#include <cmath>
#include <cstring>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Common/NalUnitParser.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/Rewrite/RewriteVideoOutputChunk.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
constexpr int32_t kExportViewMode = 1;
constexpr int32_t kFrameworkTypeDefault = 0;
constexpr int32_t kDisplayColorTypeHdr10 = 1;

using ReadOptions = android::MediaTrack::ReadOptions;

// Releases a sample read from the source.
struct SampleReleaser {
    void operator()(android::MediaBufferBase* sample) const {
        if (sample) sample->release();
    }
};
using Sample = std::unique_ptr<android::MediaBufferBase, SampleReleaser>;

// data() points at the start of the whole buffer; the valid bytes begin range_offset() further on
// and run for range_length().
const uint8_t* sampleBytes(android::MediaBufferBase& sample) {
    return static_cast<const uint8_t*>(sample.data()) + sample.range_offset();
}
}  // namespace

// The constructor aborts the process when this is false, so test it before building a track.
bool RewriteTrack::IsValidMode(const MultimediaContext& context) {
    return context.getViewMode() == kExportViewMode && context.getFrameworkType() == kFrameworkTypeDefault &&
           context.isRewritable();
}

RewriteTrack::RewriteTrack(const std::weak_ptr<MultimediaContext>& context,
                           const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : VideoTrack(context, notify) {
    MM_LOGI_AS("RewriteTrack", "[%s] %s enter");
    std::shared_ptr<MultimediaContext> ctx = context.lock();
    // An expired context counts as an invalid mode and is logged with -1 for both numbers.
    if (!ctx || !IsValidMode(*ctx)) {
        MM_LOGE_AS("RewriteTrack", "[%s] %s Invalid Mode frameworkType = %d viewMode = %d isRewritable = %d",
                   ctx ? ctx->getFrameworkType() : -1, ctx ? ctx->getViewMode() : -1,
                   ctx && ctx->isRewritable() ? 1 : 0);
        LOG_ALWAYS_FATAL("Should not be here.");
    }
}

RewriteTrack::~RewriteTrack() { MM_LOGI_AS("~RewriteTrack", "[%s] %s RewriteTrack is for mediaItem[%d]", itemId()); }

// Returns 0 on success and kUnknownError when the base preparation or opening the track fails. The
// order matters: the source must be open before its first sample is examined, and the start seek
// is stored last so that it is still pending when getFrameOutput reads.
int RewriteTrack::prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) {
    std::lock_guard<std::mutex> l(mLock);
    if (MediaTrack::prepare(item, trackIndex) != 0) return kUnknownError;
    MM_LOGI("[%s] %s enter mediaItem[%d]", itemId());
    mVideoItem = std::dynamic_pointer_cast<InputVideoItem>(item);
    MM_LOGI("[%s] %s filepath = %s will be prepared.", item->getFilePath().c_str());
    // The item's own byte range of the file: media embedded in a larger file is read where it lies.
    if (!openTrack(item, "video/", -1, false, LOG_TAG)) return kUnknownError;
    mSource->setSpeedTimeGenerator(std::make_shared<SpeedTimeGenerator>(item));
    mCsdPassed = false;
    mEosPassed = false;
    mFirstSamplePassed = false;
    mLastExtractedTimeStampUs = 0;
    mHdrStaticMeta.clear();
    // HDR10 streams carry their static metadata in-band.
    mHasHdrStaticMeta = mTrackInfo->mIsHDRVideo && mTrackInfo->mDisplayColorType == kDisplayColorTypeHdr10;
    // For streams other than HDR10 the check counts as done from the start, so
    // createFrameOutputChunk adds no prefix to them.
    mHdrStaticMetaChecked = !mHasHdrStaticMeta;
    // This read moves the source to the beginning of the stream; the seek stored below brings it
    // back to the item's start.
    if (mHasHdrStaticMeta) takeStaticMetaFromFirstSample();
    const int64_t startUs = item->getStartContentTimeUs();
    // Samples can be decoded only from a sync frame onward, so output begins at the sync frame
    // nearest to the start, which may lie before or after it. With sync frames at 4000000 and
    // 5500000 and a start of 5000000, the first sample is the one at 5500000.
    mReadOptions.setSeekTo(startUs, ReadOptions::SEEK_CLOSEST_SYNC);
    MM_LOGI("[%s] %s startTimeUs = %ld ", static_cast<long>(startUs));
    // A track without a frame rate keeps the default interval.
    const float frameRate = static_cast<float>(mTrackInfo->mFramerate);
    if (frameRate > 0.0f) {
        // At 30 frames per second this gives 33333.3, stored as 33333 µs. A tiny rate can overflow
        // the division to infinity, which has no valid integer conversion, hence the check before
        // the cast.
        const float intervalUs = (1000.0f / frameRate) * 1000.0f;
        if (std::isfinite(intervalUs)) mFrameTimeIntervalUs = static_cast<int64_t>(intervalUs);
    }
    return 0;
}

// Reads from time 0 whatever the item's start is. Any failure leaves mHdrStaticMeta empty without
// failing prepare, and then no prefix is added later. Runs with mLock held by prepare.
void RewriteTrack::takeStaticMetaFromFirstSample() {
    ReadOptions options;
    options.setSeekTo(0, ReadOptions::SEEK_PREVIOUS_SYNC);
    android::MediaBufferBase* raw = nullptr;
    if (mSource->read(&raw, &options) != android::OK || raw == nullptr) return;
    // Owns the buffer from here, so every return below releases it.
    Sample sample(raw);
    uint32_t start = 0;
    uint32_t size = 0;
    const uint32_t length = static_cast<uint32_t>(sample->range_length());
    NalUnitParser parser(mContext);
    // The unit found must lie inside the sample.
    if (!parser.getHdrStaticMetaStream(start, size, sampleBytes(*sample), length) || size == 0 || start > length ||
        size > length - start) {
        // A unit that overruns the sample ends here too: with a length of 100, a start of 90 and a
        // size of 20, only 10 bytes remain. The start is compared with the length first, so the
        // unsigned subtraction cannot wrap.
        MM_LOGE("[%s] %s fail to update static meta");
        return;
    }
    updateStaticMetaFromStream(sampleBytes(*sample) + start, size);
}

// Copies the bytes, so the caller may free its buffer afterwards. An empty or null update keeps
// the configuration already stored. It takes no lock, while getFrameOutput reads mCsd under mLock,
// so the two must not overlap.
void RewriteTrack::updateCsdFromTrackMeta(const void* data, size_t size) {
    MM_LOGI("[%s] %s enter. data = %p, size = %zu", data, size);
    if (size == 0 || data == nullptr) {
        MM_LOGI("[%s] %s cannot update CSD. Size is 0");
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    mCsd.assign(bytes, bytes + size);
}

// The copy is needed because takeStaticMetaFromFirstSample releases the sample that holds these
// bytes right after this call. An empty or null update keeps the old data.
void RewriteTrack::updateStaticMetaFromStream(const void* data, size_t size) {
    MM_LOGI("[%s] %s enter. data = %p, size = %zu", data, size);
    if (size == 0 || data == nullptr) {
        MM_LOGI("[%s] %s cannot update HDR static meta. Size is 0");
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    mHdrStaticMeta.assign(bytes, bytes + size);
}

// Only the presence of the unit counts here; the position the parser reports is dropped.
bool RewriteTrack::isHdrStaticMetaExisting(const void* data, unsigned size) const {
    uint32_t start = 0;
    uint32_t length = 0;
    NalUnitParser parser(mContext);
    if (!parser.getHdrStaticMetaStream(start, length, static_cast<const uint8_t*>(data), size)) return false;
    MM_LOGI("[%s] %s doesn't need to copy HDR static meta data to stream.");
    return true;
}

// Null data gives a chunk without bytes and with size 0, as used for the end of stream. May change
// mHdrStaticMetaChecked, so getFrameOutput calls it with mLock held. Both times come from timeUs,
// the millisecond one truncated: 33366 µs becomes 33 ms.
std::shared_ptr<RewriteVideoOutputChunk> RewriteTrack::createFrameOutputChunk(const uint8_t* data, size_t size,
                                                                               int64_t timeUs, uint32_t flags) {
    auto chunk = makeRecordShared<RewriteVideoOutputChunk>();
    chunk->absoluteTimeMs = timeUs / kUsPerMs;
    chunk->timeUs = timeUs;
    chunk->flags = flags;
    chunk->mediaItem = mMediaItem;
    if (mTrackInfo) chunk->codecType = mTrackInfo->mCodecType;
    if (data != nullptr) {
        size_t prefix = 0;
        // Tests the lowest bit alone. kFlagsSyncSample is 1025, or 1024 + 1, and passes;
        // kFlagsSample (1024) and kFlagsCsd (1026, or 1024 + 2) do not, so the configuration chunk
        // gets no prefix.
        if ((flags & RewriteVideoOutputChunk::kFlagSync) != 0) {
            if (mHasHdrStaticMeta && !mHdrStaticMetaChecked) {
                mHdrStaticMetaChecked = isHdrStaticMetaExisting(data, static_cast<unsigned>(size));
            }
            // When the sample lacks the unit and none was saved, the check stays open and the next
            // sync sample is examined again.
            if (!mHdrStaticMetaChecked && !mHdrStaticMeta.empty()) {
                prefix = mHdrStaticMeta.size();
                MM_LOGI(
                    "[%s] %s start copy first item frame streamSize = %zu, hdr static info size = %zu, hdr static "
                    "info = %p, encodedStreamSize = %zu",
                    size, prefix, static_cast<const void*>(mHdrStaticMeta.data()), prefix + size);
                // Only prepare opens the check again, so the prefix goes out at most once per
                // prepare, and later sync samples are copied unchanged.
                mHdrStaticMetaChecked = true;
                MM_LOGI("[%s] %s set static meta forcely");
            }
        }
        // The chunk outlives the source buffer, which getFrameOutput releases on return, so the
        // bytes are copied. A saved unit of 30 bytes and a sample of 1000 make a stream of 1030,
        // with the sample starting at offset 30.
        std::shared_ptr<uint8_t[]> bytes(new uint8_t[prefix + size]);
        if (prefix > 0) std::memcpy(bytes.get(), mHdrStaticMeta.data(), prefix);
        if (size > 0) std::memcpy(bytes.get() + prefix, data, size);
        chunk->streamData = bytes;
        chunk->streamSize = prefix + size;
    }
    MM_LOGD("[%s] %s frameOutputChunk mediaItem[%d] timeStampMs(absoluteTimeMS, codecTimeMs) = (%ld,%ld) flag = %d "
            "codecType = %d",
            itemId(), static_cast<long>(chunk->absoluteTimeMs), static_cast<long>(timeUs / kUsPerMs),
            static_cast<int>(flags), chunk->codecType);
    return chunk;
}

// Call with mLock held. After this getFrameOutput returns null until prepare or seekTo clears
// mEosPassed. The chunk carries time 0, not the end time of the content.
std::shared_ptr<OutputChunk> RewriteTrack::endOfStream() {
    mEosPassed = true;
    return createFrameOutputChunk(nullptr, 0, 0, kFlagsEos);
}

// Null means that the track is not prepared, that the end chunk has already gone out, or that the
// source gave no buffer although more frames are due.
std::shared_ptr<OutputChunk> RewriteTrack::getFrameOutput() {
    std::lock_guard<std::mutex> l(mLock);
    if (!mMediaItem || !mSource) return nullptr;
    const int64_t endUs = mMediaItem->getAdjustedEndContentTimeUs();
    if (mEosPassed) {
        MM_LOGD(
            "[%s] %s Eos stream is already passed lastStreamTimeStampMs = %ld, contentEndTimeMs = %ld duration %ld",
            static_cast<long>(mLastExtractedTimeStampUs / kUsPerMs), static_cast<long>(endUs / kUsPerMs),
            static_cast<long>(mMediaItem->getDuration()));
        return nullptr;
    }
    if (!mCsdPassed) {
        MM_LOGI("[%s] %s CSD has never been passed. CSD size %zu is passed now.", mCsd.size());
        // Returning before any read leaves the stored seek untouched for the next call. The
        // configuration chunk goes out even when mCsd is empty, then without bytes.
        mCsdPassed = true;
        return createFrameOutputChunk(mCsd.empty() ? nullptr : mCsd.data(), mCsd.size(), 0, kFlagsCsd);
    }
    android::MediaBufferBase* raw = nullptr;
    const android::status_t err = mSource->read(&raw, &mReadOptions);
    // A seek applies to one read. Left in place, it would send each later read back to the same
    // sync frame.
    mReadOptions.clearSeekTo();
    // Takes ownership straight after the read, so the buffer is released on every path, including
    // the one that drops a sample past the end.
    Sample sample(raw);
    const int64_t startMs = mMediaItem->getStartContentTimeMs();
    if (err == android::OK && sample) {
        // Stays 0 when the sample carries no time.
        int64_t timeUs = 0;
        sample->meta_data().findInt64(android::kKeyTime, &timeUs);
        // The end is exclusive: with an end of 5000000, a sample at 4966667 is handed out and one
        // at exactly 5000000 ends the stream.
        if (timeUs < endUs) {
            int32_t sync = 0;
            const uint32_t flags =
                sample->meta_data().findInt32(android::kKeyIsSyncFrame, &sync) && sync != 0 ? kFlagsSyncSample
                                                                                               : kFlagsSample;
            MM_LOGD(
                "[%s] %s create output stream chunk timeStampUs = %ld, timeStampMs = %ld size = %zu, range offset = "
                "%zu, range length = %zu, mLastExtractedTimeStampMs = %ld startContentTimeMs = %ld endContentTimeMs "
                "= %ld duration %ld",
                static_cast<long>(timeUs), static_cast<long>(timeUs / kUsPerMs), sample->size(),
                sample->range_offset(), sample->range_length(),
                static_cast<long>(mLastExtractedTimeStampUs / kUsPerMs), static_cast<long>(startMs),
                static_cast<long>(endUs / kUsPerMs), static_cast<long>(mMediaItem->getDuration()));
            std::shared_ptr<OutputChunk> chunk =
                createFrameOutputChunk(sampleBytes(*sample), sample->range_length(), timeUs, flags);
            // The first output is recorded once after each prepare or seek; the last output is
            // replaced with every sample.
            if (!mFirstSamplePassed) {
                mFirstSamplePassed = true;
                setFirstFrameOutput(chunk);
            }
            setLastFrameOutput(chunk);
            // Kept for the test below that decides whether a read without a buffer means the end.
            mLastExtractedTimeStampUs = timeUs;
            return chunk;
        }
        MM_LOGI(
            "[%s] %s reaches end of stream. err = %d, timeStampMs = %ld, mLastEndContentTimeMs = %ld, "
            "frameTimeIntervalMs = %ld startContentTimeMs = %ld endContentTimeMs = %ld duration %ld",
            0, static_cast<long>(timeUs / kUsPerMs), static_cast<long>(mLastExtractedTimeStampUs / kUsPerMs),
            static_cast<long>(mFrameTimeIntervalUs / kUsPerMs), static_cast<long>(startMs),
            static_cast<long>(endUs / kUsPerMs), static_cast<long>(mMediaItem->getDuration()));
        return endOfStream();
    }
    if (err == android::OK) {
        // The read succeeded without a buffer. If one more frame would fit before the end, null is
        // returned and the stream stays open. With an end of 5000000 and an interval of 33333, a
        // last time of 4900000 gives 4933333 and null, while 4980000 gives 5013333 and ends the
        // stream.
        if (mLastExtractedTimeStampUs + mFrameTimeIntervalUs < endUs) {
            MM_LOGE("[%s] %s no media buffer from source err = %d", err);
            return nullptr;
        }
        return endOfStream();
    }
    if (err == android::ERROR_END_OF_STREAM) {
        MM_LOGI("[%s] %s reaches end of stream. err = %d, startContentTimeMs = %ld endContentTimeMs = %ld duration %ld",
                err, static_cast<long>(startMs), static_cast<long>(endUs / kUsPerMs),
                static_cast<long>(mMediaItem->getDuration()));
        return endOfStream();
    }
    // A read error (the file ends early, cannot be read or holds invalid data) is the item's, as on the decoding
    // path: it is reported, and the item's stream ends with what was read. The report only queues a task for the
    // processor's looper, so it is posted under the lock.
    MM_LOGE("[%s] %s unexpected err = %d", err);
    notifyReadError(err);
    return endOfStream();
}

// Resets the state machine and stores the seek for the next sample read; nothing is read here. The
// configuration is sent again first. Returns true even when the track has no item yet.
bool RewriteTrack::seekTo(int64_t absoluteSeekTimeUs, SeekMode /*mode*/) {
    std::lock_guard<std::mutex> l(mLock);
    mCsdPassed = false;
    mEosPassed = false;
    if (!mMediaItem || !mSpeedTimeGenerator) return true;
    mSpeedTimeGenerator->update(mMediaItem, false);
    const int64_t contentStartUs = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(mMediaItem->getStartContentTimeUs());
    const int64_t absoluteUs = mMediaItem->getAbsoluteTimeUs();
    const int64_t paddingMs = mMediaItem->getPadding();
    const int64_t itemStartUs = absoluteUs + paddingMs * kUsPerMs;
    // Moves the timeline position into content time. With the item at 10000000, a padding of 500
    // ms and a content start of 2000000, the item's picture begins at 10500000, so a seek to
    // 12000000 becomes 3500000.
    int64_t codecSeekUs = absoluteSeekTimeUs - itemStartUs + contentStartUs;
    // Within the leading padding the formula would point before the content start: in the same
    // example a seek to 10200000 gives 1700000, so 2000000 is used instead.
    if (paddingMs >= 1 && absoluteSeekTimeUs >= absoluteUs && absoluteSeekTimeUs < itemStartUs) {
        MM_LOGI(
            "[%s] %s trying to seek on padding area. Decoder seekTo will start from contentStartTime. "
            "absoluteSeekTimeUs = %ld",
            static_cast<long>(absoluteSeekTimeUs));
        codecSeekUs = contentStartUs;
    }
    MM_LOGI("[%s] %s seekTo absoluteSeekTimeUs from parameter = %ld, codec SeekTimeUs = %ld",
            static_cast<long>(absoluteSeekTimeUs), static_cast<long>(codecSeekUs));
    mReadOptions.setSeekTo(codecSeekUs, ReadOptions::SEEK_CLOSEST_SYNC);
    // The remembered first and last outputs belong to the old position; the next sample becomes
    // the new first one.
    clearFrameOutputs();
    mFirstSamplePassed = false;
    return true;
}

}  // namespace ROVivazevazo
