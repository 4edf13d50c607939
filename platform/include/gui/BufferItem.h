// One buffer handed from a buffer queue to its consumer. The graphic buffer is the first member (callers
// rely on it) and is null when the consumer already has this slot's buffer.
#pragma once

#include <cstdint>
#include <system/graphics.h>
#include <ui/Fence.h>
#include <ui/GraphicBuffer.h>
#include <ui/Rect.h>

namespace android {

class BufferItem {
public:
    enum { INVALID_BUFFER_SLOT = -1 };
    BufferItem() = default;

    sp<GraphicBuffer> mGraphicBuffer;
    sp<Fence> mFence = Fence::NO_FENCE;
    Rect mCrop;
    uint32_t mTransform = 0;
    uint32_t mScalingMode = 0;
    int64_t mTimestamp = 0;  // nanoseconds
    bool mIsAutoTimestamp = false;
    android_dataspace mDataSpace = HAL_DATASPACE_UNKNOWN;
    uint64_t mFrameNumber = 0;
    int mSlot = INVALID_BUFFER_SLOT;
    bool mIsDroppable = false;
    bool mAcquireCalled = false;
    bool mTransformToDisplayInverse = false;
};

}  // namespace android
