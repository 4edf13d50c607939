/*
 * Implements the item kinds of the edit model: how they take over another item's state, link to
 * animations and hold regions, sound and look. An update runs through the class chain: a level
 * obtains its typed source, lets its base copy first, then copies its own fields, so a
 * PortraitVideoItem goes through VideoItem, Item and Element. Sound and look live in the ItemAudio
 * and ItemPicture parts, and VideoItem has both. Animations are listed by id while the animation
 * itself records its target, so attaching, detaching and clearing change both sides.
 */
#include "editmodel/Item.h"

#include <algorithm>

#include "editmodel/Animation.h"
#include "editmodel/FilterInfo.h"
#include "editmodel/IdList.h"
#include "editmodel/PortraitVideoInfo.h"
#include "editmodel/Region.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

namespace {

// A fresh object keeps two items from sharing one option, where a change to one would show in the
// other. A null source gives the neutral default.
std::shared_ptr<FilterOption> copyFilterOption(const std::shared_ptr<FilterOption>& source) {
    return source ? std::make_shared<FilterOption>(*source) : std::make_shared<FilterOption>();
}

}  // namespace

// Item

Item::Item(ItemType type)
    : Element(ELEMENT_ITEM), mType(type), mRegionList(std::make_shared<RegionList>()),
      mPanel(std::make_shared<Panel>()) {}

Item::~Item() = default;

// Leaves mAnimationList alone: those animations name this item as their first target, not the
// source.
void Item::update(const std::shared_ptr<Element>& other) {
    const Item* source = sourceAs<Item>(other, "Item");
    if (source == nullptr || source == this) {
        return;
    }
    Element::update(other);
    mType = source->mType;
    mParent = source->mParent;
    mContent = source->mContent;
    mMeshType = source->mMeshType;
    mVisible = source->mVisible;
    mDuration = source->mDuration;
    mPadding = source->mPadding;
    mNotifyPcmInfo = source->mNotifyPcmInfo;
    // A new panel keeps the two items independent. Anyone still holding the old panel from
    // getPanel() no longer sees this item's changes.
    mPanel = std::make_shared<Panel>(*source->mPanel);
    // setRegionList can leave two items with the same list object; clearing it would then wipe the
    // source's regions as well. Because of this early return, copies of further fields belong
    // above it.
    if (source->mRegionList == mRegionList) {
        return;
    }
    // The list object is kept and refilled, so other holders of it see the new regions.
    mRegionList->clear();
    if (source->mRegionList) {
        for (const auto& region : *source->mRegionList) {
            // Null entries are dropped: a source list of A, null, B gives two regions here.
            if (region) {
                mRegionList->push_back(std::make_shared<Region>(*region));
            }
        }
    }
}

// The caller's list is shared, not copied. Null becomes an empty list, so update can call clear()
// on it without a check.
void Item::setRegionList(const std::shared_ptr<RegionList>& regionList) {
    mRegionList = regionList ? regionList : std::make_shared<RegionList>();
}

void Item::attachAnimation(const std::shared_ptr<Animation>& animation) {
    if (!animation) {
        ZUCORE_LOGE(kTagUtils, "[%s] Item::%s animation is nullptr", "attachAnimation");
        return;
    }
    mAnimationList.push_back(animation->getId());
    // The id is read now, so the item must already have its final id when an animation is
    // attached.
    animation->setFirstTarget(getId());
    animation->setFirstTargetType(ELEMENT_ITEM);
}

void Item::detachAnimation(const std::shared_ptr<Animation>& animation) {
    // A null animation is treated as not found, so both cases share the one error path.
    auto found = animation ? std::find(mAnimationList.begin(), mAnimationList.end(), animation->getId())
                           : mAnimationList.end();
    if (found == mAnimationList.end()) {
        ZUCORE_LOGE(kTagUtils,
                    "[%s] Item::%s fail to detach the animation. No animationId exists in animation list.",
                    "detachAnimation");
        return;
    }
    mAnimationList.erase(found);
    // Reached only when the id was listed, so an animation that belongs to another item keeps its
    // target.
    animation->setFirstTarget(-1);
    ZUCORE_LOGD(kTagUtils, "[%s] Item::%s animationId %d is removed from animation list", "detachAnimation",
                animation->getId());
}

