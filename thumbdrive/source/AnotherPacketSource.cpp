// Queues timed access units and discontinuity markers from a producer and hands them out in order
// through dequeueAccessUnit or read, which block until there is an entry or an end result. Both
// take entries through takeHeadLocked, which also tracks the format and the times already taken. A
// queued marker opens a new discontinuity segment and a taken one closes the oldest; the segments'
// highest queued and dequeued times give the buffered duration. The trim methods cut either end of
// the queue at an HLS time and adjust the segments to match. mLock guards all of this, and methods
// ending in Locked expect it to be held.
#define LOG_TAG "AnotherPacketSource"
#include "source/AnotherPacketSource.h"

#include <httplive/HLSTime.h>
#include <log/log.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/avc_utils.h>
#include <platform/ClampedMath.h>

#include <cstdint>
#include <cstring>
#include <strings.h>

#include <set>

namespace android {

namespace {

constexpr status_t kInfoDiscontinuity = -1013;
constexpr int64_t kSyncTimeResetThresholdUs = 3000000;
constexpr int64_t kFinishedWindowUs = 2000000;
constexpr int64_t kReferenceLeadUs = 8000000;

using platform::addClamped;
using platform::subClamped;

bool isMarker(const sp<ABuffer>& buffer) {
    int32_t type;
    return buffer->meta()->findInt32("discontinuity", &type);
}

bool startsWithNoCase(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

}  // namespace

AnotherPacketSource::AnotherPacketSource(const sp<MetaData>& meta) {
    setFormat(meta);
    // At least one segment has to exist at all times, because the queue and dequeue paths use the
    // front and back of the list without checking for an empty one.
    mDiscontinuitySegments.push_back(DiscontinuitySegment());
}

AnotherPacketSource::~AnotherPacketSource() = default;

void AnotherPacketSource::setFormat(const sp<MetaData>& meta) {
    std::lock_guard<std::mutex> lock(mLock);
    setFormatLocked(meta);
}

void AnotherPacketSource::setFormatLocked(const sp<MetaData>& meta) {
    // The first format with a MIME type stays until a format-change marker or clear() drops it;
    // later ones are ignored. Metadata without a MIME type leaves the format unset, so a later
    // unit can still supply it.
    if (mFormat != nullptr) return;
    mIsAudio = false;
    mIsVideo = false;
    const char* mime = nullptr;
    if (meta == nullptr || !meta->findCString(kKeyMIMEType, &mime)) return;
    mFormat = meta;
    ALOGI("setFormat() : %s", mime);
    if (startsWithNoCase(mime, "audio/")) {
        mIsAudio = true;
    } else if (startsWithNoCase(mime, "video/")) {
        mIsVideo = true;
    } else if (!startsWithNoCase(mime, "text/") && !startsWithNoCase(mime, "application/")) {
        ALOGW("Unsupported mime type: %s", mime);
    }
}

status_t AnotherPacketSource::start(MetaData*) { return OK; }

status_t AnotherPacketSource::stop() { return OK; }

sp<MetaData> AnotherPacketSource::getFormat() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mFormat != nullptr) return mFormat;
    // With no format yet, looks ahead through the queue and adopts the first one a unit carries.
    // The unit stays queued, and markers are passed over.
    for (const sp<ABuffer>& buffer : mBuffers) {
        if (isMarker(buffer)) continue;
        sp<RefBase> object;
        if (buffer->meta()->findObject("format", &object)) {
            setFormatLocked(static_cast<MetaData*>(object.get()));
            return static_cast<MetaData*>(object.get());
        }
    }
    return nullptr;
}

