// Items: the clips of the timeline (video, portrait video, image, caption, audio, background music, colour,
// empty; doodle items are in DoodleItem.h). Plain data, filled by the Java bridge, updated in place on the
// controller thread, read by the engines through the pointers they were handed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editmodel/AudioSegment.h"
#include "editmodel/Color4.h"
#include "editmodel/Element.h"
#include "editmodel/ITransformable.h"
#include "editmodel/Panel.h"
#include "editmodel/SpeakerIDInfo.h"

namespace ZUCore {

class Animation;
class FilterOption;
class PVFrameInfo;
class Region;
struct _tag_metaKeyFrame;

using RegionList = std::vector<std::shared_ptr<Region>>;

class Item : public Element, public ITransformable {
public:
    static constexpr int kNoParent = -1;
    static constexpr int kNoContent = -1;

    explicit Item(ItemType type);
    ~Item() override;

    // Copies the item fields, replaces the panel by a copy of the other's and refills the region list with
    // copies of the other's regions; the animation list is kept.
    void update(const std::shared_ptr<Element>& other) override;

    ZUCORE_PANEL_TRANSFORM_OPERATIONS

    ItemType getType() const { return mType; }
    int getParent() const { return mParent; }
    void setParent(int parent) { mParent = parent; }
    void detachParent() { mParent = kNoParent; }
    int getContent() const { return mContent; }
    void setContent(int content) { mContent = content; }
    int64_t getDuration() const { return mDuration; }
    void setDurationMS(int64_t duration) { mDuration = duration; }
    int64_t getPadding() const { return mPadding; }
    void setPaddingMS(int64_t padding) { mPadding = padding; }
    bool isVisible() const { return mVisible; }
    void setVisibility(bool visible) { mVisible = visible; }
    MeshType getMeshType() const { return mMeshType; }
    void setMeshType(MeshType meshType) { mMeshType = meshType; }
    bool isNotifyPcmInfo() const { return mNotifyPcmInfo; }
    void setNotifyPcmInfo(bool notify) { mNotifyPcmInfo = notify; }
    std::shared_ptr<RegionList> getRegionList() const { return mRegionList; }
    // Shares the given list; a null list is replaced by an empty one.
    void setRegionList(const std::shared_ptr<RegionList>& regionList);

    // Appends the animation's id (again if already listed) and makes this item its first target.
    void attachAnimation(const std::shared_ptr<Animation>& animation);
    // Takes the first entry of the animation's id out and clears its first target; logs when not listed.
    void detachAnimation(const std::shared_ptr<Animation>& animation);
    // The id at the index, -1 when out of range.
    int getAnimation(int index) const;
    // Position of the first entry of the id, -1 (with a log) when not listed.
    int getAnimationIndex(int animationId) const;
    std::vector<int> getAnimationList() const { return mAnimationList; }
    // Clears the first target of every registered animation of the list, then empties it.
    void clearAnimations();

private:
    ItemType mType;
    int mParent = kNoParent;
    int mContent = kNoContent;
    MeshType mMeshType = MESH_PLANE;
    std::vector<int> mAnimationList;
    bool mVisible = true;
    int64_t mDuration = 0;
    int64_t mPadding = 0;
    std::shared_ptr<RegionList> mRegionList;
    bool mNotifyPcmInfo = false;
    std::shared_ptr<Panel> mPanel;

