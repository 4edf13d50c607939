// Plays an intro, a repeated series of body fragments and an optional outro as one continuous
// stream. start derives the playback rule from the item; after that, read takes samples from the
// current source and adds the offset of its fragment to their times. When a source ends,
// determineNextSource picks the following one and read returns kInfoFlushNeeded instead of data. A
// seek works out the source, the offset and the remaining cycles from the same durations, so
// playback goes on from there as if it had run from the beginning. Reads fail until a valid rule
// exists.
#define LOG_TAG "BgmMediaSource"
#include "ROVivazevazo/Media/Track/BgmMediaSource.h"

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <mutex>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"

using android::MediaBufferBase;
using android::sp;
using android::status_t;
using ReadOptions = android::MediaTrack::ReadOptions;

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
constexpr int32_t kMinFragments = 2;  // intro and outro
}  // namespace

// Sources are expected in the order intro, bodies, outro. If the item is not an
// InputFragmentAudioItem, mItem is null and createPlaybackRule fails.
BgmMediaSource::BgmMediaSource(const std::vector<sp<android::IMediaSource>>& tracks,
                               const std::shared_ptr<InputMediaItem>& item)
    : mSources(tracks), mItem(std::dynamic_pointer_cast<InputFragmentAudioItem>(item)),
      mBodyDurationList(std::make_shared<std::vector<int64_t>>()) {
    if (!mSources.empty()) mCurrentSource = mSources.front();
    ALOGI("[%s] BgmMediaSource sources size %zu", kLogModule, mSources.size());
}

BgmMediaSource::~BgmMediaSource() = default;

// A source that fails does not keep the others from being started, and the first error is the one
// returned. An invalid rule takes precedence over it with BAD_VALUE.
status_t BgmMediaSource::start() {
    MM_LOGI("[%s] %s enter");
    status_t first = android::OK;
    for (const auto& s : mSources) {
        const status_t err = s != nullptr ? s->start(nullptr) : android::NO_INIT;
        if (err != android::OK && first == android::OK) first = err;
    }
    if (!createPlaybackRule()) return android::BAD_VALUE;
    return first;
}

status_t BgmMediaSource::stop() {
    MM_LOGI("[%s] %s enter");
    for (const auto& s : mSources) {
        if (s != nullptr) s->stop();
    }
    return android::OK;
}

// The intro's format stands for the whole stream.
sp<android::MetaData> BgmMediaSource::getFormat() {
    return mSources.empty() || mSources.front() == nullptr ? nullptr : mSources.front()->getFormat();
}