// Removes the head and updates the bookkeeping. The caller holds mLock and has made sure the queue
// isn't empty. For a marker it returns kInfoDiscontinuity with the marker in *buffer.
status_t AnotherPacketSource::takeHeadLocked(sp<ABuffer>* buffer) {
    *buffer = mBuffers.front();
    mBuffers.pop_front();
    sp<AMessage> meta = (*buffer)->meta();
    int32_t discontinuity;
    if (meta->findInt32("discontinuity", &discontinuity)) {
        // Dropping the format lets the next unit that carries one set it anew.
        if (wasFormatChange(discontinuity)) mFormat.clear();
        // The last segment is cleared rather than removed, so the list doesn't run empty.
        if (mDiscontinuitySegments.size() > 1) {
            mDiscontinuitySegments.pop_front();
        } else {
            mDiscontinuitySegments.front().clear();
        }
        return kInfoDiscontinuity;
    }
    // A copy, so later changes to the unit's own metadata don't show in the record.
    mLatestDequeuedMeta = meta->dup();
    int64_t timeUs;
    CHECK(meta->findInt64("timeUs", &timeUs));
    DiscontinuitySegment& head = mDiscontinuitySegments.front();
    if (timeUs > head.mMaxDequeTimeUs) head.mMaxDequeTimeUs = timeUs;
    sp<RefBase> object;
    if (meta->findObject("format", &object)) setFormatLocked(static_cast<MetaData*>(object.get()));
    return OK;
}

status_t AnotherPacketSource::dequeueAccessUnit(sp<ABuffer>* buffer) {
    buffer->clear();
    std::unique_lock<std::mutex> lock(mLock);
    mCondition.wait(lock, [this] { return mEOSResult != OK || !mBuffers.empty(); });
    // The end result comes out only once the queue is empty; units queued before the end are still
    // delivered.
    if (mBuffers.empty()) return mEOSResult;
    return takeHeadLocked(buffer);
}

status_t AnotherPacketSource::read(MediaBufferBase** out, const ReadOptions*) {
    *out = nullptr;
    std::unique_lock<std::mutex> lock(mLock);
    mCondition.wait(lock, [this] { return mEOSResult != OK || !mBuffers.empty(); });
    if (mBuffers.empty()) return mEOSResult;
    sp<ABuffer> buffer;
    status_t err = takeHeadLocked(&buffer);
    // For a marker *out stays null and the caller gets only the status, unlike in
    // dequeueAccessUnit, which hands the marker out as well.
    if (err != OK) return err;
    sp<AMessage> meta = buffer->meta();
    int64_t timeUs = 0;
    meta->findInt64("timeUs", &timeUs);
    MediaBuffer* mediaBuffer = new MediaBuffer(buffer);
    MetaDataBase& bufmeta = mediaBuffer->meta_data();
    bufmeta.setInt64(kKeyTime, timeUs);
    int32_t isSync;
    if (meta->findInt32("isSync", &isSync)) bufmeta.setInt32(kKeyIsSyncFrame, isSync);
    // Optional side data is copied from the unit's metadata into the media buffer under these
    // keys; missing entries are skipped.
    struct {
        const char* name;
        uint32_t key;
    } const kDataEntries[] = {{"sei", 'sei '}, {"mpeg-user-data", 'mpud'}, {"audio-presentation-info", 'audP'}};
    for (const auto& entry : kDataEntries) {
        sp<ABuffer> data;
        if (meta->findBuffer(entry.name, &data) && data != nullptr) {
            bufmeta.setData(entry.key, 0, data->data(), data->size());
        }
    }
    *out = mediaBuffer;
    return OK;
}

void AnotherPacketSource::requeueAccessUnit(const sp<ABuffer>& buffer) {
    std::lock_guard<std::mutex> lock(mLock);
    mBuffers.push_front(buffer);
}

