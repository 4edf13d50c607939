// Portrait-video records held by a portrait video item: the frame information, the focus key-frame list and
// the detected subjects. The edit model only stores and shares them; the Java bridge fills them and the
// multimedia converter copies them field for field.
#pragma once

#include <cstddef>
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

// The plain data part of the frame information, copied whole by the multimedia side. Its bytes are the record the
// portrait post-processor reports per frame (376 bytes); the bytes marked reserved are the post-processor's.
struct PVFrameData {
    static constexpr int kMaxDetectionCount = 20;

    uint8_t reserved0[16];
    int32_t frameId;
    int64_t timestamp;
    int16_t modeType;
    int16_t deviceRoll;
    int16_t focusX;
    int16_t focusY;
    int16_t focusType;
    int16_t objectCount;
    int16_t mainObjectId;
    int16_t blurLevel;
    uint8_t reserved1[4];
    _detectionInfo detectionInfo[kMaxDetectionCount];
    uint8_t reserved2[4];
};

// Fixed byte layouts shared with the portrait post-processor and the Java bridge.
static_assert(sizeof(_detectionInfo) == 16 && offsetof(_detectionInfo, id) == 10, "detected object layout");
static_assert(sizeof(_tag_KeyFrame) == 48 && offsetof(_tag_KeyFrame, startFrameNum) == 4 &&
                  offsetof(_tag_KeyFrame, endFrameNum) == 8 && offsetof(_tag_KeyFrame, startTime) == 16 &&
                  offsetof(_tag_KeyFrame, endTime) == 24 && offsetof(_tag_KeyFrame, duration) == 32 &&
                  offsetof(_tag_KeyFrame, mainObjectId) == 40 && offsetof(_tag_KeyFrame, type) == 44,
              "key frame layout");
static_assert(sizeof(_tag_metaKeyFrame) == 48008 && offsetof(_tag_metaKeyFrame, keyFrames) == 8,
              "key-frame table layout");
static_assert(sizeof(PVFrameData) == 376 && offsetof(PVFrameData, frameId) == 16 &&
                  offsetof(PVFrameData, timestamp) == 24 && offsetof(PVFrameData, modeType) == 32 &&
                  offsetof(PVFrameData, deviceRoll) == 34 && offsetof(PVFrameData, focusX) == 36 &&
                  offsetof(PVFrameData, focusY) == 38 && offsetof(PVFrameData, focusType) == 40 &&
                  offsetof(PVFrameData, objectCount) == 42 && offsetof(PVFrameData, mainObjectId) == 44 &&
                  offsetof(PVFrameData, blurLevel) == 46 && offsetof(PVFrameData, detectionInfo) == 52,
              "frame information layout");

// Frame information of a portrait video; a new one is zero-filled.
class PVFrameInfo : public android::RefBase {
public:
    PVFrameInfo() : mData() {}
    ~PVFrameInfo() override = default;

    PVFrameData mData;
};

}  // namespace ZUCore
