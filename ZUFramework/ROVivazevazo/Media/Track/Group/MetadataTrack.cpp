// Reads timed metadata samples straight from an extractor source and hands each out as a chunk
// holding its own copy of the bytes. Preparation opens the source, starts the handler's looper and
// arms a first seek to the item's content start. After that, each event on the handler pulls one
// sample through getFrameOutput. A seek only records the target time and a flag; the next read
// does the work, dropping samples that lie before the target. The read options, the flag and the
// backup chunk carry that state between the two calls.
#define LOG_TAG "MetadataTrack"
#include "ROVivazevazo/Media/Track/Group/MetadataTrack.h"

#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MetaData.h>

#include <cstring>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/Group/MetadataTrackHandler.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kMetadataMime = "application/meta";
constexpr int64_t kUsPerMs = 1000;
// A seek this close to the end reads from this far before it.
constexpr int64_t kEndMarginUs = 100000;
// The closest sample can lie before the requested time, which is why getFrameOutput still compares
// times after a seek.
constexpr android::MediaTrack::ReadOptions::SeekMode kSeekClosest = android::MediaTrack::ReadOptions::SEEK_CLOSEST;
}  // namespace

MetadataTrack::MetadataTrack(const std::weak_ptr<MultimediaContext>& context,
                             const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : MediaTrack(context, notify) {
    MM_LOGD_AS("MetadataTrack", "[%s] %s enter");
}

// Stops the handler's looper if release() has not been called already; a second call finds
// mHandler null and skips that part.
MetadataTrack::~MetadataTrack() {
    MM_LOGD_AS("~MetadataTrack", "[%s] %s enter");
    release();
}

// The steps depend on each other: the extractor gives the source, and the source and track
// description are passed to the handler's constructor. setMediaSource and setHandler run with
// mLock held, so they must not lock it themselves, as std::mutex is not recursive.
int MetadataTrack::prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) {
    std::lock_guard<std::mutex> l(mLock);
    if (MediaTrack::prepare(item, trackIndex) != 0) return kUnknownError;
    MM_LOGI("[%s] %s enter mediaItem[%d]", itemId());
    mExtractor = std::make_shared<MediaExtractorWrapper>();
    MM_LOGI("[%s] %s filepath = %s will be prepared.", item->getFilePath().c_str());
    // The item's own byte range of its file, as the video track reads it.
    if (!mExtractor->create(item->getFilePath(), kMetadataMime, item->getFileOffset(), item->getFileLength(), -1)) {
        MM_LOGE("[%s] %s fail to create extractor");
        return kUnknownError;
    }
    if (!setMediaSource()) {
        MM_LOGE("[%s] %s fail to set mediaSource");
        return kUnknownError;
    }
    const int32_t index = mExtractor->getTrackIndex();
    mTrackInfo = item->getTrackInfo(index);
    // TrackGroup files its members by mTrackID and fails one without a description, so an item
    // that has none for this index gets a minimal one carrying just the id.
    if (!mTrackInfo) {
        mTrackInfo = std::make_shared<MediaTrackInfo>();
        mTrackInfo->mTrackID = index;
    }
    setHandler();
    mMetaSpeedTimeGenerator = std::make_shared<SpeedTimeGenerator>(item);
    mSource->setSpeedTimeGenerator(mMetaSpeedTimeGenerator);
    mSeekTimeUs = item->getStartContentTimeUs();
    // The first read starts at the item's content start, converted to the file's original time.
    // mNeedSeek stays false, so that read returns whatever sample the seek lands on, even one
    // slightly before the start.
    mReadOptions.setSeekTo(mMetaSpeedTimeGenerator->getOriginalTimeUs(mSeekTimeUs), kSeekClosest);
    mNeedSeek = false;
    return 0;
}