// Splits the body count into full cycles over the m body sources plus a remainder. With 5 sources,
// m is 3; a count of 7 gives mBodyCycle 2 and mLastBodyIndex 1, so the order is intro, 1 2 3, 1 2
// 3, 1, outro.
bool BgmMediaSource::createPlaybackRule() {
    // Cleared first so that every early return leaves read answering NO_INIT rather than using
    // half of a new rule.
    mRuleValid = false;
    if (!mItem || sourceCount() < kMinFragments) {
        MM_LOGE("[%s] %s needs a fragment item and at least two fragments, has %zu", mSources.size());
        return false;
    }
    std::lock_guard<std::mutex> l(mItem->getLock());
    mTotalDurationUs = mItem->getDuration() * kUsPerMs;
    if (mTotalDurationUs <= 0) {
        MM_LOGE("[%s] %s item duration %ld ms is not positive", static_cast<long>(mItem->getDuration()));
        return false;
    }
    mBodyFragmentCount = std::max(mItem->getBodyFragmentCount(), 0);
    const int32_t m = sourceCount() - 2;
    // Two sources leave no body, and the test avoids dividing by zero. A positive body count
    // without body sources is rejected further down.
    mBodyCycle = m > 0 ? mBodyFragmentCount / m : 0;
    mCurrentBodyCycle = mBodyCycle;
    mLastBodyIndex = mBodyFragmentCount - mBodyCycle * m;
    mOffsetTimeUs = 0;
    mNoBodyFragment = false;
    mIntroDurationUs = mItem->getIntroDuration() * kUsPerMs;
    std::shared_ptr<std::vector<int64_t>> durations = mItem->getBodyDurationList();
    mBodyDurationList = durations ? durations : std::make_shared<std::vector<int64_t>>();
    mBodyEndTimeUs = mIntroDurationUs;
    MM_LOGI_AS("createPlaybackRule", "[%s] %s intro duration  %ld, mBodyFragmentCount = %d sourceSize = %lu",
               static_cast<long>(mIntroDurationUs / kUsPerMs), mBodyFragmentCount, static_cast<unsigned long>(mSources.size()));
    mOutroEnabled = mItem->isOutroEnabled();
    // mBodyEndTimeUs is still the intro's duration here, so an enabled outro starts right after
    // the intro.
    if (mBodyFragmentCount == 0) {
        mNoBodyFragment = true;
        mRuleValid = true;
        return true;
    }
    // Each body source needs its own duration, because both the transitions and the seeks
    // calculate their offsets from this list.
    if (m <= 0 || mBodyDurationList->size() < static_cast<size_t>(m)) {
        MM_LOGE("[%s] %s %zu body durations for %d body fragments", mBodyDurationList->size(), m);
        return false;
    }
    int64_t sum = 0;
    for (int32_t k = 0; k < m; ++k) {
        MM_LOGI("[%s] %s body duration %ld", static_cast<long>((*mBodyDurationList)[k]));
        sum += bodyDurationUs(k);
    }
    // With an intro of 2 s, bodies of 4, 5 and 6 s, two cycles and a remainder of 1, the body ends
    // at 2 + 15 * 2 + 4 = 36 s.
    mBodyEndTimeUs += sum * mBodyCycle;
    for (int32_t k = 0; k < mLastBodyIndex; ++k) mBodyEndTimeUs += bodyDurationUs(k);
    MM_LOGI_AS("createPlaybackRule",
               "[%s] %s, totalDurationUs %ld, bodyCycle %d, lastBodyIndex %d, bodyFragmentCount %d, bodyEndTimeUs %ld, "
               "outroEnabled %d",
               static_cast<long>(mTotalDurationUs), mBodyCycle, mLastBodyIndex, mBodyFragmentCount,
               static_cast<long>(mBodyEndTimeUs), mOutroEnabled);
    mRuleValid = true;
    return true;
}

// Takes a position in the duration list, which is one less than the index of the body's source.
// Positions outside the list count as 0.
int64_t BgmMediaSource::bodyDurationUs(int32_t bodyIndex) const {
    if (bodyIndex < 0 || static_cast<size_t>(bodyIndex) >= mBodyDurationList->size()) return 0;
    return (*mBodyDurationList)[static_cast<size_t>(bodyIndex)] * kUsPerMs;
}

// Only stores the request; the next read hands it to the current source. The time is relative to
// the start of that source, not to the whole stream.
void BgmMediaSource::armSeek(int64_t timeUs) { mReadOptions.setSeekTo(timeUs, ReadOptions::SEEK_CLOSEST_SYNC); }

// durationUs belongs to the fragment being left. Adding the item's duration, not the time of the
// last sample read, keeps the offsets equal to those a seek calculates.
int32_t BgmMediaSource::goTo(int32_t j, int64_t durationUs) {
    mOffsetTimeUs += durationUs;
    mCurrentIndex = j;
    mCurrentSource = mSources[static_cast<size_t>(j)];
    return 0;
}