void AnotherPacketSource::queueAccessUnit(const sp<ABuffer>& buffer) {
    int32_t damaged;
    // Damaged units are dropped before anything is counted, so they affect neither the times nor
    // the segments.
    if (buffer->meta()->findInt32("damaged", &damaged) && damaged != 0) return;
    std::lock_guard<std::mutex> lock(mLock);
    mBuffers.push_back(buffer);
    mCondition.notify_one();
    // A marker starts afresh: it lifts an earlier end result, and times after it are measured in a
    // new segment.
    if (isMarker(buffer)) {
        mLastQueuedTimeUs = 0;
        mEOSResult = OK;
        mLatestEnqueuedMeta.clear();
        mDiscontinuitySegments.push_back(DiscontinuitySegment());
        return;
    }
    int64_t timeUs;
    CHECK(buffer->meta()->findInt64("timeUs", &timeUs));
    mLastQueuedTimeUs = timeUs;
    DiscontinuitySegment& tail = mDiscontinuitySegments.back();
    if (timeUs > tail.mMaxEnqueTimeUs) tail.mMaxEnqueTimeUs = timeUs;
    // -1 means the segment has no starting point yet, so its first queued time becomes the base.
    // With a first unit at 5 s and the newest at 9 s, the segment counts 4 s even before anything
    // is taken.
    if (tail.mMaxDequeTimeUs == -1) tail.mMaxDequeTimeUs = timeUs;

    if (mLatestEnqueuedMeta == nullptr) {
        mLatestEnqueuedMeta = buffer->meta()->dup();
        return;
    }
    int64_t latestTimeUs = 0;
    mLatestEnqueuedMeta->findInt64("timeUs", &latestTimeUs);
    // The gap to the previous newest unit serves as the duration: after units at 0 and 100000 us
    // the newest has 100000. A late unit at 66000 then changes nothing, as a duration is already
    // there; had 100000 come first, the unit at 66000 would give it 34000.
    if (timeUs > latestTimeUs) {
        mLatestEnqueuedMeta = buffer->meta()->dup();
        mLatestEnqueuedMeta->setInt64("durationUs", subClamped(timeUs, latestTimeUs));
    } else {
        // Out of order (B frames): the newest unit keeps its place.
        int64_t durationUs;
        if (!mLatestEnqueuedMeta->findInt64("durationUs", &durationUs)) {
            mLatestEnqueuedMeta->setInt64("durationUs", subClamped(latestTimeUs, timeUs));
        }
    }
}

void AnotherPacketSource::clear() {
    std::lock_guard<std::mutex> lock(mLock);
    mBuffers.clear();
    mEOSResult = OK;
    mDiscontinuitySegments.clear();
    mDiscontinuitySegments.push_back(DiscontinuitySegment());
    mFormat.clear();
    mLatestEnqueuedMeta.clear();
    // A negative value makes getEstimatedBufferDurationUs compute its result again.
    mEstimatedBufferDurationUs = -1;
}

void AnotherPacketSource::queueDiscontinuity(ATSParser::DiscontinuityType type, const sp<AMessage>& extra,
                                             bool discard) {
    std::lock_guard<std::mutex> lock(mLock);
    // A seek empties the queue and lifts the end result but queues no marker, so readers see no
    // discontinuity from it.
    if (type == ATSParser::DISCONTINUITY_SEEK) {
        ALOGI("Flushing all Access units for seek");
        mBuffers.clear();
        mEOSResult = OK;
        mCondition.notify_one();
        return;
    }
    if (discard) {
        // Markers stay, so the reader still learns of earlier discontinuities. Their segments are
        // therefore cleared rather than removed, leaving one to close for each marker taken.
        for (auto it = mBuffers.begin(); it != mBuffers.end();) {
            if (isMarker(*it)) {
                ++it;
            } else {
                it = mBuffers.erase(it);
            }
        }
        for (DiscontinuitySegment& segment : mDiscontinuitySegments) segment.clear();
    }
    mEOSResult = OK;
    mLastQueuedTimeUs = 0;
    mLatestEnqueuedMeta.clear();
    // This type resets the queueing state above but puts no marker in front of the units that
    // follow.
    if (type == ATSParser::DISCONTINUITY_NONE) return;

    mDiscontinuitySegments.push_back(DiscontinuitySegment());
    sp<ABuffer> marker = new ABuffer(0);
    marker->meta()->setInt32("discontinuity", static_cast<int32_t>(type));
    sp<AMessage> markerExtra = extra;
    int64_t seekTimeUs;
    // With a seek time, the marker carries a new message holding only the resume time; other
    // entries of extra are not passed on.
    if (extra != nullptr && extra->findInt64("seekTimeUs", &seekTimeUs)) {
        ALOGI("resumeAttimeUs %ld ", static_cast<long>(seekTimeUs));
        markerExtra = new AMessage;
        markerExtra->setInt64("resume-at-mediatimeUs", seekTimeUs);
    }
    marker->meta()->setMessage("extra", markerExtra);
    mBuffers.push_back(marker);
    mCondition.notify_one();
}

void AnotherPacketSource::signalEOS(status_t result) {
    // OK is the value for "not ended", so signalling it would leave waiting readers blocked.
    CHECK(result != OK);
    std::lock_guard<std::mutex> lock(mLock);
    mEOSResult = result;
    // The end holds for every waiting reader, not only the first one woken.
    mCondition.notify_all();
}

