/*
 * Owns a private copy of each embedding, so the caller's buffer may go once the constructor
 * returns.
 */
#include "editmodel/SpeakerIDInfo.h"

#include <algorithm>

#include "editmodel/KeyedMapCopy.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

// The count stays 0 until the input passes, so a refused embedding never claims values. Null data
// with count 0 is accepted.
SpeakerIDInfo::SpeakerIDInfo(const float* data, int count, const std::string& key) : mKey(key), mCount(0) {
    if (count < 0 || (data == nullptr && count > 0)) {
        ZUCORE_LOGE(kTagCore, "[%s] SpeakerIDInfo::%s invalid data (count %d), kept empty", "SpeakerIDInfo", count);
        return;
    }
    mCount = count;
    mData.reset(new float[count]);
    std::copy(data, data + count, mData.get());
}

// Sizes the array from other.mCount because mData is initialised before this object's mCount.
SpeakerIDInfo::SpeakerIDInfo(const SpeakerIDInfo& other)
    : mKey(other.mKey), mData(new float[other.mCount]), mCount(other.mCount) {
    std::copy(other.mData.get(), other.mData.get() + other.mCount, mData.get());
}

SpeakerIDInfo::~SpeakerIDInfo() = default;

void deepCopySpeakerIDInfoMap(SpeakerIDInfoMap* target, const SpeakerIDInfoMap* source) {
    deepCopyKeyedMap(target, source);
}

}  // namespace ZUCore