// With ids 7 and 9 listed, index 1 gives 9 and index 2 gives -1. A bad index is not logged, unlike
// a failed search in getAnimationIndex.
int Item::getAnimation(int index) const {
    return isIdIndex(index, mAnimationList) ? mAnimationList[index] : -1;
}

int Item::getAnimationIndex(int animationId) const {
    const int index = indexOfId(mAnimationList, animationId);
    if (index < 0) {
        ZUCORE_LOGE(kTagUtils,
                    "[%s] Item::%s fail to get the animation index. No animationId exists in animation list.",
                    "getAnimationIndex");
    }
    return index;
}

void Item::clearAnimations() {
    // Must come before the clear, since the ids in the list are what leads to the animations.
    clearFirstTargets(mAnimationList);
    mAnimationList.clear();
}

// ToneIntensities

int ToneIntensities::get(int toneType, const char* kind) const {
    if (toneType < 0 || toneType >= kToneTypeCount) {
        ZUCORE_LOGE(kTagUtils, "[%s] %s::%s invalid tone type %d", kind, "getToneIntensity", toneType);
        // 0 can also be a stored intensity, so only the log tells a refused index apart. The kind
        // argument serves just for that log.
        return 0;
    }
    return mValues[toneType];
}

void ToneIntensities::set(int toneType, int intensity, const char* kind) {
    if (toneType < 0 || toneType >= kToneTypeCount) {
        ZUCORE_LOGE(kTagUtils, "[%s] %s::%s invalid tone type %d, ignored", kind, "setToneIntensity", toneType);
        return;
    }
    mValues[toneType] = intensity;
}

void ToneIntensities::copyFrom(const ToneIntensities& other) {
    std::copy(other.mValues, other.mValues + kToneTypeCount, mValues);
}

// ItemAudio

ItemAudio::ItemAudio()
    : mSpeakerIDInfoMap(std::make_shared<SpeakerIDInfoMap>()), mAudioSegmentMap(std::make_shared<AudioSegmentMap>()) {}

// The maps are filled through the deep-copy helpers, and this part keeps its own map objects. The
// constructor and the two setters below make sure that neither map pointer is null.
void ItemAudio::copyAudioFrom(const ItemAudio& other) {
    mVolume = other.mVolume;
    mStartContentTimeMs = other.mStartContentTimeMs;
    mEndContentTimeMs = other.mEndContentTimeMs;
    mFadeInDuration = other.mFadeInDuration;
    mFadeOutDuration = other.mFadeOutDuration;
    deepCopyAudioSegmentMap(mAudioSegmentMap.get(), other.mAudioSegmentMap.get());
    deepCopySpeakerIDInfoMap(mSpeakerIDInfoMap.get(), other.mSpeakerIDInfoMap.get());
}

void ItemAudio::setSpeakerIDInfoMap(const std::shared_ptr<SpeakerIDInfoMap>& map) {
    mSpeakerIDInfoMap = map ? map : std::make_shared<SpeakerIDInfoMap>();
}

void ItemAudio::setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map) {
    mAudioSegmentMap = map ? map : std::make_shared<AudioSegmentMap>();
}

// ItemPicture

ItemPicture::ItemPicture(const char* kind) : mKind(kind), mFilterOption(std::make_shared<FilterOption>()) {}

void ItemPicture::copyPictureFrom(const ItemPicture& other) {
    mFilter = other.mFilter;
    mFilterIntensity = other.mFilterIntensity;
    mOpacity = other.mOpacity;
    mToneIntensities.copyFrom(other.mToneIntensities);
    // The option is replaced, not written into, so a holder of the previous option object does not
    // see the new values.
    mFilterOption = copyFilterOption(other.mFilterOption);
}

// Shares the caller's option; later changes to that object show in this item. Null restores the
// neutral default.
void ItemPicture::setFilterOption(const std::shared_ptr<FilterOption>& option) {
    mFilterOption = option ? option : std::make_shared<FilterOption>();
}

// VideoItem

VideoItem::VideoItem() : VideoItem(ITEM_VIDEO) {}

