/*
 * Bounds access to the fixed key-frame array, whose public count can be set to any value from
 * outside.
 */
#include "editmodel/PortraitVideoInfo.h"

#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

// Appends at the clamped count: a count of -3 writes slot 0 and becomes 1, while 1000 is refused.
bool _tag_metaKeyFrame::addKeyFrame(const _tag_KeyFrame& keyFrame) {
    const int used = validCount();
    if (used >= kMaxKeyFrameCount) {
        ZUCORE_LOGE(kTagCore, "[%s] %s key frame list is full (%d), key frame %d dropped", "addKeyFrame",
                    kMaxKeyFrameCount, keyFrame.id);
        return false;
    }
    keyFrames[used] = keyFrame;
    count = used + 1;
    return true;
}

int _tag_metaKeyFrame::validCount() const {
    if (count < 0) {
        return 0;
    }
    return count > kMaxKeyFrameCount ? kMaxKeyFrameCount : count;
}

}  // namespace ZUCore