bool MetadataTrack::setMediaSource() {
    android::sp<android::IMediaSource> track = mExtractor ? mExtractor->getTrack() : nullptr;
    if (track == nullptr) {
        MM_LOGI("[%s] %s MediaExtractor getTrack is null");
        return false;
    }
    MM_LOGI("[%s] %s, create META MediaDataSource");
    // Called from prepare once the extractor exists. A source that cannot be created or started
    // makes the whole preparation fail.
    mSource = Source::Create(Source::kMetadata, {track}, mMediaItem);
    if (!mSource || mSource->start() != 0) {
        MM_LOGE("[%s] %s Error during start media source");
        return false;
    }
    adoptSourceFormat();
    return true;
}

// The track must already be owned by a shared_ptr, or shared_from_this() fails. The handler keeps
// only a weak pointer back, so track and handler do not keep each other alive. The item id passed
// here is the key under which the handler looks up its post-processor.
void MetadataTrack::setHandler() {
    mHandler = new MetadataTrackHandler(mContext, mSource, mTrackInfo, itemId());
    mHandler->initialize();
    mHandler->setMediaTrack(shared_from_this());
}

// Returns the next sample, or after a seek the first one at or past mSeekTimeUs. The lock is held
// for the whole loop, so a seek from another thread waits until the skipping is done. At the end
// of the stream the result is a chunk with a null mBuffer, which the handler takes as nothing to
// queue.
std::shared_ptr<OutputChunk> MetadataTrack::getFrameOutput() {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGD("[%s] %s enter");
    MM_LOGD("[%s] %s enter frameOutput");
    if (!mSource) return std::make_shared<MetadataOutputChunk>();
    while (true) {
        android::MediaBufferBase* buffer = nullptr;
        const android::status_t err = mSource->read(&buffer, &mReadOptions);
        if (err != android::OK || buffer == nullptr) {
            MM_LOGD("[%s] %s EOS Case err = %d,  needSeek = %d", err, mNeedSeek ? 1 : 0);
            // The stream ended while skipping towards the seek target. The last sample skipped is
            // the nearest one left, so it is returned; it is null if nothing was read since the
            // seek.
            if (mNeedSeek) {
                mNeedSeek = false;
                return mBackupOutputChunk;
            }
            return std::make_shared<MetadataOutputChunk>();
        }
        // Without this the next read would seek to the same place again, and the skipping loop
        // below would not move forward.
        mReadOptions.clearSeekTo();
        // Stays 0 if the sample carries no time.
        int64_t timeUs = 0;
        buffer->meta_data().findInt64(android::kKeyTime, &timeUs);
        MM_LOGD("[%s] %s frameOutput timeStampUs = %ld mSeekTimeUs = %ld  err = %d", static_cast<long>(timeUs),
                static_cast<long>(mSeekTimeUs), err);
        auto chunk = std::make_shared<MetadataOutputChunk>();
        const size_t length = buffer->range_length();
        chunk->mBuffer = new android::ABuffer(length);
        // The sample's own bytes: its range within the platform buffer.
        if (length > 0) {
            memcpy(chunk->mBuffer->data(), static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset(), length);
        }
        chunk->mBuffer->setRange(0, length);
        // Whole milliseconds, rounded down: 33366 us gives 33, while timeUs keeps the exact value.
        chunk->absoluteTimeMs = timeUs / kUsPerMs;
        chunk->timeUs = timeUs;
        chunk->layerIndex = -1;
        // The bytes and the time have been copied by now, so the platform buffer can go back; it
        // must not be touched after this.
        buffer->release();
        // Saved before the time check, so that a skipped sample is still at hand if the stream
        // ends before the target.
        mBackupOutputChunk = chunk;
        MM_LOGD("[%s] %s mBackupOutputChunk timeStampUs = %ld ", static_cast<long>(timeUs));
        // With a target of 3500000, a sample at 3480000 is skipped and one at 3513000 is returned.
        // Without a pending seek, samples are not compared with the target.
        if (mNeedSeek && timeUs < mSeekTimeUs) {
            MM_LOGD("[%s] %s try to get the next meta  timeStampUs = %ld ", static_cast<long>(timeUs));
            continue;
        }
        mNeedSeek = false;
        MM_LOGD("[%s] %s frameOutput codecTimeUs = %ld flag = %d", static_cast<long>(timeUs), chunk->flags);
        return mBackupOutputChunk;
    }
}

