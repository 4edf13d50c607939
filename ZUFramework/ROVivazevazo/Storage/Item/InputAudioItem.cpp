// Implements plain and fragment-based audio items. Each updateDirty() compares incoming parameters
// with the stored values, so it has to run before the setters store the new ones. The path and
// duration getters of fragment audio go through fragmentContent(), which casts the item's content,
// and fall back to empty results when the cast fails.
#define LOG_TAG "InputAudioItem"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Content.h"

namespace ROVivazevazo {

InputAudioItem::InputAudioItem(const std::weak_ptr<MultimediaContext>& context)
    : InputAudioItem(context, INPUT_ITEM_AUDIO) {}

InputAudioItem::InputAudioItem(const std::weak_ptr<MultimediaContext>& context, InputItemType type)
    : InputMediaItem(context, type) {
    MM_LOGI_AS("InputAudioItem", "[%s] %s");
}

std::string InputAudioItem::getFilePath() { return InputMediaItem::getFilePath(); }

void InputAudioItem::updateDirty(const MediaItemDirtyParam& param) {
    InputMediaItem::updateDirty(param);
    MM_LOGD("[%s] %s enter InputAudioItem[%d]", getID());
    // Taken after the base call, which locks the same non-recursive mutex itself; holding it
    // earlier would deadlock.
    std::lock_guard<std::mutex> l(mLock);
    if (!mDirty && mediaTailDiffers(param.media)) mDirty = true;
}

InputFragmentAudioItem::InputFragmentAudioItem(const std::weak_ptr<MultimediaContext>& context)
    : InputAudioItem(context, INPUT_ITEM_FRAGMENT_AUDIO) {
    // Fragment audio starts at the minimum volume and stays there until setVolume() raises it.
    mVolume = kMinVolume;
}

// Calls InputMediaItem's step directly and not InputAudioItem's, so param.media is left out and
// the volume comes from param.fragment.
void InputFragmentAudioItem::updateDirty(const MediaItemDirtyParam& param) {
    InputMediaItem::updateDirty(param);
    const auto& tail = param.fragment;
    std::lock_guard<std::mutex> l(mLock);
    // The volume is clamped as setVolume() would, so an out-of-range request that ends up at the
    // stored value isn't a change.
    if (!mDirty && (clampVolume(tail.volume) != mVolume || tail.enableOutro != mEnableOutro ||
                    tail.enableAnimation != mEnableAnimation || tail.bodyFragmentCount != mBodyFragmentCount)) {
        mDirty = true;
    }
}

void InputFragmentAudioItem::setEnableOutro(bool enable) {
    std::lock_guard<std::mutex> l(mLock);
    mEnableOutro = enable;
}

void InputFragmentAudioItem::setEnableAnimation(bool enable) {
    std::lock_guard<std::mutex> l(mLock);
    mEnableAnimation = enable;
}

void InputFragmentAudioItem::setBodyFragmentCount(int32_t count) {
    std::lock_guard<std::mutex> l(mLock);
    mBodyFragmentCount = count;
}

namespace {

// The item's content as fragment audio; null (with a log naming the accessor) when it has none.
std::shared_ptr<FragmentAudio> fragmentContent(const InputMediaItem& item, const char* accessor) {
    // The cast gives null both for a missing content and for one of another kind, so both are
    // handled alike.
    auto content = std::dynamic_pointer_cast<FragmentAudio>(item.getContent());
    if (!content) {
        MM_LOGE_AS(accessor, "[%s] %s item[%d] has no fragment audio content", item.getID());
    }
    return content;
}

}  // namespace

std::string InputFragmentAudioItem::getIntroPath() const {
    auto content = fragmentContent(*this, __func__);
    return content ? content->getIntroPath() : std::string();
}

std::string InputFragmentAudioItem::getOutroPath() const {
    auto content = fragmentContent(*this, __func__);
    return content ? content->getOutroPath() : std::string();
}

// Gives an empty list also when the content has no list, so a caller can walk the result without a
// null test.
std::shared_ptr<std::vector<std::string>> InputFragmentAudioItem::getBodyPathList() const {
    auto content = fragmentContent(*this, __func__);
    if (content && content->getBodyPathList()) return content->getBodyPathList();
    return std::make_shared<std::vector<std::string>>();
}

int64_t InputFragmentAudioItem::getIntroDuration() const {
    auto content = fragmentContent(*this, __func__);
    return content ? content->getIntroDuration() : 0;
}

int64_t InputFragmentAudioItem::getOutroDuration() const {
    auto content = fragmentContent(*this, __func__);
    return content ? content->getOutroDuration() : 0;
}

std::shared_ptr<std::vector<int64_t>> InputFragmentAudioItem::getBodyDurationList() const {
    auto content = fragmentContent(*this, __func__);
    if (content && content->getBodyDurationList()) return content->getBodyDurationList();
    return std::make_shared<std::vector<int64_t>>();
}

}  // namespace ROVivazevazo
