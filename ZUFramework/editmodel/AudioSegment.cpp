/*
 * Deep-copies audio segments and maps of them, so that editing a region of the copy leaves the
 * source's region as it was.
 */
#include "editmodel/AudioSegment.h"

#include "editmodel/KeyedMapCopy.h"

namespace ZUCore {

AudioSegment::AudioSegment(const AudioSegment& other)
    : mKey(other.mKey), mEnable(other.mEnable), mRegionList(std::make_shared<AudioRegionList>()) {
    if (!other.mRegionList) {
        return;
    }
    mRegionList->reserve(other.mRegionList->size());
    for (const auto& region : *other.mRegionList) {
        // Null regions are dropped: three entries with one null give a list of two.
        if (region) {
            mRegionList->push_back(std::make_shared<AudioRegion>(*region));
        }
    }
}

void deepCopyAudioSegmentMap(AudioSegmentMap* target, const AudioSegmentMap* source) {
    deepCopyKeyedMap(target, source);
}

}  // namespace ZUCore
