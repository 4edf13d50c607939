// Reads compressed samples from one platform track and rewrites their times from content time into
// the item's speed-adjusted time. The constructor binds track and item, start() starts the track
// and probes its first sample, and read() then does the end-of-track decision, the dropping and
// the time mapping. What read() notes about sample ends tells a track that has played the item
// from one that was cut short. The video kind also remembers the sync frames it has read, to
// answer for a previous one when the track cannot. After stop() the track is gone and the source
// cannot be started again.
#define LOG_TAG "SingleMediaSource"
#include "ROVivazevazo/Media/Track/SingleMediaSource.h"

#include <strings.h>

#include <algorithm>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ADebug.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

using android::IMediaSource;
using android::MediaBufferBase;
using android::MetaData;
using android::sp;
using android::status_t;
using ReadOptions = android::MediaTrack::ReadOptions;

namespace ROVivazevazo {

namespace {

constexpr int32_t kItemTypePortraitVideo = 4;
constexpr size_t kMimeKindLength = 6;  // "audio/"

bool isAudioMime(const std::string& mime) { return strncasecmp(mime.c_str(), "audio/", kMimeKindLength) == 0; }

}  // namespace

SingleMediaSource::SingleMediaSource(const std::vector<sp<IMediaSource>>& tracks,
                                     const std::shared_ptr<InputMediaItem>& item) {
    // These checks abort the process; Source::Create tests the same conditions first and returns
    // null instead.
    CHECK(tracks.size() == 1);
    CHECK(item != nullptr);
    mSource = tracks[0];
    CHECK(mSource != nullptr);
    mFormat = mSource->getFormat();
    mItem = item;
}

status_t SingleMediaSource::startCommon() {
    const status_t err = mSource->start(mFormat.get());
    const char* mime = nullptr;
    // Kept as a copy because read() chooses its time handling by MIME type, and stop() drops the
    // format.
    if (mFormat != nullptr && mFormat->findCString(android::kKeyMIMEType, &mime)) mMime = mime;
    return err;
}

status_t SingleMediaSource::start() { return startCommon(); }

// Reads the track directly instead of through read(), so the probed samples leave no trace in the
// sample-end notes.
void SingleMediaSource::setStartOffsetTimeUs() {
    ReadOptions options;
    options.setSeekTo(0, ReadOptions::SEEK_CLOSEST_SYNC);
    MediaBufferBase* sample = nullptr;
    int64_t timeUs = 0;
    status_t err = mSource->read(&sample, &options);
    // A source that drops the samples before 0 starts at the first one it keeps.
    while (isDropNegativeTime() && err == android::OK && sample != nullptr &&
           sample->meta_data().findInt64(android::kKeyTime, &timeUs) && timeUs < 0) {
        sample->release();
        sample = nullptr;
        // No options here: repeating the seek would fetch the same negative sample again and the
        // loop would not end.
        err = mSource->read(&sample, nullptr);
    }
    if (err == android::OK && sample != nullptr && sample->meta_data().findInt64(android::kKeyTime, &timeUs)) {
        mStartOffsetTimeUs = timeUs;
    } else {
        // A failed probe leaves the offset as it was, initially 0, and does not make start() fail.
        MM_LOGE_AS("setStartOffsetTimeUs", "[%s] %s fail to get video offset");
    }
    if (sample != nullptr) sample->release();
}

// Releasing the track makes a later read() return NO_INIT and getFormat() return null; a second
// stop() returns OK.
status_t SingleMediaSource::stop() {
    const status_t err = mSource != nullptr ? mSource->stop() : android::OK;
    mFormat.clear();
    mSource.clear();
    return err;
}

sp<MetaData> SingleMediaSource::getFormat() { return mSource != nullptr ? mSource->getFormat() : nullptr; }

// Takes the time before any rewriting. Samples at 0 and 33333 us that state no duration give a
// step of 33333, so the longest sample becomes 33333 while the read end is also 33333. Steps back
// in time, as with reordered frames, are negative and lose to the maximum.
void SingleMediaSource::noteSampleEnd(int64_t timeUs, android::MetaDataBase& meta) {
    int64_t durationUs = 0;
    meta.findInt64(android::kKeyDuration, &durationUs);
    durationUs = std::max<int64_t>(durationUs, 0);
    int64_t step = 0;
    if (mPreviousSampleUs != INT64_MIN && __builtin_sub_overflow(timeUs, mPreviousSampleUs, &step)) step = 0;
    mLongestSampleUs = std::max({mLongestSampleUs, durationUs, step});
    int64_t end = 0;
    // The duration is not negative here, so the sum can only overflow upwards and is capped at the
    // maximum.
    if (__builtin_add_overflow(timeUs, durationUs, &end)) end = INT64_MAX;
    mReadEndUs = std::max(mReadEndUs, end);
    mPreviousSampleUs = timeUs;
}

int64_t SingleMediaSource::shortOfItemEndUs() const {
    const int64_t itemEndUs = mItem->getEndContentTimeUs();
    int64_t shortUs = 0;
    // INT64_MIN stands for unknown, also when the subtraction overflows, so callers must test for
    // it before comparing. An item end of 10000000 and a read end of 9980000 give 20000.
    if (mReadEndUs == INT64_MIN || itemEndUs <= 0 || __builtin_sub_overflow(itemEndUs, mReadEndUs, &shortUs)) {
        return INT64_MIN;
    }
    return shortUs;
}

bool SingleMediaSource::fileEndsBeforeItem() const {
    int64_t overUs = 0;
    // With a stated duration of 9000000, an item end of 10000000 and a longest sample of 33333,
    // the excess of 1000000 counts as an early end. An excess that overflows does not.
    return mContainerDurationUs < 0 ||
           (!__builtin_sub_overflow(mItem->getEndContentTimeUs(), mContainerDurationUs, &overUs) &&
            overUs > mLongestSampleUs);
}

status_t SingleMediaSource::read(MediaBufferBase** buffer, ReadOptions* options) {
    *buffer = nullptr;
    if (mSource == nullptr) return android::NO_INIT;
    int64_t seekUs = 0;
    ReadOptions::SeekMode seekMode;
    if (options != nullptr && options->getSeekTo(&seekUs, &seekMode)) {
        // Ends noted before the seek say nothing about how far reading gets after it, so the notes
        // start afresh.
        mReadEndUs = mPreviousSampleUs = INT64_MIN;
        mLongestSampleUs = 0;
    }
    int64_t t = 0;
    for (;;) {
        const status_t err = mSource->read(buffer, options);
        // The item's end decides whether the track ended early: within a sample of it, nothing the item plays is
        // missing; short of it, the file holds less than the item plays. A track that is only shorter than
        // another track reaching the item's end is whole: the container's own ends judge it.
        const int64_t shortUs = shortOfItemEndUs();
        // Must come before the plain end-of-stream branch, which would report a truncated file as
        // a normal end. With a longest sample of 33333, stopping 2000000 short is an error if the
        // file's duration is short too; stopping 20000 short is a normal end.
        if (err == android::ERROR_END_OF_STREAM && shortUs != INT64_MIN && shortUs > mLongestSampleUs &&
            fileEndsBeforeItem()) {
            MM_LOGE_AS(mMime.c_str(), "[%s] [%s] %s track ends at %ld us, before the item's end %ld us", "read",
                       static_cast<long>(mReadEndUs), static_cast<long>(mItem->getEndContentTimeUs()));
            return android::ERROR_IO;
        }
        // The opposite case: an error once the item has been read to within a sample of its end
        // costs nothing and becomes end of stream. The INT64_MIN test matters, as that value would
        // pass the comparison below it.
        if ((err == android::ERROR_IO || err == android::ERROR_MALFORMED) && shortUs != INT64_MIN &&
            shortUs <= mLongestSampleUs) {
            MM_LOGI_AS(mMime.c_str(), "[%s] [%s] %s read error %d after the item's end %ld us: EOS", "read", err,
                       static_cast<long>(mItem->getEndContentTimeUs()));
            return android::ERROR_END_OF_STREAM;
        }
        if (err == android::ERROR_END_OF_STREAM) {
            MM_LOGI_AS(mMime.c_str(), "[%s] [%s] %s : EOS", "read");
            return err;
        }
        if (err != android::OK) {
            MM_LOGE_AS(mMime.c_str(), "[%s] [%s] %s mSource read failed err %d", "read", err);
            return err;
        }
        if (*buffer == nullptr) return android::OK;
        // The seek has been served. Left in place, it would make the next pass after a dropped
        // sample, or the caller's next read, seek again.
        if (options != nullptr) options->clearSeekTo();
        (*buffer)->meta_data().findInt64(android::kKeyTime, &t);
        // Must run before the time is rewritten, since the notes are in content time; samples
        // dropped below count as well.
        noteSampleEnd(t, (*buffer)->meta_data());
        if (t < 0 && isDropNegativeTime()) {
            MM_LOGI_AS(mMime.c_str(), "[%s] [%s] %s timeUs = %ld is less than 0, drop it.", "read", static_cast<long>(t));
            (*buffer)->release();
            *buffer = nullptr;
            continue;
        }
        break;
    }
    MediaBufferBase* sample = *buffer;
    // Moves only the sample that sits exactly at the probed offset: with an offset of 40000 that
    // frame goes to 0 and the following ones keep their times. The mapping below then starts from
    // 0.
    if (mStartOffsetTimeUs >= 1 && t == mStartOffsetTimeUs && !isAudioMime(mMime)) {
        MM_LOGI_AS(mMime.c_str(), "[%s] [%s] %s video track has %ld offsetTimeUs. Make the first frame have timestamp 0.",
                   "read", static_cast<long>(mStartOffsetTimeUs));
        t = 0;
        sample->meta_data().setInt64(android::kKeyTime, 0);
    }
    // MPEG audio leaves here with content times, whatever the speed regions say.
    if (mMime == android::MEDIA_MIMETYPE_AUDIO_MPEG) {
        MM_LOGD_AS(mMime.c_str(), "[%s] [%s] %s skip adjusting timeUs by Speed Controller. timeUs %ld", "read",
                   static_cast<long>(t));
        mLastReadTimeUs = t;
        return android::OK;
    }
    if (mIsPortraitVideo && !isAudioMime(mMime)) {
        MM_LOGD_AS(mMime.c_str(), "[%s] [%s] %s portrait video skip adjusting timeUs by Speed Controller. timeUs %ld",
                   "read", static_cast<long>(t));
        mLastReadTimeUs = t;
        return android::OK;
    }
    // Without a map (a source read before its decoder gave it one) times stay content times.
    if (mSpeedTimeGenerator == nullptr || (!mSpeedTimeGenerator->isFrameWithinRegion(t) &&
                                           (!mSpeedTimeGenerator->isRegionExisting() || t <= mItem->getEndContentTimeUs()))) {
        // A time before the item's start needs no change, because the map begins at the same value
        // on both sides. A time past the item's end goes on when regions exist and is extrapolated
        // from the last record.
        mLastReadTimeUs = t;
        return android::OK;
    }
    const int64_t a = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(t);
    sample->meta_data().setInt64(android::kKeyTime, a);
    MM_LOGD_AS(mMime.c_str(), "[%s] [%s] %s timeUs = %ld, adjusted speed timeUs = %ld, size %zu", "read",
               static_cast<long>(t), static_cast<long>(a), sample->range_length());
    // A subclass can end the track by adjusted time. The sample is released here because the
    // caller gets no buffer along with an end of stream.
    if (isEos(a, buffer)) {
        sample->release();
        *buffer = nullptr;
        return android::ERROR_END_OF_STREAM;
    }
    // Stays in content time although the sample now carries the adjusted one; the video kind files
    // its sync frames under this value.
    mLastReadTimeUs = t;
    return android::OK;
}

SingleVideoSource::SingleVideoSource(const std::vector<sp<IMediaSource>>& tracks,
                                     const std::shared_ptr<InputMediaItem>& item)
    : SingleMediaSource(tracks, item) {
    mIsPortraitVideo = item->getType() == kItemTypePortraitVideo;
}

status_t SingleVideoSource::start() {
    MM_LOGI("[%s] %s ");
    const status_t err = startCommon();
    if (err != android::OK) return err;
    int64_t interval = -1;
    if (mFormat != nullptr && mFormat->findInt64(android::kKeyAvgSyncIntervalUs, &interval)) {
        mSyncFrameAvgIntervalUs = interval;
        MM_LOGI("[%s] %s SyncFrameAvgIntervalUs %ld", static_cast<long>(interval));
    }
    // The probe reads from the track, so it has to follow a successful start.
    setStartOffsetTimeUs();
    return err;
}

status_t SingleVideoSource::read(MediaBufferBase** buffer, ReadOptions* options) {
    const status_t err = SingleMediaSource::read(buffer, options);
    int32_t sync = 0;
    if (err == android::OK && *buffer != nullptr && (*buffer)->meta_data().findInt32(android::kKeyIsSyncFrame, &sync) &&
        sync != 0) {
        std::lock_guard<std::mutex> l(mSyncLock);
        // The set drops duplicates from rereading after a seek, and its entries outlive seeks.
        mSyncFrameTimes.insert(mLastReadTimeUs);
    }
    return err;
}

// Asks the track first and falls back on the sync frames read so far; -1 means that no answer was
// found.
int64_t SingleVideoSource::getPreviousSyncFrameTimeUs(int64_t timeUs) {
    if (sp<IMediaSource> track = mSource) {
        ReadOptions options;
        options.setSeekTo(timeUs, ReadOptions::SEEK_PREVIOUS_SYNC);
        int64_t syncTimeUs = -1;
        if (track->getSyncFrameTime(options, &syncTimeUs) == android::OK) {
            MM_LOGI("[%s] %s getSyncFrameTime timeUs %ld, syncTimeUs %ld", static_cast<long>(timeUs),
                    static_cast<long>(syncTimeUs));
            return syncTimeUs;
        }
    }
    int64_t previous = -1;
    {
        std::lock_guard<std::mutex> l(mSyncLock);
        // With 0, 1000000 and 2000000 known, a query for 1500000 finds 2000000 as the next and
        // returns 1000000. A query equal to a known time returns that time.
        auto next = mSyncFrameTimes.upper_bound(timeUs);
        if (next != mSyncFrameTimes.end()) {
            const int64_t answer = next == mSyncFrameTimes.begin() ? -1 : *std::prev(next);
            MM_LOGI("[%s] %s timeUs %ld, syncTimeUs %ld", static_cast<long>(timeUs), static_cast<long>(*next));
            return answer;
        }
        if (!mSyncFrameTimes.empty()) previous = *mSyncFrameTimes.rbegin();
    }
    // Nothing later is known, so the latest sync frame may be outdated. It is accepted only within
    // the average interval divided by the speed: with an interval of 1000000 at speed 2, a gap of
    // 400000 passes and one of 600000 gives -1.
    const SpeedDouble speed = mSpeedTimeGenerator ? mSpeedTimeGenerator->getSpeedFromAdjustedTimeUs(timeUs) : 1;
    if (mSyncFrameAvgIntervalUs != -1 &&
        timeUs - previous <= truncToUs(static_cast<SpeedDouble>(mSyncFrameAvgIntervalUs) / speed)) {
        MM_LOGI("[%s] %s There's no next sync time, (timeUs %ld - prevTimeUs %ld) <= mSyncFrameAvgIntervalUs %ld / speed %Lf",
                static_cast<long>(timeUs), static_cast<long>(previous), static_cast<long>(mSyncFrameAvgIntervalUs),
                static_cast<long double>(speed));
        return previous;
    }
    MM_LOGI("[%s] %s couldn't find closest previous sync frame");
    return -1;
}

status_t SingleAudioSource::start() {
    MM_LOGI("[%s] %s ");
    const status_t err = startCommon();
    // Audio drops negative times, so the offset is that of the first sample at 0 or later; read()
    // does not shift audio by it.
    if (err == android::OK) setStartOffsetTimeUs();
    return err;
}

}  // namespace ROVivazevazo
