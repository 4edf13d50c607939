// Portrait-video records held by a portrait video item: the frame information, the focus key-frame list and
// the detected subjects. The edit model only stores and shares them; the Java bridge fills them and the
// multimedia converter copies them field for field.
#pragma once

#include <cstdint>

#include <utils/RefBase.h>

namespace ZUCore {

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
    int16_t type;  // Java PVFocusType ordinal, -1 (0xFFFF) for none
};

// A whole focus key-frame list: the first `count` slots are the list, in the Java list's order.
struct _tag_metaKeyFrame {
    static constexpr int kMaxKeyFrameCount = 1000;

    int32_t count;
    _tag_KeyFrame keyFrames[kMaxKeyFrameCount];

    // Appends one key frame; a full list logs and refuses it (false), so nothing is written past the slots.
    bool addKeyFrame(const _tag_KeyFrame& keyFrame);
    // The number of valid slots: count limited to 0 to kMaxKeyFrameCount. Readers iterate up to this.
    int validCount() const;
};

// The plain data part of the frame information, copied whole by the multimedia side.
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
};

// Frame information of a portrait video; a new one is zero-filled.
class PVFrameInfo : public android::RefBase {
public:
    PVFrameInfo() : mData() {}
    ~PVFrameInfo() override = default;

    PVFrameData mData;
};

}  // namespace ZUCore
