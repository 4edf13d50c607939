// What the converter found in a freshly converted edit-model item, handed to the item's updateDirty before
// the new values are stored. Built on the stack of the "RoVivazevazo" thread.
#pragma once

#include <cstdint>
#include <memory>

#include "ROVivazevazo/Storage/AudioSegment.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"

namespace ROVivazevazo {

struct MediaItemDirtyParam {
    int64_t padding = 0;   // ms
    int64_t duration = 0;  // ms
    // Null is compared as an empty map.
    std::shared_ptr<AudioSegmentMap> audioSegmentMap;

    // Video, audio and portrait items.
    struct MediaTail {
        int64_t startContentTime = 0;  // ms
        int64_t endContentTime = 0;    // ms
        int32_t volume = 0;
        int64_t fadeInDuration = 0;   // ms
        int64_t fadeOutDuration = 0;  // ms
        bool deflicker = false;
        bool frc = false;
    } media;

    // Fragment-audio items.
    struct FragmentTail {
        int32_t volume = 0;
        bool enableOutro = false;
        bool enableAnimation = false;
        int32_t bodyFragmentCount = 0;
    } fragment;
};

struct PortraitVideoItemDirtyParam : MediaItemDirtyParam {
    static constexpr int32_t kNoBlurStrength = -1;

    std::shared_ptr<_tag_metaKeyFrame> keyFrameList;
    int32_t blurStrength = kNoBlurStrength;
};

}  // namespace ROVivazevazo