// The end result is reported only when the queue is empty, so a caller doesn't stop while entries
// remain. A disabled source answers false with OK, whatever it holds.
bool AnotherPacketSource::hasBufferAvailable(status_t* finalResult) {
    std::lock_guard<std::mutex> lock(mLock);
    *finalResult = OK;
    if (!mEnabled) return false;
    if (!mBuffers.empty()) return true;
    *finalResult = mEOSResult;
    return false;
}

bool AnotherPacketSource::hasDataBufferAvailable(status_t* finalResult) {
    std::lock_guard<std::mutex> lock(mLock);
    *finalResult = OK;
    if (!mEnabled) return false;
    for (const sp<ABuffer>& buffer : mBuffers) {
        // Markers alone don't count as data, so the end result can be reported while some are
        // still queued.
        if (!isMarker(buffer)) return true;
    }
    *finalResult = mEOSResult;
    return false;
}

size_t AnotherPacketSource::getAvailableBufferCount(status_t* finalResult) {
    std::lock_guard<std::mutex> lock(mLock);
    *finalResult = OK;
    if (!mEnabled) return 0;
    if (!mBuffers.empty()) return mBuffers.size();
    *finalResult = mEOSResult;
    return 0;
}

// Adds up each segment's span between its highest queued and highest dequeued time, since
// timestamps on either side of a discontinuity can't be subtracted from one another. Segments with
// 9 s queued and 5 s dequeued, and 3 s queued and 1 s dequeued, give 4 + 2 = 6 s. The sums are
// clamped instead of overflowing.
int64_t AnotherPacketSource::getBufferedDurationUs(status_t* finalResult) {
    std::lock_guard<std::mutex> lock(mLock);
    *finalResult = mEOSResult;
    int64_t durationUs = 0;
    for (const DiscontinuitySegment& segment : mDiscontinuitySegments) {
        durationUs = addClamped(durationUs, subClamped(segment.mMaxEnqueTimeUs, segment.mMaxDequeTimeUs));
    }
    return durationUs;
}

// Returns the gap between the two highest distinct timestamps in the queue, and 0 with fewer than
// three distinct ones. The result, 0 included, is kept until clear(), so units queued later don't
// change it.
int64_t AnotherPacketSource::getEstimatedBufferDurationUs() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mEstimatedBufferDurationUs >= 0) return mEstimatedBufferDurationUs;
    std::set<int64_t> times;
    int64_t t1 = 0, t2 = 0;
    for (const sp<ABuffer>& buffer : mBuffers) {
        int64_t timeUs;
        if (!buffer->meta()->findInt64("timeUs", &timeUs)) continue;
        times.insert(timeUs);
        // Dropping the smallest of three keeps the two highest, whatever the order of arrival: 0,
        // 66000, 33000 leaves 33000 and 66000, a gap of 33000.
        if (times.size() > 2) {
            times.erase(times.begin());
            t1 = *times.begin();
            t2 = *times.rbegin();
        }
    }
    mEstimatedBufferDurationUs = t2 - t1;
    return mEstimatedBufferDurationUs;
}

// Measures from the first to the last timed unit in queue order, not from the lowest to the
// highest time. Returns 0 with fewer than two timed units.
int32_t AnotherPacketSource::getBufferedMiliSec(status_t* finalResult) {
    std::lock_guard<std::mutex> lock(mLock);
    *finalResult = mEOSResult;
    int64_t firstUs = -1, lastUs = -1;
    bool haveFirst = false;
    for (const sp<ABuffer>& buffer : mBuffers) {
        int64_t timeUs;
        if (!buffer->meta()->findInt64("timeUs", &timeUs)) continue;
        if (!haveFirst) {
            firstUs = timeUs;
            haveFirst = true;
        } else {
            lastUs = timeUs;
        }
    }
    if (!haveFirst) return 0;
    const int64_t earlier = std::min(firstUs, lastUs);
    const int64_t later = std::max(firstUs, lastUs);
    // -1 says that the reference time is not yet more than 8 s past the queued units. With units
    // at 1 s and 3.5 s, a reference of 9 s is below 11.5 s and gives -1; one of 12 s, or none,
    // gives 2500 ms.
    if (mReferenceTimeUs != -1 && mReferenceTimeUs <= later + kReferenceLeadUs) return -1;
    if (lastUs == -1) return 0;
    return static_cast<int32_t>((later - earlier) / 1000);
}

