// Portrait-video records of the multimedia side. They mirror the edit model's records field for field and
// are filled by plain copies; the portrait-video events carry them to the Java listener ("frameInfo",
// "keyFrames"). Made on one engine thread and read-only once handed on.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ROVivazevazo {

// One detected subject.
struct _detectionInfo {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    int16_t angles;
    int16_t id;
    int16_t status;
    int16_t objectType;  // Java PVObjectType ordinal, -1 for none
};

// One focus key frame.
struct _tag_KeyFrame {
    int32_t id;
    int32_t startFrameNum;
    int32_t endFrameNum;
    int64_t startTime;
    int64_t endTime;
    int64_t duration;
    int32_t mainObjectId;
    int16_t type;  // Java PVFocusType ordinal, -1 for none
};

// A focus key-frame list: the first `count` slots are valid.
struct _tag_metaKeyFrame {
    static constexpr int kMaxKeyFrameCount = 1000;

    int32_t count;
    _tag_KeyFrame keyFrames[kMaxKeyFrameCount];

    // count limited to 0 to kMaxKeyFrameCount: readers iterate up to this.
    int validCount() const { return std::clamp(count, 0, kMaxKeyFrameCount); }
};

// The plain data part of the frame information, laid out like the edit model's.
struct PVFrameData {
    static constexpr int kMaxDetectionCount = 20;

    int32_t frameId;
    int64_t timestamp;
    int16_t deviceRoll;
    int16_t focusX;
    int16_t focusY;
    int16_t objectCount;
    int16_t mainObjectId;
    int16_t blurLevel;
    _detectionInfo detectionInfo[kMaxDetectionCount];

    // objectCount limited to 0 to kMaxDetectionCount.
    int validObjectCount() const { return std::clamp<int>(objectCount, 0, kMaxDetectionCount); }
};

// Frame information of a portrait video; a new one is zero-filled.
class PVFrameInfo {
public:
    PVFrameInfo() : mData() {}
    virtual ~PVFrameInfo() = default;

    PVFrameData mData;
};

}  // namespace ROVivazevazo
