// Alternates two sets of source buffers, so that one can be drained while the other is filled. The
// read and write indices move together in swap and therefore never name the same map. writeDone
// takes one from the count of free maps and readDone gives it back; neither moves an index, so
// swap is a separate call.
#define LOG_TAG "PcmMapManager"
#include "ROVivazevazo/Media/Processor/AudioPipe/PcmMapManager.h"

#include <log/log.h>

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
}  // namespace

PcmMapManager::PcmMapManager(const std::vector<std::string>& keys, uint32_t bufferSize) {
    for (int32_t i = 0; i < kNumOfMaps; ++i) mPcmMaps.push_back(std::make_shared<PcmMap>(i, keys, bufferSize));
}

const std::shared_ptr<PcmMap>& PcmMapManager::getReader() const {
    ALOGD("[%s] %s active reader[%d]", kModule, "getReader", mReadIndex);
    return mPcmMaps.at(static_cast<size_t>(mReadIndex));
}

const std::shared_ptr<PcmMap>& PcmMapManager::getWriter() const {
    return mPcmMaps.at(static_cast<size_t>(mWriteIndex));
}

void PcmMapManager::swap() {
    ALOGD("[%s] %s enter. read[%d] write[%d]", kModule, "swap", mReadIndex, mWriteIndex);
    const int32_t count = static_cast<int32_t>(mPcmMaps.size());
    // Both step by one modulo the map count: read 0, write 1 becomes read 1, write 0, and the next
    // swap restores the first state.
    mReadIndex = (mReadIndex + 1) % count;
    mWriteIndex = (mWriteIndex + 1) % count;
    ALOGD("[%s] %s exit. read[%d] write[%d]", kModule, "swap", mReadIndex, mWriteIndex);
}

void PcmMapManager::writeDone() {
    if (mNumOfAvailable < 1) {
        ALOGE("[%s] %s INVALID call. No available buffer. NumOfAvailable %d", kModule, "writeDone", mNumOfAvailable);
        return;
    }
    ALOGD("[%s] %s available %d -> %d", kModule, "writeDone", mNumOfAvailable, mNumOfAvailable - 1);
    --mNumOfAvailable;
}

void PcmMapManager::readDone() {
    // With both maps already free a further call is refused, so the count stays between 0 and 2.
    if (mNumOfAvailable >= static_cast<int32_t>(mPcmMaps.size())) {
        ALOGE("[%s] %s INVALID call. Num of reader buffer cannot be larger than reserved room. NumOfAvailable %d",
              kModule, "readDone", mNumOfAvailable);
        return;
    }
    ALOGD("[%s] %s available %d -> %d", kModule, "readDone", mNumOfAvailable, mNumOfAvailable + 1);
    ++mNumOfAvailable;
}

void PcmMapManager::flush() {
    for (const std::shared_ptr<PcmMap>& map : mPcmMaps) map->flush();
    mReadIndex = 0;
    mWriteIndex = 1;
    mNumOfAvailable = static_cast<int32_t>(mPcmMaps.size());
}

}  // namespace ROVivazevazo
