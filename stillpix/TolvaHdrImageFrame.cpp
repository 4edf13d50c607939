/*
 * Keeps one shared frame per role; setting a role out of range does nothing, and reading one gives
 * null, as does an unset role.
 */
#include "TolvaHdrImageFrame.h"

namespace android {

TolvaHdrImageFrame::TolvaHdrImageFrame() : mBrightnessRatio(0.0f) {}

TolvaHdrImageFrame::~TolvaHdrImageFrame() = default;

void TolvaHdrImageFrame::setFrame(HdrImageRole role, const sp<TolvaFrame>& frame) {
    if (role >= 0 && role < kRoleCount) mFrames[role] = frame;
}

sp<TolvaFrame> TolvaHdrImageFrame::getFrame(HdrImageRole role) const {
    if (role < 0 || role >= kRoleCount) return nullptr;
    return mFrames[role];
}

}  // namespace android
