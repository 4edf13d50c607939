// A video clip. Threads as its base; the special-shot flag is read and written under the item's lock.
#pragma once

#include <atomic>
#include <vector>

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

class InputVideoItem : public InputMediaItem {
public:
    static constexpr size_t kRotationCount = 3;

    explicit InputVideoItem(const std::weak_ptr<MultimediaContext>& context);
    ~InputVideoItem() override;

    std::string getFilePath() override;
    // Base step, then the media tail; a changed deflicker or frame-rate conversion sets the special-shot flag.
    void updateDirty(const MediaItemDirtyParam& param) override;
    void setDirtyOnSpecialShot(bool dirty) override;
    bool isDirtyOnSpecialShot() override;

    void setWidth(float width) { mWidth = width; }
    float getWidth() const { return mWidth; }
    void setHeight(float height) { mHeight = height; }
    float getHeight() const { return mHeight; }
    void setContentWidth(int32_t width) { mContentWidth = width; }
    int32_t getContentWidth() const { return mContentWidth; }
    void setContentHeight(int32_t height) { mContentHeight = height; }
    int32_t getContentHeight() const { return mContentHeight; }
    void setOrientation(int32_t degrees) { mOrientation = degrees; }
    int32_t getOrientation() const { return mOrientation; }
    void setDeflickerOn(bool on) { mIsDeflickerOn = on; }
    bool isDeflickerOn() const { return mIsDeflickerOn; }
    // The flag is kept in the base so that frozen copies carry it.
    void setFrcOn(bool on) { mIsFRCOn = on; }
    void setZMFData(const std::shared_ptr<ZMFData>& data) { mZmfData = data; }
    // Keeps the first three values (x, y, z); fewer keep the old rotation with a log.
    void setRotation(const std::vector<float>& values);
    std::vector<float> getRotation() const { return mRotation; }

protected:
    InputVideoItem(const std::weak_ptr<MultimediaContext>& context, InputItemType type);

private:
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    int32_t mContentWidth = 0;
    int32_t mContentHeight = 0;
    int32_t mOrientation = 0;
    std::atomic<bool> mIsDeflickerOn{false};
    bool mIsDirtyOnSpecialShot = false;
    std::vector<float> mRotation;
};

}  // namespace ROVivazevazo
