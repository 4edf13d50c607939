// Portrait-video records of the multimedia side: types of their own, built on the edit model's records so that
// they have the same fields and layout and are filled by plain copies; the portrait-video events carry them to
// the Java listener ("frameInfo", "keyFrames"). Made on one engine thread and read-only once handed on.
#pragma once

#include <algorithm>

#include "editmodel/PortraitVideoInfo.h"

namespace ROVivazevazo {

// One detected subject.
struct _detectionInfo : ZUCore::_detectionInfo {};

// One focus key frame.
struct _tag_KeyFrame : ZUCore::_tag_KeyFrame {};

// A focus key-frame list: the first `count` slots are valid (validCount()).
struct _tag_metaKeyFrame : ZUCore::_tag_metaKeyFrame {};

// The plain data part of the frame information.
struct PVFrameData : ZUCore::PVFrameData {
    // objectCount limited to 0 to kMaxDetectionCount.
    int validObjectCount() const { return std::clamp<int>(objectCount, 0, kMaxDetectionCount); }
};

static_assert(sizeof(_detectionInfo) == sizeof(ZUCore::_detectionInfo) &&
                  sizeof(_tag_KeyFrame) == sizeof(ZUCore::_tag_KeyFrame) &&
                  sizeof(_tag_metaKeyFrame) == sizeof(ZUCore::_tag_metaKeyFrame) &&
                  sizeof(PVFrameData) == sizeof(ZUCore::PVFrameData),
              "the multimedia records keep the shared layouts");

// Frame information of a portrait video; a new one is zero-filled.
class PVFrameInfo {
public:
    PVFrameInfo() : mData() {}
    virtual ~PVFrameInfo() = default;

    PVFrameData mData;
};

}  // namespace ROVivazevazo
