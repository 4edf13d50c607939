#define LOG_TAG "ExportInfo"
#include "ROVivazevazo/Storage/ExportInfo.h"

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

ExportInfo::ExportInfo(const std::weak_ptr<MultimediaContext>& context)
    : mContext(context),
      mVideoTrackInfo(std::make_shared<VideoTrackInfoMap>()),
      mAudioTrackInfo(std::make_shared<AudioTrackInfoMap>()) {}

ExportInfo::~ExportInfo() {
    mVideoTrackInfo->clear();
    mAudioTrackInfo->clear();
}

void ExportInfo::setVideoTrackInfo(ExportTrackType type, const std::shared_ptr<VideoTrackInfo>& info) {
    std::lock_guard<std::mutex> l(mTrackLock);
    mVideoTrackInfo->emplace(type, info);
}

std::shared_ptr<VideoTrackInfo> ExportInfo::getVideoTrackInfo(ExportTrackType type) const {
    std::lock_guard<std::mutex> l(mTrackLock);
    if (mVideoTrackInfo->empty()) {
        MM_LOGD("[%s] %s mVideoTrackInfo is empty");
        return nullptr;
    }
    auto it = mVideoTrackInfo->find(type);
    if (it == mVideoTrackInfo->end()) {
        MM_LOGD("[%s] %s type %hhu can't find VideoTrack ", static_cast<unsigned char>(type));
        return nullptr;
    }
    return it->second;
}

void ExportInfo::setAudioTrackInfo(ExportTrackType type, const std::shared_ptr<AudioTrackInfo>& info) {
    std::lock_guard<std::mutex> l(mTrackLock);
    mAudioTrackInfo->emplace(type, info);
}

std::shared_ptr<AudioTrackInfo> ExportInfo::getAudioTrackInfo(ExportTrackType type) const {
    std::lock_guard<std::mutex> l(mTrackLock);
    auto it = mAudioTrackInfo->find(type);
    if (it == mAudioTrackInfo->end()) return nullptr;
    MM_LOGD("[%s] %s find AudioTrack ");
    return it->second;
}

}  // namespace ROVivazevazo