// Takes the type so that PortraitVideoItem can reuse the whole video set-up under its own item
// type.
VideoItem::VideoItem(ItemType type) : Item(type), ItemPicture("VideoItem") {}

VideoItem::~VideoItem() = default;

void VideoItem::update(const std::shared_ptr<Element>& other) {
    const VideoItem* source = sourceAs<VideoItem>(other, "VideoItem");
    if (source == nullptr || source == this) {
        return;
    }
    // Item::update may return early when the region lists are shared, but the copies below still
    // run.
    Item::update(other);
    copyAudioFrom(*source);
    copyPictureFrom(*source);
    mEnableDeflicker = source->mEnableDeflicker;
    mEnableFRC = source->mEnableFRC;
}

// PortraitVideoItem

PortraitVideoItem::PortraitVideoItem() : VideoItem(ITEM_PORTRAIT_VIDEO) {}

PortraitVideoItem::~PortraitVideoItem() = default;

void PortraitVideoItem::update(const std::shared_ptr<Element>& other) {
    const PortraitVideoItem* source = sourceAs<PortraitVideoItem>(other, "PortraitVideoItem");
    if (source == nullptr || source == this) {
        return;
    }
    VideoItem::update(other);
    // These are assigned as they are, without a deep copy at this level.
    mPVFrameInfo = source->mPVFrameInfo;
    mPVKeyFrameList = source->mPVKeyFrameList;
    mBlurStrength = source->mBlurStrength;
}

// ImageItem

ImageItem::ImageItem() : Item(ITEM_IMAGE), ItemPicture("ImageItem") {}

ImageItem::~ImageItem() = default;

void ImageItem::update(const std::shared_ptr<Element>& other) {
    const ImageItem* source = sourceAs<ImageItem>(other, "ImageItem");
    if (source == nullptr || source == this) {
        return;
    }
    Item::update(other);
    copyPictureFrom(*source);
}

// CaptionItem, EmptyItem

CaptionItem::CaptionItem() : Item(ITEM_CAPTION) {}

CaptionItem::~CaptionItem() = default;

// Copies no fields of its own, so the source only has to satisfy Item::update.
void CaptionItem::update(const std::shared_ptr<Element>& other) { Item::update(other); }

EmptyItem::EmptyItem() : Item(ITEM_EMPTY) {}

EmptyItem::~EmptyItem() = default;

// ColorItem

ColorItem::ColorItem() : Item(ITEM_COLOR) {}

ColorItem::~ColorItem() = default;

void ColorItem::update(const std::shared_ptr<Element>& other) {
    const ColorItem* source = sourceAs<ColorItem>(other, "ColorItem");
    if (source == nullptr || source == this) {
        return;
    }
    Item::update(other);
    mColor = source->mColor;
    // ColorItem has no ItemPicture part, so this opacity is its own field and is copied here.
    mOpacity = source->mOpacity;
}

// AudioItem

AudioItem::AudioItem() : Item(ITEM_AUDIO) {}

AudioItem::~AudioItem() = default;

void AudioItem::update(const std::shared_ptr<Element>& other) {
    const AudioItem* source = sourceAs<AudioItem>(other, "AudioItem");
    if (source == nullptr || source == this) {
        return;
    }
    Item::update(other);
    copyAudioFrom(*source);
}

// FragmentAudioItem

FragmentAudioItem::FragmentAudioItem() : Item(ITEM_FRAGMENT_AUDIO) {}

FragmentAudioItem::~FragmentAudioItem() = default;

void FragmentAudioItem::update(const std::shared_ptr<Element>& other) {
    const FragmentAudioItem* source = sourceAs<FragmentAudioItem>(other, "FragmentAudioItem");
    if (source == nullptr || source == this) {
        return;
    }
    Item::update(other);
    // This volume is the class's own field, not the one of ItemAudio, so copyAudioFrom plays no
    // part.
    mVolume = source->mVolume;
    mEnableOutro = source->mEnableOutro;
    mEnableAnimation = source->mEnableAnimation;
    mBodyFragmentCount = source->mBodyFragmentCount;
}

}  // namespace ZUCore