status_t AnotherPacketSource::nextBufferTime(int64_t* timeUs) {
    *timeUs = 0;
    std::lock_guard<std::mutex> lock(mLock);
    // An empty queue that hasn't ended gives -EWOULDBLOCK, so the caller can tell "try later" from
    // the end.
    if (mBuffers.empty()) return mEOSResult != OK ? mEOSResult : -EWOULDBLOCK;
    const sp<ABuffer>& head = mBuffers.front();
    // A marker at the head aborts the process, so callers have to take markers off before asking
    // for a time.
    CHECK(!isMarker(head));
    CHECK(head->meta()->findInt64("timeUs", timeUs));
    return OK;
}

status_t AnotherPacketSource::nextBufferIsSync(bool* isSyncFrame, int64_t* timeUs, int64_t adjustTimeUs) {
    CHECK(isSyncFrame != nullptr);
    std::lock_guard<std::mutex> lock(mLock);
    if (mBuffers.empty()) return mEOSResult != OK ? mEOSResult : -EWOULDBLOCK;
    sp<AMessage> meta = mBuffers.front()->meta();
    int32_t isSync = 0;
    *isSyncFrame = meta->findInt32("isSync", &isSync) && isSync == 1;
    int64_t headTimeUs = 0;
    if (!meta->findInt64("timeUs", &headTimeUs)) headTimeUs = 0;
    // A sync unit stamped 0 while the caller expects a time above 3 s is treated as a timestamp
    // reset. The new time is written into the queued unit itself, so the later dequeue delivers it
    // too: with adjustTimeUs at 5000000 the unit leaves with 5000000 instead of 0.
    if (adjustTimeUs > kSyncTimeResetThresholdUs && *isSyncFrame && headTimeUs == 0) {
        ALOGE("timestamp reset from %lld us to %lld us", 0LL, static_cast<long long>(adjustTimeUs));
        meta->setInt64("timeUs", adjustTimeUs);
        headTimeUs = adjustTimeUs;
    }
    if (timeUs != nullptr) *timeUs = headTimeUs;
    return OK;
}

bool AnotherPacketSource::isFinished(int64_t durationUs) const {
    std::lock_guard<std::mutex> lock(mLock);
    if (durationUs > 0) {
        // Counts as finished when the last queued time lies less than 2 s from the duration on
        // either side. For a duration of 60 s, 58.5 s is finished; exactly 58 s is not, and the
        // end result decides. An unknown duration of 0 or less also leaves it to the end result.
        const int64_t diffUs = subClamped(durationUs, mLastQueuedTimeUs);
        if (diffUs < kFinishedWindowUs && diffUs > -kFinishedWindowUs) return true;
    }
    return mEOSResult != OK;
}

void AnotherPacketSource::enable(bool enable) {
    std::lock_guard<std::mutex> lock(mLock);
    mEnabled = enable;
}

// The type is a set of bits, and only the one for this source's own kind matters. Before a format
// has set audio or video, no change is seen.
bool AnotherPacketSource::wasFormatChange(int32_t discontinuityType) const {
    if (mIsAudio) return (discontinuityType & ATSParser::DISCONTINUITY_AUDIO_FORMAT) != 0;
    if (mIsVideo) return (discontinuityType & ATSParser::DISCONTINUITY_VIDEO_FORMAT) != 0;
    return false;
}

sp<AMessage> AnotherPacketSource::getLatestEnqueuedMeta() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLatestEnqueuedMeta;
}

sp<AMessage> AnotherPacketSource::getLatestDequeuedMeta() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLatestDequeuedMeta;
}

// Finds the first queued unit at which the media time from the head reaches delayUs, adding up the
// spans between markers. For units at 0 and 2 s, a marker, then 10 s and 11 s, a delay of 2.5 s
// gives the unit at 11 s: 2 s before the marker plus 1 s after it. Returns null when the queue is
// too short.
sp<AMessage> AnotherPacketSource::getMetaAfterLastDequeued(int64_t delayUs) {
    std::lock_guard<std::mutex> lock(mLock);
    int64_t durationUs = 0;
    int64_t firstUs = -1, lastUs = -1;
    for (const sp<ABuffer>& buffer : mBuffers) {
        if (isMarker(buffer)) {
            durationUs = addClamped(durationUs, subClamped(lastUs, firstUs));
            // Units after the marker may use another time base, so their span starts over. A
            // stretch without units adds -1 - -1 = 0.
            firstUs = lastUs = -1;
            continue;
        }
        int64_t timeUs;
        if (!buffer->meta()->findInt64("timeUs", &timeUs)) continue;
        if (firstUs < 0) firstUs = timeUs;
        if (lastUs < 0 || timeUs > lastUs) lastUs = timeUs;
        if (addClamped(durationUs, subClamped(lastUs, firstUs)) >= delayUs) return buffer->meta();
    }
    return nullptr;
}