// Returns 0 after moving to the next source, or end of stream. c counts the full cycles still to
// begin, r is the number of bodies in the remainder, and g is the source index up to which the
// last full cycle must still run, or -1. In the example of 7 bodies, c goes from 2 to 1 on leaving
// the intro and to 0 when the second cycle begins.
int32_t BgmMediaSource::determineNextSource() {
    const int32_t N = sourceCount();
    const int32_t i = mCurrentIndex;
    int32_t& c = mCurrentBodyCycle;
    const int32_t r = mLastBodyIndex;
    int32_t& g = mGuaranteeBodyCycleIndex;
    MM_LOGD("[%s] %s enter. mCurrentIndex = %d, source.size = %zu, mCurrentBodyCycle = %d, mLastBodyIndex = %d "
            "mGuaranteeBodyCycleIndex = %d",
            i, mSources.size(), c, r, g);
    auto nextBody = [&](int32_t body) {
        goTo(body + 1, bodyDurationUs(body - 1));
        if (mCurrentIndex == g) {
            MM_LOGI("[%s] %s currentIndex[%d] is same as guaranteeBodyCycleIndex[%d]. guaranteeBodyCycleIndex will be set "
                    "as -1",
                    mCurrentIndex, g);
            // The last full cycle has reached its final body, so the next call may apply the
            // remainder rules.
            g = -1;
        }
        return 0;
    };
    if (i == N - 1) return android::ERROR_END_OF_STREAM;
    if (i == 0) {
        if (c < 1 && r < 1) {
            if (!mOutroEnabled) return android::ERROR_END_OF_STREAM;
            MM_LOGI("[%s] %s first item is an intro and next item will be the outro");
            return goTo(1, mIntroDurationUs);
        }
        // The last full cycle begins with c already at 0, so g has to mark it. Without the mark, a
        // remainder of 1 would match the first body and the outro would start two bodies early in
        // a cycle of three.
        if (c == 1) {
            g = N - 2;
            c = 0;
        } else if (c > 1) {
            c -= 1;
        }
        MM_LOGI("[%s] %s previous intro -> current body index, remained body cycle %d", c);
        return goTo(1, mIntroDurationUs);
    }
    if (c >= 1) {
        if (i < N - 2) return nextBody(i);
        if (c == 1) g = i;
        c -= 1;
        MM_LOGI("[%s] %s remained body cycle %d, set first body index", c);
        // Source N - 2 is the last body and has position N - 3 in the duration list.
        return goTo(1, bodyDurationUs(N - 3));
    }
    // Must come before the remainder test, since c is 0 both in the last full cycle and in the
    // remainder. With a single body source, g equals the current index from the outset and is
    // cleared here.
    if (g != -1) {
        if (i < N - 2) return nextBody(i);
        // The guaranteed cycle cannot run past the last body.
        g = -1;
    }
    // The remainder is finished, or there was none and the last full cycle has just ended.
    if (i == r || r == 0) {
        if (!mOutroEnabled) return android::ERROR_END_OF_STREAM;
        MM_LOGI("[%s] %s set outro currentIndex = %d lastBodyIndex = %d", i, r);
        return goTo(N - 1, bodyDurationUs(i - 1));
    }
    // The full cycles end on a body beyond the remainder, so the remainder starts over from the
    // first body.
    if (i > r) {
        MM_LOGI("[%s] %s currentIndex = %d remained last index %d, set first body index", i, r);
        return goTo(1, bodyDurationUs(N - 3));
    }
    return nextBody(i);
}

