// Compares a portrait clip's incoming blur strength and focus key frames with the stored ones and
// collects the differences as bits in mIsDirtyonPortraitVideo. The comparison has to run before
// the new values are stored, or nothing would differ. updateDirty only adds bits; they stay until
// setDirtyonPortraitVideo overwrites them. The item's lock guards the bits, while the key-frame
// list and blur strength are exchanged atomically.
#define LOG_TAG "InputPortraitVideoItem"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

namespace {

// The format must consume the module name, the index and then the fields in exactly this order;
// the casts make the three times match %llu.
void logKeyFrame(const char* format, int index, const ZUCore::_tag_KeyFrame& k) {
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, format, kLogModule, index, k.mainObjectId, k.type, k.id,
                        k.startFrameNum, k.endFrameNum, static_cast<unsigned long long>(k.startTime),
                        static_cast<unsigned long long>(k.endTime), static_cast<unsigned long long>(k.duration));
}

// Compares the same eight fields that logKeyFrame prints, so a difference found here is visible in
// the log.
bool sameKeyFrame(const ZUCore::_tag_KeyFrame& a, const ZUCore::_tag_KeyFrame& b) {
    return a.id == b.id && a.duration == b.duration && a.startTime == b.startTime && a.endTime == b.endTime &&
           a.startFrameNum == b.startFrameNum && a.endFrameNum == b.endFrameNum && a.type == b.type &&
           a.mainObjectId == b.mainObjectId;
}

}  // namespace

InputPortraitVideoItem::InputPortraitVideoItem(const std::weak_ptr<MultimediaContext>& context)
    : InputVideoItem(context, INPUT_ITEM_PORTRAIT_VIDEO) {}

InputPortraitVideoItem::~InputPortraitVideoItem() = default;

void InputPortraitVideoItem::updateDirty(const PortraitVideoItemDirtyParam& param) {
    std::lock_guard<std::mutex> l(mLock);
    if (getPVKeyFrameList() && param.keyFrameList) {
        // Bits are OR-ed in, so earlier unhandled changes survive: a new strength and a new list
        // together give 1 | 2 = 3.
        if (isBlurStrengthChanged(param.blurStrength)) mIsDirtyonPortraitVideo |= kBlurStrengthChanged;
        if (isKeyFrameListChanged(param.keyFrameList)) mIsDirtyonPortraitVideo |= kKeyFrameListChanged;
    }
    MM_LOGD("[%s] %s mIsDirtyonPortraitVideo = %d", mIsDirtyonPortraitVideo);
}

void InputPortraitVideoItem::setDirtyonPortraitVideo(int32_t bits) {
    std::lock_guard<std::mutex> l(mLock);
    // Replaces the whole set instead of adding to it, so passing 0 clears both bits.
    mIsDirtyonPortraitVideo = bits;
    MM_LOGD("[%s] %s mIsDirtyonPortraitVideo = %d", mIsDirtyonPortraitVideo);
}

int32_t InputPortraitVideoItem::getDirtyonPortraitVideo() {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGD("[%s] %s mIsDirtyonPortraitVideo = %d", mIsDirtyonPortraitVideo);
    return mIsDirtyonPortraitVideo;
}

// Reads the dirty bits for its log without locking; updateDirty calls it with the lock already
// held, and locking again here would deadlock.
bool InputPortraitVideoItem::isBlurStrengthChanged(int32_t blurStrength) const {
    if (blurStrength == mBlurStrength) return false;
    MM_LOGD("[%s] %s mBlurStrength case mIsDirtyonPortraitVideo = %d  param.blurStrength = %d,mBlurStrength = %d ",
            mIsDirtyonPortraitVideo, blurStrength, mBlurStrength.load());
    return true;
}

bool InputPortraitVideoItem::isKeyFrameListChanged(const std::shared_ptr<_tag_metaKeyFrame>& newList) const {
    // One snapshot serves the whole comparison, so a concurrent setPVKeyFrameList cannot swap the
    // list midway.
    const auto stored = getPVKeyFrameList();
    // Two null lists count as unchanged, one null against a list as changed.
    if (!stored || !newList) return stored != newList;
    const int length = stored->validCount();
    const int newLength = newList->validCount();
    if (length != newLength) {
        MM_LOGD("[%s] %s mPVKeyFrameList case mIsDirtyonPortraitVideo = %d, mPVKeyFrameList->length = %d, "
                "param.keyFrameList->length = %d",
                mIsDirtyonPortraitVideo, length, newLength);
        return true;
    }
    for (int i = 0; i < length; i++) {
        const ZUCore::_tag_KeyFrame& old = stored->keyFrames[i];
        const ZUCore::_tag_KeyFrame& fresh = newList->keyFrames[i];
        logKeyFrame("[%s] PortraitVideoItemDirtyParam  mPVKeyFrameList[%d] mainObjectId=%d, type= %d, "
                    "keyFrameId = %d, frameIdStart= %d, frameIdEnd= %d, timeStampStart = %llu, "
                    "timeStampEnd = %llu, timeStampDuration = %llu",
                    i, old);
        logKeyFrame("[%s] PortraitVideoItemDirtyParam dirty KeyFrames[%d] mainObjectId=%d, type= %d, "
                    "keyFrameId = %d, frameIdStart= %d, frameIdEnd= %d, timeStampStart = %llu, "
                    "timeStampEnd = %llu, timeStampDuration = %llu",
                    i, fresh);
        // Stops at the first difference: with three slots differing at index 1, pairs 0 and 1 are
        // logged and slot 2 is not read.
        if (!sameKeyFrame(old, fresh)) return true;
    }
    return false;
}

}  // namespace ROVivazevazo
