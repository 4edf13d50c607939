// Builds the registry keys of elements and copies audio envelopes, speaker records and
// portrait-video records from the edit model's types into the timeline's. The map copies create
// new objects and add them to a map the caller supplies, so a caller that wants removed entries to
// vanish passes an empty one. The portrait-video copies write into records the caller owns. None
// of the copies uses the context.
#define LOG_TAG "MediaCoreConverter"
#include "ROVivazevazo/Common/CoreConverter.h"

#include <algorithm>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "editmodel/PortraitVideoInfo.h"

namespace ROVivazevazo {

CoreConverter::CoreConverter(const std::weak_ptr<MultimediaContext>& context) : mContext(context) {}

std::string CoreConverter::requestKey(ZUCore::ElementType type, int id) {
    // The prefix keeps equal ids of different kinds apart: item 7 gives "I7", layer 7 gives "L7".
    switch (type) {
        case ZUCore::ELEMENT_ITEM: return "I" + std::to_string(id);
        case ZUCore::ELEMENT_LAYER: return "L" + std::to_string(id);
        case ZUCore::ELEMENT_LAYERGROUP: return "G" + std::to_string(id);
        default: return std::to_string(id);
    }
}

bool CoreConverter::convertAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& out,
                                           const std::shared_ptr<ZUCore::AudioSegmentMap>& in) {
    if (!out || !in) return true;
    for (const auto& entry : *in) {
        const auto& source = entry.second;
        auto segment = std::make_shared<AudioSegment>();
        auto regions = std::make_shared<AudioRegionList>();
        // A null source or region list still yields a segment, with an empty region list, so that
        // its map key is kept.
        if (source && source->getRegionList()) {
            for (const auto& r : *source->getRegionList()) {
                if (!r) continue;
                auto region = std::make_shared<AudioRegion>();
                region->setStartTime(r->getStartTime());
                region->setEndTime(r->getEndTime());
                region->setFadeInDuration(r->getFadeInDuration());
                region->setFadeOutDuration(r->getFadeOutDuration());
                region->setVolume(r->getVolume());
                regions->push_back(region);
            }
        }
        if (source) {
            segment->setKey(source->getKey());
            segment->setEnable(source->isEnable());
        }
        segment->setRegionList(regions);
        out->emplace(entry.first, segment);
    }
    return true;
}

bool CoreConverter::convertSpeakerIDInfoMap(const std::shared_ptr<SpeakerIDInfoMap>& out,
                                            const std::shared_ptr<ZUCore::SpeakerIDInfoMap>& in) {
    if (!out || !in) return true;
    for (const auto& entry : *in) {
        const auto& source = entry.second;
        if (!source) continue;
        // The map key is handed to the new record, because the entry is filed below under the
        // record's own key.
        auto info = std::make_shared<SpeakerIDInfo>(source->getData(), source->getCount(), entry.first);
        MM_LOGD_AS("convertSpeakerIDInfoMap", "[%s] %s key:%s, size:%d, data:%f", entry.first.c_str(),
                   info->getCount(), static_cast<double>(info->lastValue()));
        out->emplace(info->getKey(), info);
    }
    return true;
}

bool CoreConverter::convertPVDetectionInfo(_detectionInfo& out, ZUCore::_detectionInfo& in) {
    // Assigns only the part inherited from the edit model's type; members the timeline type may
    // add keep their values.
    static_cast<ZUCore::_detectionInfo&>(out) = in;
    return true;
}

bool CoreConverter::convertPVKeyFrame(_tag_KeyFrame& out, ZUCore::_tag_KeyFrame& in) {
    static_cast<ZUCore::_tag_KeyFrame&>(out) = in;
    return true;
}

bool CoreConverter::convertPVKeyFrameList(_tag_metaKeyFrame& out, ZUCore::_tag_metaKeyFrame& in) {
    // The usable count is taken first, as in.count may exceed the 1000 slots: 1200 there is logged
    // and at most 1000 frames are copied.
    const int count = in.validCount();
    if (count != in.count) {
        MM_LOGE("[%s] %s key frame count %d out of range, %d copied", in.count, count);
    }
    std::copy(in.keyFrames, in.keyFrames + count, out.keyFrames);
    // The count stored is the number of frames copied, so that readers of out stay within the
    // filled slots.
    out.count = count;
    return true;
}

bool CoreConverter::convertPVFrameInfo(PVFrameInfo& out, ZUCore::PVFrameInfo& in) {
    static_cast<ZUCore::PVFrameData&>(out.mData) = in.mData;
    return true;
}

}  // namespace ROVivazevazo