// Walks the full cycles and then the remainder, taking durations from u and adding them to the
// offset. With the 2 s intro and bodies of 4, 5 and 6 s, a seek to 22 s gives u = 20; one cycle
// leaves 5, the first body leaves 1, so source 2 is entered at 1 s with an offset of 21 s.
void BgmMediaSource::seekInBody(int64_t t) {
    const int32_t N = sourceCount();
    const int32_t m = N - 2;
    mCurrentBodyCycle = mBodyCycle;
    int64_t S = 0;
    for (int32_t k = 0; k < m; ++k) S += bodyDurationUs(k);
    int64_t u = t - mIntroDurationUs;
    mOffsetTimeUs = mIntroDurationUs;
    mCurrentIndex = 1;
    while (mCurrentBodyCycle > 0) {
        // Lowered before the search so that, on a hit, it holds the cycles still to begin after
        // this one, as determineNextSource expects.
        mCurrentBodyCycle -= 1;
        if (u < S) {
            for (int32_t k = 0; k < m; ++k) {
                // A time exactly on a boundary belongs to the following body, and a body of
                // duration 0 is passed over.
                if (u >= bodyDurationUs(k)) {
                    u -= bodyDurationUs(k);
                    mOffsetTimeUs += bodyDurationUs(k);
                    mCurrentIndex = k + 2;
                    continue;
                }
                // Landing inside the last full cycle needs the same mark that normal playback
                // sets. On the cycle's final body it is not needed, as the remainder rules apply
                // next.
                if (mCurrentBodyCycle == 0 && k != m - 1) mGuaranteeBodyCycleIndex = N - 2;
                mCurrentIndex = k + 1;
                mCurrentSource = mSources[static_cast<size_t>(k + 1)];
                armSeek(u);
                MM_LOGI_AS("seekInBody",
                           "[%s] %s found seekTimeUs %ld, mOffsetTimeUs %ld, mCurrentIndex %d, mCurrentBodyCycle %d, "
                           "mGuaranteeBodyCycleIndex %d",
                           static_cast<long>(t), static_cast<long>(mOffsetTimeUs), mCurrentIndex, mCurrentBodyCycle,
                           mGuaranteeBodyCycleIndex);
                return;
            }
        }
        u -= S;
        mOffsetTimeUs += S;
    }
    // Here u is past all full cycles. In the example, a seek to 33 s leaves u = 1, which is found
    // in the first body with an offset of 32 s.
    for (int32_t k = 0; k < mLastBodyIndex; ++k) {
        if (u < bodyDurationUs(k)) {
            mCurrentIndex = k + 1;
            mCurrentSource = mSources[static_cast<size_t>(k + 1)];
            armSeek(u);
            MM_LOGI_AS("seekInBody", "[%s] %s found mOffsetTimeUs %ld, mCurrentIndex %d, mCurrentBodyCycle %d, mLastBodyIndex %d",
                       static_cast<long>(mOffsetTimeUs), mCurrentIndex, mCurrentBodyCycle, mLastBodyIndex);
            return;
        }
        u -= bodyDurationUs(k);
        mOffsetTimeUs += bodyDurationUs(k);
    }
    MM_LOGE_AS("seekInBody",
               "[%s] %s can't found FBGM  mCurrentIndex : %d, seekTimeUs %ld, mCurrentBodyCycle %d, mLastBodyIndex %d",
               mCurrentIndex, static_cast<long>(t), mCurrentBodyCycle, mLastBodyIndex);
    // Past the last body without an outro: nothing plays there, the stream ends.
    mCurrentIndex = N - 1;
    // The null source makes internalSeek report the end of the stream, and later reads do the same
    // until a seek selects a source.
    mCurrentSource = nullptr;
}

status_t BgmMediaSource::internalSeek(int64_t t) {
    MM_LOGI_AS("internalSeek", "[%s] %s seekTimeUs %ld", static_cast<long>(t));
    // A mark left from the earlier position would send playback through bodies that do not belong
    // to the new one.
    mGuaranteeBodyCycleIndex = -1;
    mOffsetTimeUs = 0;
    if (t >= mTotalDurationUs) {
        MM_LOGI_AS("internalSeek", "[%s] %s out of range seekTimeUs %ld >= totalDurationUs %ld", static_cast<long>(t),
                   static_cast<long>(mTotalDurationUs));
        return android::ERROR_END_OF_STREAM;
    }
    if (t < mIntroDurationUs) {
        MM_LOGI_AS("internalSeek", "[%s] %s select intro");
        mCurrentIndex = 0;
        mCurrentBodyCycle = mBodyCycle;
        mCurrentSource = mSources.front();
        // A negative time becomes the start of the intro.
        armSeek(std::max<int64_t>(t, 0));
        return 0;
    }
    // Tested before mNoBodyFragment, so a stream of only intro and outro can still seek into its
    // outro.
    if (mOutroEnabled && t >= mBodyEndTimeUs) {
        MM_LOGI_AS("internalSeek", "[%s] %s select outro seekTimeUs = %ld bodyEndTimeUs = %ld", static_cast<long>(t),
                   static_cast<long>(mBodyEndTimeUs));
        mCurrentBodyCycle = 0;
        mOffsetTimeUs = mBodyEndTimeUs;
        mCurrentIndex = sourceCount() - 1;
        mCurrentSource = mSources.back();
        armSeek(t - mBodyEndTimeUs);
        return 0;
    }
    if (mNoBodyFragment) {
        MM_LOGD_AS("internalSeek", "[%s] %s no body fragment audio exits. Only Intro exists. seekTimeUs = %ld",
                   static_cast<long>(t));
        return android::ERROR_END_OF_STREAM;
    }
    seekInBody(t);
    return mCurrentSource != nullptr ? 0 : android::ERROR_END_OF_STREAM;
}

