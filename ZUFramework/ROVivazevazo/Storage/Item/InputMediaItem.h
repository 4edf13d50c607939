// A clip of the multimedia timeline (base of the video, audio, fragment-audio, empty and portrait items).
// Written on the "RoVivazevazo" thread (converter, player model) and the player's thread (absolute times, dirty
// reset), read on processor, track, pipe and renderer threads. The operations marked "locks" take the item's
// mutex; a reader that needs several fields consistent holds getLock() around plain reads and calls no locking
// operation of the same item meanwhile. The region, track and map containers are replaced whole, never changed
// in place; content, PCM buffer, region and track pointers are exchanged atomically, and the scalar fields
// are atomic so that plain reads on other threads never race with the setters.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROVivazevazo/Storage/AudioSegment.h"
#include "ROVivazevazo/Storage/Item/MediaItemDirtyParam.h"
#include "ROVivazevazo/Storage/Item/Region.h"

namespace VUVurevoruvo {
class TaskBuffer;
}

namespace ROVivazevazo {

class Content;
class InputMediaLayer;
class MediaTrackInfo;
class MultimediaContext;
class ZMFData;

enum InputItemType : int32_t {
    INPUT_ITEM_VIDEO = 0,
    INPUT_ITEM_AUDIO = 1,
    INPUT_ITEM_FRAGMENT_AUDIO = 2,
    INPUT_ITEM_EMPTY = 3,
    INPUT_ITEM_PORTRAIT_VIDEO = 4,
};

using RegionList = std::vector<std::shared_ptr<Region>>;
using TrackInfoList = std::vector<std::shared_ptr<MediaTrackInfo>>;

class InputMediaItem {
public:
    static constexpr int32_t kMaxVolume = 100;
    static constexpr int32_t kMinVolume = 0;
    static constexpr int32_t kNoId = -1;
    // Answer of getContentType without a content.
    static constexpr int32_t kNoContentType = 4;

    explicit InputMediaItem(const std::weak_ptr<MultimediaContext>& context = {});
    // A frozen copy: no context, same content, maps, PCM buffer and ZMF data; new region and track vectors.
    InputMediaItem(const InputMediaItem& other);
    InputMediaItem& operator=(const InputMediaItem&) = delete;
    virtual ~InputMediaItem();

    // The content's file path; empty without a content.
    virtual std::string getFilePath();
    // Base step: dirty when padding, duration or the segment map differ. Locks.
    virtual void updateDirty(const MediaItemDirtyParam& param);
    virtual void setDirtyOnSpecialShot(bool /*dirty*/) {}
    virtual bool isDirtyOnSpecialShot() { return false; }

    void setID(int32_t id) { mID = id; }
    int32_t getID() const { return mID; }
    int32_t getType() const { return mType; }

    void setContent(const std::shared_ptr<Content>& content);
    std::shared_ptr<Content> getContent() const;
    int32_t getContentID() const;
    int32_t getContentType() const;
    // 0 without a content.
    int64_t getFileOffset() const;
    int64_t getFileLength() const;

    void addTrackInfo(const std::shared_ptr<MediaTrackInfo>& info);
    // First description whose mTrackID is trackId, else null.
    std::shared_ptr<MediaTrackInfo> getTrackInfo(int trackId) const;
    std::shared_ptr<MediaTrackInfo> getVideoTrackInfo() const;
    std::shared_ptr<MediaTrackInfo> getAudioTrackInfo() const;
    std::shared_ptr<TrackInfoList> getTrackInfoList() const;
    // Stores a copy of each description, of its own kind. Locks.
    void copyTrackList(const std::shared_ptr<TrackInfoList>& list);

    std::shared_ptr<ZMFData> getZmfData() const { return mZmfData; }

    // Locks.
    void setRegionList(const std::shared_ptr<RegionList>& list);
    std::shared_ptr<RegionList> getRegionList() const;
    // Whether the current region list holds any entry, without taking a reference to it.
    bool hasRegions() const { return mRegionCount.load(std::memory_order_acquire) != 0; }
    // Stores new copies of the regions. Locks.
    void copyRegionList(const std::shared_ptr<RegionList>& list);

    void setParent(const std::weak_ptr<InputMediaLayer>& parent) { mParent = parent; }
    std::weak_ptr<InputMediaLayer> getParent() const { return mParent; }
    void detachParent() { mParent.reset(); }

    void setPcmBuffer(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer);
    std::shared_ptr<VUVurevoruvo::TaskBuffer> getPcmBuffer() const;

    // Locks.
    void setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map);
    // Copy it under getLock().
    const std::shared_ptr<AudioSegmentMap>& getAudioSegmentMap() const { return mAudioSegmentMap; }
    // Whether the separated-source volumes leave anything audible. Locks.
    bool checkValidExtraVolume();
    // Locks.
    void setSpeakerIDInfoMap(const std::shared_ptr<SpeakerIDInfoMap>& map);
    const std::shared_ptr<SpeakerIDInfoMap>& getSpeakerIDInfoMap() const { return mSpeakerIDInfoMap; }

