/*
 * Copies and compares volume envelopes by value and gives speaker embeddings their own storage.
 * Map equality calls segment equality, which in turn compares regions in list order, and at each
 * of these levels a null pointer equals only another null. Copies own their data, so changing the
 * source later leaves them as they were.
 */
#include "ROVivazevazo/Storage/AudioSegment.h"

#include <algorithm>
#include <cstring>

namespace ROVivazevazo {

bool AudioRegion::isEqual(const AudioRegion& other) const {
    return mStartTime == other.mStartTime && mEndTime == other.mEndTime &&
           mFadeInDuration == other.mFadeInDuration && mFadeOutDuration == other.mFadeOutDuration &&
           mVolume == other.mVolume;
}

AudioSegment::AudioSegment(const AudioSegment& other)
    : mKey(other.mKey), mEnable(other.mEnable), mRegionList(std::make_shared<AudioRegionList>()) {
    if (!other.mRegionList) return;
    mRegionList->reserve(other.mRegionList->size());
    for (const auto& region : *other.mRegionList) {
        // A null region becomes a default one, with zero times and a volume of 100, so the copied
        // list keeps its length and has no null entries.
        mRegionList->push_back(std::make_shared<AudioRegion>(region ? *region : AudioRegion()));
    }
}

bool AudioSegment::isEqual(const AudioSegment& other) const {
    if (mEnable != other.mEnable) return false;
    if (std::strcmp(mKey.c_str(), other.mKey.c_str()) != 0) return false;
    if (!mRegionList || !other.mRegionList) return !mRegionList && !other.mRegionList;
    if (mRegionList->size() != other.mRegionList->size()) return false;
    for (size_t i = 0; i < mRegionList->size(); i++) {
        const auto& a = (*mRegionList)[i];
        const auto& b = (*other.mRegionList)[i];
        if (!a || !b) {
            // Two null entries match; with just one null the pointers differ and so do the
            // segments.
            if (a != b) return false;
            continue;
        }
        if (*a != *b) return false;
    }
    return true;
}

bool AudioSegment::isAudioSegmentMapEqual(const std::shared_ptr<AudioSegmentMap>& a,
                                          const std::shared_ptr<AudioSegmentMap>& b) {
    if (!a || !b) return !a && !b;
    // Keys are unique, so once the sizes match, finding each key of a in b proves the key sets
    // equal, whatever the iteration order.
    if (a->size() != b->size()) return false;
    for (const auto& entry : *a) {
        auto found = b->find(entry.first);
        if (found == b->end()) return false;
        const auto& x = entry.second;
        const auto& y = found->second;
        if (!x || !y) {
            if (x != y) return false;
            continue;
        }
        if (!x->isEqual(*y)) return false;
    }
    return true;
}

// A count of -1, or null values with a count of 4, leaves mCount at 0 and getValues() null.
SpeakerIDInfo::SpeakerIDInfo(const float* values, int count, const std::string& key)
    : mKey(key), mCount(values != nullptr && count > 0 ? count : 0) {
    if (mCount > 0) {
        mValues.reset(new float[mCount]);
        std::copy(values, values + mCount, mValues.get());
    }
}

namespace {
constexpr float kMapLoadFactor = 1.0f;
}

std::shared_ptr<AudioSegmentMap> newAudioSegmentMap() {
    auto map = std::make_shared<AudioSegmentMap>();
    map->max_load_factor(kMapLoadFactor);
    return map;
}

std::shared_ptr<SpeakerIDInfoMap> newSpeakerIDInfoMap() {
    auto map = std::make_shared<SpeakerIDInfoMap>();
    map->max_load_factor(kMapLoadFactor);
    return map;
}

}  // namespace ROVivazevazo
