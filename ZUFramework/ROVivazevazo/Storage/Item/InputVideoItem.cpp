// Adds video settings to the base clip's change detection. Deflicker and frame-rate conversion
// changes go into a special-shot flag kept apart from mDirty, and updateDirty only raises it;
// setDirtyOnSpecialShot(false) clears it.
#define LOG_TAG "InputVideoItem"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

InputVideoItem::InputVideoItem(const std::weak_ptr<MultimediaContext>& context)
    : InputVideoItem(context, INPUT_ITEM_VIDEO) {}

InputVideoItem::InputVideoItem(const std::weak_ptr<MultimediaContext>& context, InputItemType type)
    : InputMediaItem(context, type) {
    MM_LOGI_AS("InputVideoItem", "[%s] %s");
}

InputVideoItem::~InputVideoItem() = default;

std::string InputVideoItem::getFilePath() { return InputMediaItem::getFilePath(); }

void InputVideoItem::updateDirty(const MediaItemDirtyParam& param) {
    // Runs before the lock is taken, because the base step locks the same non-recursive mutex
    // itself.
    InputMediaItem::updateDirty(param);
    std::lock_guard<std::mutex> l(mLock);
    // The tail is compared only while the item is still clean; an already set flag is never
    // lowered here.
    if (!mDirty && mediaTailDiffers(param.media)) mDirty = true;
    if (param.media.deflicker != mIsDeflickerOn || param.media.frc != mIsFRCOn) mIsDirtyOnSpecialShot = true;
}

void InputVideoItem::setDirtyOnSpecialShot(bool dirty) {
    std::lock_guard<std::mutex> l(mLock);
    mIsDirtyOnSpecialShot = dirty;
}

bool InputVideoItem::isDirtyOnSpecialShot() {
    std::lock_guard<std::mutex> l(mLock);
    return mIsDirtyOnSpecialShot;
}

void InputVideoItem::setRotation(const std::vector<float>& values) {
    if (values.size() < kRotationCount) {
        MM_LOGE("[%s] %s item[%d] needs %zu rotation values, got %zu; rotation kept", getID(), kRotationCount,
                values.size());
        return;
    }
    // Extra values are dropped: five inputs keep the first three.
    mRotation.assign(values.begin(), values.begin() + kRotationCount);
}

}  // namespace ROVivazevazo