    void setLastItem(bool last) { mIsLastItem = last; }
    bool isLastItem() const { return mIsLastItem; }

    void setPadding(int64_t ms) { mPadding = ms; }
    int64_t getPadding() const { return mPadding; }
    void setDuration(int64_t ms);
    int64_t getDuration() const { return mDuration; }
    int64_t getDurationUs() const { return mDurationUs; }
    void setStartContentTimeMs(int64_t ms);
    int64_t getStartContentTimeMs() const { return mStartContentTime; }
    int64_t getStartContentTimeUs() const { return mStartContentTimeUs; }
    void setEndContentTimeMs(int64_t ms);
    int64_t getEndContentTimeMs() const { return mEndContentTime; }
    int64_t getEndContentTimeUs() const { return mEndContentTimeUs; }
    // Start in content plus duration.
    int64_t getAdjustedEndContentTimeMs() const { return mStartContentTime + mDuration; }
    int64_t getAdjustedEndContentTimeUs() const { return mStartContentTimeUs + mDurationUs; }
    void updateAbsoluteTime(int64_t ms);
    int64_t getAbsoluteTime() const { return mAbsoluteTime; }
    int64_t getAbsoluteTimeUs() const { return mAbsoluteTimeUs; }

    // Values outside 0 to kMaxVolume are clamped with a log.
    void setVolume(int32_t volume);
    int32_t getVolume() const { return mVolume; }
    void setRecordingMode(int32_t mode) { mRecordingMode = mode; }
    int32_t getRecordingMode() const { return mRecordingMode; }
    void setFadeInDuration(int64_t ms) { mFadeInDuration = ms; }
    int64_t getFadeInDuration() const { return mFadeInDuration; }
    void setFadeOutDuration(int64_t ms) { mFadeOutDuration = ms; }
    int64_t getFadeOutDuration() const { return mFadeOutDuration; }
    void setIsSlowMotion(bool slowMotion) { mIsSlowMotion = slowMotion; }
    bool isSlowMotion() const { return mIsSlowMotion; }
    void setNotifyPcmInfo(bool notify) { mNotifyPcmInfo = notify; }
    bool isNotifyPcmInfo() const { return mNotifyPcmInfo; }
    bool isFRCOn() const { return mIsFRCOn; }

    // Stores the flag and clears the content's dirty flag. Locks.
    void setDirty(bool dirty);
    // The item's flag, or its content's. Locks.
    bool isDirty();
    std::mutex& getLock() const { return mLock; }

    // Both ids set (not -1) and equal.
    bool operator==(const InputMediaItem& other) const;
    bool operator!=(const InputMediaItem& other) const { return !(*this == other); }

    // A frozen copy of the base fields (see the copy constructor). Locks the source.
    std::shared_ptr<InputMediaItem> clone();

    // Limits a volume to 0 to kMaxVolume, without a log.
    static int32_t clampVolume(int32_t volume);

protected:
    InputMediaItem(const std::weak_ptr<MultimediaContext>& context, InputItemType type);
    // The media tail compared by video and audio items; call with the lock held.
    bool mediaTailDiffers(const MediaItemDirtyParam::MediaTail& tail) const;

    std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<ZMFData> mZmfData;
    bool mDirty = true;
    std::atomic<bool> mIsFRCOn{false};
    std::atomic<int32_t> mVolume{kMaxVolume};
    mutable std::mutex mLock;

private:
    std::shared_ptr<Content> mContent;
    std::shared_ptr<TrackInfoList> mTrackInfoList;
    std::shared_ptr<RegionList> mRegionList;
    std::atomic<size_t> mRegionCount{0};  // entries of mRegionList, stored after each exchange
    std::weak_ptr<InputMediaLayer> mParent;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mPcmBuffer;
    std::shared_ptr<AudioSegmentMap> mAudioSegmentMap;
    std::shared_ptr<SpeakerIDInfoMap> mSpeakerIDInfoMap;
    std::atomic<bool> mIsLastItem{true};
    std::atomic<int32_t> mID{kNoId};
    std::atomic<int32_t> mType{INPUT_ITEM_EMPTY};
    std::atomic<int64_t> mPadding{0};
    std::atomic<int64_t> mDuration{0};
    std::atomic<int64_t> mDurationUs{0};
    std::atomic<int64_t> mStartContentTime{0};
    std::atomic<int64_t> mStartContentTimeUs{0};
    std::atomic<int64_t> mEndContentTime{0};
    std::atomic<int64_t> mEndContentTimeUs{0};
    std::atomic<int64_t> mAbsoluteTime{0};
    std::atomic<int64_t> mAbsoluteTimeUs{0};
    std::atomic<int32_t> mRecordingMode{0};
    std::atomic<int64_t> mFadeInDuration{0};
    std::atomic<int64_t> mFadeOutDuration{0};
    std::atomic<bool> mIsSlowMotion{false};
    std::atomic<bool> mNotifyPcmInfo{false};
};

}  // namespace ROVivazevazo