    friend std::shared_ptr<Element> copyElement(const std::shared_ptr<Element>& source);
};

// Ten tone intensities indexed by ToneType; an index outside 0 to 9 is refused with a log (0 when read).
class ToneIntensities {
public:
    int get(int toneType, const char* kind) const;
    void set(int toneType, int intensity, const char* kind);
    void copyFrom(const ToneIntensities& other);

private:
    int mValues[kToneTypeCount] = {};
};

// The sound of a clip, shared by video and audio items: volume, content times, fades and the audio segment and
// speaker maps.
class ItemAudio {
public:
    int getVolume() const { return mVolume; }
    void setVolume(int volume) { mVolume = volume; }
    int64_t getStartContentTimeMs() const { return mStartContentTimeMs; }
    void setStartContentTimeMs(int64_t time) { mStartContentTimeMs = time; }
    int64_t getEndContentTimeMs() const { return mEndContentTimeMs; }
    void setEndContentTimeMs(int64_t time) { mEndContentTimeMs = time; }
    int64_t getFadeInDuration() const { return mFadeInDuration; }
    void setFadeInDuration(int64_t duration) { mFadeInDuration = duration; }
    int64_t getFadeOutDuration() const { return mFadeOutDuration; }
    void setFadeOutDuration(int64_t duration) { mFadeOutDuration = duration; }
    std::shared_ptr<SpeakerIDInfoMap> getSpeakerIDInfoMap() const { return mSpeakerIDInfoMap; }
    // The map setters share the given map; a null map is replaced by an empty one.
    void setSpeakerIDInfoMap(const std::shared_ptr<SpeakerIDInfoMap>& map);
    const std::shared_ptr<AudioSegmentMap>& getAudioSegmentMap() const { return mAudioSegmentMap; }
    void setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map);

protected:
    ItemAudio();
    // Copies the plain fields and deep-copies the audio segment and speaker maps into this item's own map objects.
    void copyAudioFrom(const ItemAudio& other);

private:
    int mVolume = 0;
    int64_t mStartContentTimeMs = 0;
    int64_t mEndContentTimeMs = 0;
    int64_t mFadeInDuration = 0;
    int64_t mFadeOutDuration = 0;
    std::shared_ptr<SpeakerIDInfoMap> mSpeakerIDInfoMap;
    std::shared_ptr<AudioSegmentMap> mAudioSegmentMap;
};

// The look of a picture, shared by video and image items: filter, filter intensity and option, opacity and tone
// intensities (whose logs name the item's class, `kind`).
class ItemPicture {
public:
    static constexpr float kDefaultFilterIntensity = 100.0f;
    static constexpr float kOpaque = 1.0f;

    int getFilter() const { return mFilter; }
    void setFilter(int filter) { mFilter = filter; }
    float getFilterIntensity() const { return mFilterIntensity; }
    void setFilterIntensity(float intensity) { mFilterIntensity = intensity; }
    std::shared_ptr<FilterOption> getFilterOption() const { return mFilterOption; }
    // Shares the given option; a null option is replaced by a default one, so the option is never null.
    void setFilterOption(const std::shared_ptr<FilterOption>& option);
    float getOpacity() const { return mOpacity; }
    void setOpacity(float opacity) { mOpacity = opacity; }
    int getToneIntensity(ToneType toneType) const { return mToneIntensities.get(toneType, mKind); }
    void setToneIntensity(ToneType toneType, int intensity) { mToneIntensities.set(toneType, intensity, mKind); }

protected:
    explicit ItemPicture(const char* kind);
    // Copies the plain fields and gives this item a copy of the other's filter option.
    void copyPictureFrom(const ItemPicture& other);

private:
    const char* mKind;
    int mFilter = -1;
    float mFilterIntensity = kDefaultFilterIntensity;
    std::shared_ptr<FilterOption> mFilterOption;
    float mOpacity = kOpaque;
    ToneIntensities mToneIntensities;
};

class VideoItem : public Item, public ItemAudio, public ItemPicture {
public:
    VideoItem();
    ~VideoItem() override;

    // Copies the plain fields, gives the item a copy of the other's filter option and deep-copies the audio
    // segment and speaker maps into its own map objects.
    void update(const std::shared_ptr<Element>& other) override;

