// A portrait-video clip: a video clip with frame information, a focus key-frame list, a blur strength and
// portrait dirty bits (1: blur strength changed, 2: key-frame list changed). Threads as its base; the dirty
// bits and the portrait updateDirty take the item's lock.
#pragma once

#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"

namespace ROVivazevazo {

class InputPortraitVideoItem : public InputVideoItem {
public:
    static constexpr int32_t kBlurStrengthChanged = 1;
    static constexpr int32_t kKeyFrameListChanged = 2;

    explicit InputPortraitVideoItem(const std::weak_ptr<MultimediaContext>& context);
    ~InputPortraitVideoItem() override;

    using InputVideoItem::updateDirty;
    // Adds portrait dirty bits when both key-frame lists are present; leaves the ordinary dirty flag alone.
    void updateDirty(const PortraitVideoItemDirtyParam& param);

    void setPVFrameInfo(const std::shared_ptr<PVFrameInfo>& info) { std::atomic_store(&mPVFrameInfo, info); }
    std::shared_ptr<PVFrameInfo> getPVDetectionInfo() const { return std::atomic_load(&mPVFrameInfo); }
    void setPVKeyFrameList(const std::shared_ptr<_tag_metaKeyFrame>& list) { std::atomic_store(&mPVKeyFrameList, list); }
    std::shared_ptr<_tag_metaKeyFrame> getPVKeyFrameList() const { return std::atomic_load(&mPVKeyFrameList); }
    void setBlurStrength(int32_t strength) { mBlurStrength = strength; }
    int32_t getBlurStrength() const { return mBlurStrength; }
    // Lock.
    void setDirtyonPortraitVideo(int32_t bits);
    int32_t getDirtyonPortraitVideo();

    bool isBlurStrengthChanged(int32_t blurStrength) const;
    // Compares the valid slots (at most 1000) of the stored list and newList.
    bool isKeyFrameListChanged(const std::shared_ptr<_tag_metaKeyFrame>& newList) const;

private:
    std::shared_ptr<PVFrameInfo> mPVFrameInfo;
    std::shared_ptr<_tag_metaKeyFrame> mPVKeyFrameList;
    std::atomic<int32_t> mBlurStrength{PortraitVideoItemDirtyParam::kNoBlurStrength};
    int32_t mIsDirtyonPortraitVideo = 0;
};

}  // namespace ROVivazevazo
