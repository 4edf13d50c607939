// Holds the timing, volume, content, track and region data of one timeline item. updateDirty()
// compares new parameters with the stored ones and so belongs before the setters that store them.
// The content, PCM buffer, track list and region list are swapped with atomic shared_ptr
// operations, so readers take a snapshot without the mutex. mLock guards mDirty and the two maps
// and puts writers of the lists in sequence. It isn't recursive, so code holding it can call
// getContent() but not isDirty() or setDirty().
#define LOG_TAG "InputMediaItem"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

#include <algorithm>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

namespace {

constexpr int64_t kUsPerMs = 1000;

// A null map counts as an empty one, so an item kind that carries no map stays clean.
bool sameSegmentMap(const std::shared_ptr<AudioSegmentMap>& a, const std::shared_ptr<AudioSegmentMap>& b) {
    // Null against an empty map is equal; null against a map with two entries differs.
    if (!a || !b) {
        const size_t na = a ? a->size() : 0;
        const size_t nb = b ? b->size() : 0;
        return na == 0 && nb == 0;
    }
    return AudioSegment::isAudioSegmentMapEqual(a, b);
}

std::shared_ptr<MediaTrackInfo> copyTrackInfo(const std::shared_ptr<MediaTrackInfo>& info) {
    if (!info) return nullptr;
    // The derived types are tried first; copying through the base type would slice off their
    // fields.
    if (auto video = std::dynamic_pointer_cast<VideoTrackInfo>(info)) {
        // A decoding track rewrites the picture fields and the colour record under this lock.
        std::lock_guard<std::mutex> l(video->pictureLock());
        auto copy = std::make_shared<VideoTrackInfo>(*video);
        // The copied struct still shares its colour and reference records with the source, so each
        // gets its own object; a later change to the source's records then leaves the copy alone.
        if (video->mColorAspect) copy->mColorAspect = std::make_shared<ZUCommon::ColorAspect>(*video->mColorAspect);
        if (video->mReferenceInfo) {
            copy->mReferenceInfo = std::make_shared<ContentReferenceInfo>(*video->mReferenceInfo);
        }
        return copy;
    }
    if (auto audio = std::dynamic_pointer_cast<AudioTrackInfo>(info)) return std::make_shared<AudioTrackInfo>(*audio);
    return std::make_shared<MediaTrackInfo>(*info);
}

}  // namespace

InputMediaItem::InputMediaItem(const std::weak_ptr<MultimediaContext>& context)
    : InputMediaItem(context, INPUT_ITEM_EMPTY) {}

InputMediaItem::InputMediaItem(const std::weak_ptr<MultimediaContext>& context, InputItemType type)
    : mContext(context),
      mTrackInfoList(std::make_shared<TrackInfoList>()),
      mRegionList(std::make_shared<RegionList>()),
      mAudioSegmentMap(newAudioSegmentMap()),
      mSpeakerIDInfoMap(newSpeakerIDInfoMap()),
      mType(type) {}

// Takes no lock on other, because clone() already holds it and would deadlock. Content, PCM buffer
// and both maps stay shared with other, while the region and track lists are copied deeply. The
// duration and content time setters also fill the matching microsecond fields.
InputMediaItem::InputMediaItem(const InputMediaItem& other)
    : mTrackInfoList(std::make_shared<TrackInfoList>()),
      mRegionList(std::make_shared<RegionList>()),
      mAudioSegmentMap(newAudioSegmentMap()),
      mSpeakerIDInfoMap(newSpeakerIDInfoMap()) {
    mParent = other.mParent;
    mRecordingMode = other.mRecordingMode.load();
    mAbsoluteTime = other.mAbsoluteTime.load();
    mAbsoluteTimeUs = other.mAbsoluteTimeUs.load();
    mPadding = other.mPadding.load();
    setDuration(other.mDuration.load());
    setStartContentTimeMs(other.mStartContentTime.load());
    setEndContentTimeMs(other.mEndContentTime.load());
    setVolume(other.mVolume.load());
    mFadeInDuration = other.mFadeInDuration.load();
    mFadeOutDuration = other.mFadeOutDuration.load();
    mIsSlowMotion = other.mIsSlowMotion.load();
    mIsLastItem = other.mIsLastItem.load();
    // Comes before setContent(): setDirty() clears the flag of the current content, and at this
    // point there is none, so the shared content keeps its flag.
    setDirty(other.mDirty);
    mID = other.mID.load();
    mNotifyPcmInfo = other.mNotifyPcmInfo.load();
    setPcmBuffer(other.getPcmBuffer());
    setContent(other.getContent());
    setAudioSegmentMap(other.mAudioSegmentMap);
    setSpeakerIDInfoMap(other.mSpeakerIDInfoMap);
    copyRegionList(other.getRegionList());
    copyTrackList(other.getTrackInfoList());
    mZmfData = other.mZmfData;
    mType = other.mType.load();
    mIsFRCOn = other.mIsFRCOn.load();
}