// Keeps the units ahead of the first one at or after the given time and drops the rest of the
// queue from there, markers included.
void AnotherPacketSource::trimBuffersAfterMeta(const sp<AMessage>& meta) {
    if (meta == nullptr) {
        ALOGW("trimming with NULL meta, ignoring");
        return;
    }
    std::lock_guard<std::mutex> lock(mLock);
    const HLSTime stopTime(meta);
    auto segment = mDiscontinuitySegments.begin();
    sp<AMessage> lastKeptMeta;
    auto it = mBuffers.begin();
    for (; it != mBuffers.end(); ++it) {
        if (isMarker(*it)) {
            // Walks the segments in step with the markers, so that segment ends up as the one the
            // cut falls in.
            if (std::next(segment) != mDiscontinuitySegments.end()) ++segment;
            continue;
        }
        const HLSTime unitTime((*it)->meta());
        if (!(unitTime < stopTime)) break;
        lastKeptMeta = (*it)->meta();
    }
    mBuffers.erase(it, mBuffers.end());
    // Later units have to be compared with the last one kept, not with one just dropped.
    mLatestEnqueuedMeta = lastKeptMeta;
    if (lastKeptMeta != nullptr) {
        mLastQueuedTimeUs = HLSTime(lastKeptMeta).getSegmentTimeUs();
        segment->mMaxEnqueTimeUs = mLastQueuedTimeUs;
    } else {
        mLastQueuedTimeUs = 0;
        segment->clear();
    }
    // The markers that opened the later segments were dropped with the tail, so these segments go
    // as well.
    mDiscontinuitySegments.erase(std::next(segment), mDiscontinuitySegments.end());
}

// Drops entries from the head up to the first unit strictly later than the given time and returns
// that unit's metadata, leaving the unit queued. Without such a unit the whole queue is dropped
// and null is returned.
sp<AMessage> AnotherPacketSource::trimBuffersBeforeMeta(const sp<AMessage>& meta) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mBuffers.empty()) return nullptr;
    const HLSTime startTime(meta);
    sp<MetaData> format;
    bool isAvc = false;
    auto it = mBuffers.begin();
    for (; it != mBuffers.end(); ++it) {
        sp<AMessage> unitMeta = (*it)->meta();
        if (isMarker(*it)) {
            // The marker will be erased with the head, so its segment is closed here, as taking it
            // would have done. The format is forgotten too, since the units behind the marker may
            // carry another.
            if (mDiscontinuitySegments.size() > 1) mDiscontinuitySegments.pop_front();
            format.clear();
            isAvc = false;
            continue;
        }
        sp<RefBase> object;
        if (format == nullptr && unitMeta->findObject("format", &object)) {
            format = static_cast<MetaData*>(object.get());
            const char* mime = nullptr;
            isAvc = format->findCString(kKeyMIMEType, &mime) && strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AVC) == 0;
        }
        // An AVC decoder can start cleanly only at an IDR picture, so other units are passed over
        // even when they are late enough.
        if (isAvc && !IsIDR(*it)) continue;
        if (startTime < HLSTime(unitMeta)) break;
    }
    sp<AMessage> found = it != mBuffers.end() ? (*it)->meta() : nullptr;
    mBuffers.erase(mBuffers.begin(), it);
    mLatestDequeuedMeta.clear();
    if (found != nullptr) {
        // The found unit's time becomes the base of the buffered duration, as if everything before
        // it had been taken.
        mDiscontinuitySegments.front().mMaxDequeTimeUs = HLSTime(found).getSegmentTimeUs();
    } else {
        mDiscontinuitySegments.front().clear();
    }
    return found;
}

}  // namespace android