status_t BgmMediaSource::read(MediaBufferBase** buffer, ReadOptions* options) {
    *buffer = nullptr;
    if (!mRuleValid) return android::NO_INIT;
    int64_t seekTimeUs = 0;
    ReadOptions::SeekMode mode;
    // The caller's seek time refers to the whole stream, so it is translated here and the caller's
    // options are not passed to the source.
    if (options != nullptr && options->getSeekTo(&seekTimeUs, &mode)) {
        const status_t err = internalSeek(seekTimeUs);
        if (err != 0) {
            if (err == android::ERROR_END_OF_STREAM) {
                MM_LOGD("[%s] %s internal seek only return EOS when there is only intro FBGM and the seekTime %ld exceeds "
                        "its duration %ld.",
                        static_cast<long>(seekTimeUs), static_cast<long>(mTotalDurationUs));
            }
            return err;
        }
    }
    if (mCurrentSource == nullptr) return android::ERROR_END_OF_STREAM;
    const status_t err = mCurrentSource->read(buffer, &mReadOptions);
    // An armed seek serves one read only; if it were kept, each read would return to the same
    // position.
    mReadOptions.clearSeekTo();
    if (err == android::OK && *buffer != nullptr) {
        int64_t t = 0;
        (*buffer)->meta_data().findInt64(android::kKeyTime, &t);
        // A sample at 1 s in a fragment with an offset of 32 s gets the time 33 s.
        const int64_t a = t + mOffsetTimeUs;
        MM_LOGI("[%s] %s timeUs = %ld -> absoluteTimeUs %ld, size = %zu", static_cast<long>(t), static_cast<long>(a),
                (*buffer)->range_length());
        // The item's duration ends the stream even in the middle of a fragment. The buffer is
        // released here because the caller receives null and could not do it.
        if (a >= mTotalDurationUs) {
            MM_LOGI("[%s] %s Video EOS met before BGM track's absolute EOS - timeUs %ld, mTotalDurationUs %ld",
                    static_cast<long>(a), static_cast<long>(mTotalDurationUs));
            (*buffer)->release();
            *buffer = nullptr;
            return android::ERROR_END_OF_STREAM;
        }
        (*buffer)->meta_data().setInt64(android::kKeyTime, a);
        return android::OK;
    }
    if (err == android::ERROR_END_OF_STREAM) {
        if (determineNextSource() != 0) {
            MM_LOGI("[%s] %s read() last bgm track reached EOS");
            return android::ERROR_END_OF_STREAM;
        }
        MM_LOGI("[%s] %s end of current bgm track, move on to next track index %u", static_cast<unsigned>(mCurrentIndex));
        // A body source may be used again in a later cycle while it still stands at its end, so
        // every transition rewinds the source it enters.
        armSeek(0);
        // No buffer comes with this result. It reports the fragment boundary, and the next read
        // delivers the first sample of the new source.
        return kInfoFlushNeeded;
    }
    if (err != android::OK) MM_LOGE("[%s] %s err (%d)", err);
    return err;
}

}  // namespace ROVivazevazo