InputMediaItem::~InputMediaItem() = default;

std::string InputMediaItem::getFilePath() {
    auto content = getContent();
    return content ? content->getFilePath() : std::string();
}

// Raises the flag but never lowers it, so several updates add up until setDirty(false).
void InputMediaItem::updateDirty(const MediaItemDirtyParam& param) {
    std::lock_guard<std::mutex> l(mLock);
    if (param.padding != mPadding || param.duration != mDuration ||
        !sameSegmentMap(param.audioSegmentMap, mAudioSegmentMap)) {
        mDirty = true;
    }
}

// The volume is clamped first, so a request beyond the range equals the limit it would be stored
// as.
bool InputMediaItem::mediaTailDiffers(const MediaItemDirtyParam::MediaTail& tail) const {
    return tail.startContentTime != mStartContentTime || tail.endContentTime != mEndContentTime ||
           clampVolume(tail.volume) != mVolume || tail.fadeInDuration != mFadeInDuration ||
           tail.fadeOutDuration != mFadeOutDuration;
}

void InputMediaItem::setContent(const std::shared_ptr<Content>& content) { std::atomic_store(&mContent, content); }

std::shared_ptr<Content> InputMediaItem::getContent() const { return std::atomic_load(&mContent); }

int32_t InputMediaItem::getContentID() const {
    auto content = getContent();
    return content ? content->getID() : kNoId;
}

int32_t InputMediaItem::getContentType() const {
    auto content = getContent();
    return content ? content->getContentType() : kNoContentType;
}

int64_t InputMediaItem::getFileOffset() const {
    auto content = getContent();
    return content ? content->getFileOffset() : 0;
}

int64_t InputMediaItem::getFileLength() const {
    auto content = getContent();
    return content ? content->getFileLength() : 0;
}

void InputMediaItem::addTrackInfo(const std::shared_ptr<MediaTrackInfo>& info) {
    std::lock_guard<std::mutex> l(mLock);
    // Appends to a copy and publishes that, so a reader walking the old list isn't disturbed. The
    // lock keeps two adds from starting at the same list and losing one entry.
    auto list = std::make_shared<TrackInfoList>(*std::atomic_load(&mTrackInfoList));
    list->push_back(info);
    std::atomic_store(&mTrackInfoList, list);
}

std::shared_ptr<TrackInfoList> InputMediaItem::getTrackInfoList() const { return std::atomic_load(&mTrackInfoList); }

std::shared_ptr<MediaTrackInfo> InputMediaItem::getTrackInfo(int trackId) const {
    // The local shared pointer keeps this list alive while it is walked, even if a new one is
    // published meanwhile.
    const auto list = getTrackInfoList();
    for (const auto& info : *list) {
        if (info && info->mTrackID == trackId) return info;
    }
    return nullptr;
}

std::shared_ptr<MediaTrackInfo> InputMediaItem::getVideoTrackInfo() const {
    const auto list = getTrackInfoList();
    for (const auto& info : *list) {
        if (info && info->mIsVideo) return info;
    }
    return nullptr;
}

std::shared_ptr<MediaTrackInfo> InputMediaItem::getAudioTrackInfo() const {
    const auto list = getTrackInfoList();
    for (const auto& info : *list) {
        if (info && !info->mIsVideo) return info;
    }
    return nullptr;
}

// The copies are made before the lock is taken, so this item's mutex isn't held while a source
// track's picture lock is. Null entries stay null.
void InputMediaItem::copyTrackList(const std::shared_ptr<TrackInfoList>& list) {
    auto copy = std::make_shared<TrackInfoList>();
    if (list) {
        copy->reserve(list->size());
        for (const auto& info : *list) copy->push_back(copyTrackInfo(info));
    }
    std::lock_guard<std::mutex> l(mLock);
    std::atomic_store(&mTrackInfoList, copy);
}

void InputMediaItem::setRegionList(const std::shared_ptr<RegionList>& list) {
    std::lock_guard<std::mutex> l(mLock);
    std::shared_ptr<RegionList> stored = list ? list : std::make_shared<RegionList>();
    // Read before the move below, which leaves stored empty.
    const size_t count = stored->size();
    std::atomic_store(&mRegionList, std::move(stored));
    // Stored after the list, with release: a thread that loads this count with acquire also sees
    // the list it belongs to, or a newer one.
    mRegionCount.store(count, std::memory_order_release);
}

