// Audio clips: a plain audio item and the background music assembled from fragments. Threads as their base;
// the fragment setters take the item's lock.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

class InputAudioItem : public InputMediaItem {
public:
    explicit InputAudioItem(const std::weak_ptr<MultimediaContext>& context);

    std::string getFilePath() override;
    // Base step, then the media tail without its two flags.
    void updateDirty(const MediaItemDirtyParam& param) override;

protected:
    InputAudioItem(const std::weak_ptr<MultimediaContext>& context, InputItemType type);
};

class InputFragmentAudioItem : public InputAudioItem {
public:
    explicit InputFragmentAudioItem(const std::weak_ptr<MultimediaContext>& context);

    // Base step, then the fragment tail.
    void updateDirty(const MediaItemDirtyParam& param) override;

    void setEnableOutro(bool enable);
    void setEnableAnimation(bool enable);
    void setBodyFragmentCount(int32_t count);
    bool isOutroEnabled() const { return mEnableOutro; }
    bool isAnimationEnabled() const { return mEnableAnimation; }
    // Total body plays; the body files repeat in order.
    int32_t getBodyFragmentCount() const { return mBodyFragmentCount; }

    // From the item's fragment-audio content. Without one they log and answer empty values (empty paths and
    // lists, durations 0); the track that asks then fails to prepare and its processor reports the item.
    std::string getIntroPath() const;
    std::string getOutroPath() const;
    std::shared_ptr<std::vector<std::string>> getBodyPathList() const;
    int64_t getIntroDuration() const;
    int64_t getOutroDuration() const;
    std::shared_ptr<std::vector<int64_t>> getBodyDurationList() const;

private:
    std::atomic<bool> mEnableOutro{false};
    std::atomic<bool> mEnableAnimation{false};
    std::atomic<int32_t> mBodyFragmentCount{0};
};

}  // namespace ROVivazevazo