    // Start content time plus the item's duration.
    int64_t getAdjustedEndContentTimeMs() const { return getStartContentTimeMs() + getDuration(); }
    bool isEnableDeflicker() const { return mEnableDeflicker; }
    void setEnableDeflicker(bool enable) { mEnableDeflicker = enable; }
    bool isEnableFRC() const { return mEnableFRC; }
    void setEnableFRC(bool enable) { mEnableFRC = enable; }

protected:
    explicit VideoItem(ItemType type);

private:
    bool mEnableDeflicker = false;
    bool mEnableFRC = false;
};

class PortraitVideoItem : public VideoItem {
public:
    static constexpr int kNoBlurStrength = -1;

    PortraitVideoItem();
    ~PortraitVideoItem() override;

    // The video item's update, then the frame info and key-frame list are shared and the blur strength copied.
    void update(const std::shared_ptr<Element>& other) override;

    const std::shared_ptr<PVFrameInfo>& getPVFrameInfo() const { return mPVFrameInfo; }
    void setPVFrameInfo(const std::shared_ptr<PVFrameInfo>& info) { mPVFrameInfo = info; }
    const std::shared_ptr<_tag_metaKeyFrame>& getPVKeyFrameList() const { return mPVKeyFrameList; }
    void setPVKeyFrameList(const std::shared_ptr<_tag_metaKeyFrame>& list) { mPVKeyFrameList = list; }
    int getBlurStrength() const { return mBlurStrength; }
    void setBlurStrength(int strength) { mBlurStrength = strength; }

private:
    std::shared_ptr<PVFrameInfo> mPVFrameInfo;
    std::shared_ptr<_tag_metaKeyFrame> mPVKeyFrameList;
    int mBlurStrength = kNoBlurStrength;
};

class ImageItem : public Item, public ItemPicture {
public:
    ImageItem();
    ~ImageItem() override;

    // Copies the plain fields and gives the item a copy of the other's filter option.
    void update(const std::shared_ptr<Element>& other) override;
};

class CaptionItem : public Item {
public:
    CaptionItem();
    ~CaptionItem() override;

    void update(const std::shared_ptr<Element>& other) override;
};

class EmptyItem : public Item {
public:
    EmptyItem();
    ~EmptyItem() override;
};

class ColorItem : public Item {
public:
    ColorItem();
    ~ColorItem() override;

    void update(const std::shared_ptr<Element>& other) override;

    const Color4& getColor() const { return mColor; }
    void setColor(const Color4& color) { mColor = color; }
    void setColor(float* rgba) { mColor.setColor(rgba); }
    float getOpacity() const { return mOpacity; }
    void setOpacity(float opacity) { mOpacity = opacity; }

private:
    Color4 mColor = Color4::WHITE;
    float mOpacity = ItemPicture::kOpaque;
};

class AudioItem : public Item, public ItemAudio {
public:
    AudioItem();
    ~AudioItem() override;

    // Copies the plain fields and deep-copies the audio segment and speaker maps into its own map objects.
    void update(const std::shared_ptr<Element>& other) override;
};

// Background music; the fragments' paths and durations are those of its FragmentAudio content.
class FragmentAudioItem : public Item {
public:
    static constexpr int kDefaultVolume = 100;

    FragmentAudioItem();
    ~FragmentAudioItem() override;

    void update(const std::shared_ptr<Element>& other) override;

    int getVolume() const { return mVolume; }
    void setVolume(int volume) { mVolume = volume; }
    bool isEnableOutro() const { return mEnableOutro; }
    void setEnableOutro(bool enable) { mEnableOutro = enable; }
    bool isEnableAnimation() const { return mEnableAnimation; }
    void setEnableAnimation(bool enable) { mEnableAnimation = enable; }
    int getBodyFragmentCount() const { return mBodyFragmentCount; }
    void setBodyFragmentCount(int count) { mBodyFragmentCount = count; }

private:
    int mVolume = kDefaultVolume;
    bool mEnableOutro = true;
    bool mEnableAnimation = false;
    int mBodyFragmentCount = 0;
};

}  // namespace ZUCore