std::shared_ptr<RegionList> InputMediaItem::getRegionList() const { return std::atomic_load(&mRegionList); }

// Unlike setRegionList(), which keeps the caller's list, this makes new Region objects. A null
// region becomes a default one, so the count stays the same and whoever walks the copy meets no
// null.
void InputMediaItem::copyRegionList(const std::shared_ptr<RegionList>& list) {
    auto copy = std::make_shared<RegionList>();
    if (list) {
        copy->reserve(list->size());
        for (const auto& region : *list) copy->push_back(std::make_shared<Region>(region ? *region : Region()));
    }
    const size_t count = copy->size();
    std::lock_guard<std::mutex> l(mLock);
    std::atomic_store(&mRegionList, copy);
    mRegionCount.store(count, std::memory_order_release);
}

void InputMediaItem::setPcmBuffer(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer) {
    std::atomic_store(&mPcmBuffer, buffer);
}

std::shared_ptr<VUVurevoruvo::TaskBuffer> InputMediaItem::getPcmBuffer() const { return std::atomic_load(&mPcmBuffer); }

void InputMediaItem::setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map) {
    std::lock_guard<std::mutex> l(mLock);
    mAudioSegmentMap = map;
}

void InputMediaItem::setSpeakerIDInfoMap(const std::shared_ptr<SpeakerIDInfoMap>& map) {
    std::lock_guard<std::mutex> l(mLock);
    mSpeakerIDInfoMap = map;
}

// An item without segments counts as valid. Otherwise one region above 0 is enough: volumes 0 and
// 0.5 give true, all zeros give false, as does a map whose segments have no regions.
bool InputMediaItem::checkValidExtraVolume() {
    std::lock_guard<std::mutex> l(mLock);
    if (!mAudioSegmentMap || mAudioSegmentMap->empty()) return true;
    for (const auto& entry : *mAudioSegmentMap) {
        const auto& segment = entry.second;
        if (!segment || !segment->getRegionList()) continue;
        for (const auto& region : *segment->getRegionList()) {
            if (region && region->getVolume() > 0.0f) {
                MM_LOGD("[%s] %s AudioSegmentMapVolume Exist Key:%s, Value:%f", segment->getKey().c_str(),
                        static_cast<double>(region->getVolume()));
                return true;
            }
        }
    }
    return false;
}

// Both units are written together to stay in step: 1500 ms is also kept as 1500000 us.
void InputMediaItem::setDuration(int64_t ms) {
    mDuration = ms;
    mDurationUs = ms * kUsPerMs;
}

void InputMediaItem::setStartContentTimeMs(int64_t ms) {
    mStartContentTime = ms;
    mStartContentTimeUs = ms * kUsPerMs;
}

void InputMediaItem::setEndContentTimeMs(int64_t ms) {
    mEndContentTime = ms;
    mEndContentTimeUs = ms * kUsPerMs;
}

void InputMediaItem::updateAbsoluteTime(int64_t ms) {
    mAbsoluteTime = ms;
    mAbsoluteTimeUs = ms * kUsPerMs;
}

int32_t InputMediaItem::clampVolume(int32_t volume) { return std::clamp(volume, kMinVolume, kMaxVolume); }

void InputMediaItem::setVolume(int32_t volume) {
    const int32_t clamped = clampVolume(volume);
    if (clamped != volume) {
        MM_LOGE("[%s] %s item[%d] volume %d out of range, clamped to %d", mID.load(), volume, clamped);
    }
    mVolume = clamped;
}

// Clears the content's flag for true as well as for false: with true, isDirty() already answers
// from mDirty, so the change isn't lost.
void InputMediaItem::setDirty(bool dirty) {
    std::lock_guard<std::mutex> l(mLock);
    mDirty = dirty;
    if (auto content = getContent()) content->setDirty(false);
}

bool InputMediaItem::isDirty() {
    std::lock_guard<std::mutex> l(mLock);
    if (mDirty) return true;
    // A changed content makes the item that uses it dirty even while mDirty is false.
    auto content = getContent();
    return content && content->isDirty();
}

// An item without an id equals nothing, itself included.
bool InputMediaItem::operator==(const InputMediaItem& other) const {
    return mID != kNoId && other.mID != kNoId && mID == other.mID;
}

// Holding the lock keeps mDirty and the two map pointers steady while the copy constructor reads
// them.
std::shared_ptr<InputMediaItem> InputMediaItem::clone() {
    std::lock_guard<std::mutex> l(mLock);
    return std::make_shared<InputMediaItem>(*this);
}

}  // namespace ROVivazevazo
