#include "editmodel/AudioSegment.h"

namespace ZUCore {

AudioSegment::AudioSegment(const AudioSegment& other)
    : mKey(other.mKey), mEnable(other.mEnable), mRegionList(std::make_shared<AudioRegionList>()) {
    if (!other.mRegionList) {
        return;
    }
    mRegionList->reserve(other.mRegionList->size());
    for (const auto& region : *other.mRegionList) {
        if (region) {
            mRegionList->push_back(std::make_shared<AudioRegion>(*region));
        }
    }
}

void deepCopyAudioSegmentMap(AudioSegmentMap* target, const AudioSegmentMap* source) {
    if (target == nullptr || target == source) {
        return;
    }
    target->clear();
    if (source == nullptr) {
        return;
    }
    for (const auto& entry : *source) {
        if (!entry.second) {
            continue;
        }
        auto copy = std::make_shared<AudioSegment>(*entry.second);
        const std::string key = copy->getKey();
        target->emplace(key, std::move(copy));
    }
}

}  // namespace ZUCore