// Turns a timeline time into a time in the file and leaves the reading to getFrameOutput. Does
// nothing before prepare has set the item and the speed generator.
bool MetadataTrack::seekTo(int64_t absoluteSeekTimeUs, SeekMode /*mode*/) {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGD("[%s] %s enter");
    if (!mMediaItem || !mMetaSpeedTimeGenerator) return true;
    mMetaSpeedTimeGenerator->update(mMediaItem, false);
    const int64_t absoluteStartUs = mMediaItem->getAbsoluteTimeUs();
    const int64_t paddingUs = mMediaItem->getPadding() * kUsPerMs;
    const int64_t contentStartUs = mMediaItem->getStartContentTimeUs();
    const int64_t endUs = mMediaItem->getAdjustedEndContentTimeUs();
    // With the item at 5000000, no padding and content starting at 2000000, a seek to 6500000
    // gives 3500000.
    int64_t t = absoluteSeekTimeUs - (absoluteStartUs + paddingUs) + contentStartUs;
    // Padding comes before the content on the timeline and has no samples of its own. With the
    // item at 5000000 and 500 ms of padding, a seek to 5200000 falls inside it and goes to the
    // content start.
    if (paddingUs > 0 && absoluteSeekTimeUs >= absoluteStartUs && absoluteSeekTimeUs < absoluteStartUs + paddingUs) {
        MM_LOGD("[%s] %s trying to seek on padding area. Decoder seekTo will start from contentStartTime. "
                "absoluteSeekTimeUs = %ld",
                static_cast<long>(absoluteSeekTimeUs));
        t = contentStartUs;
    } else if (t > endUs - kEndMarginUs) {
        MM_LOGD("[%s] %s trying to seek just before eos.  Decoder seekTo will start from 100ms before the "
                "contentEndTime = %ld",
                static_cast<long>(endUs));
        t = endUs - kEndMarginUs;
    }
    // Sample times are in the file's original time, so the target is converted before it is stored
    // for the comparison in getFrameOutput.
    mSeekTimeUs = mMetaSpeedTimeGenerator->getOriginalTimeUs(t);
    mReadOptions.setSeekTo(mSeekTimeUs, kSeekClosest);
    MM_LOGD("[%s] %s seekTo absoluteSeekTimeUs from parameter = %ld, codec SeekTimeUs = %ld, mSeekTimeUs = %ld",
            static_cast<long>(absoluteSeekTimeUs), static_cast<long>(t), static_cast<long>(mSeekTimeUs));
    mNeedSeek = true;
    // A sample from before the seek must not be returned if the next read meets the end of the
    // stream.
    if (mBackupOutputChunk) {
        MM_LOGD("[%s] %s mBackupOutputChunk timeStampUs = %ld", static_cast<long>(mBackupOutputChunk->timeUs));
        mBackupOutputChunk.reset();
    }
    return true;
}

void MetadataTrack::release() {
    MM_LOGD("[%s] %s enter");
    // The handler's looper is stopped before the base class releases the track, since its events
    // read from the source.
    if (mHandler != nullptr) {
        mHandler->finalize();
        mHandler.clear();
    }
    mTrackInfo.reset();
    MediaTrack::release();
}

std::shared_ptr<MediaTrackInfo> MetadataTrack::getTrackInfo() {
    MM_LOGD("[%s] %s enter");
    return mTrackInfo;
}

// Null before prepare and after release; TrackGroup registers an observer only when it gets one.
android::sp<android::AMessage> MetadataTrack::getObserver() {
    if (mHandler == nullptr) {
        MM_LOGE("[%s] %s decoder doesn't exist");
        return nullptr;
    }
    return mHandler->getObserver();
}

}  // namespace ROVivazevazo
