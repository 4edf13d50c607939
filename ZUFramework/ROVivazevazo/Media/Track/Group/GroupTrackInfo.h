// The track description of a portrait-video track group: the descriptions of its members by track id. The group
// adds them on its caller's thread while the bokeh handler reads them on its looper: the map is behind a mutex.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

class GroupTrackInfo : public MediaTrackInfo {
public:
    static constexpr int32_t kMainVideoTrackId = 2;

    GroupTrackInfo() : mTrackInfos(std::make_shared<std::map<int, std::shared_ptr<MediaTrackInfo>>>()) {}

    // An id already present keeps its first description.
    void add(int trackId, const std::shared_ptr<MediaTrackInfo>& info) {
        std::lock_guard<std::mutex> l(mLock);
        mTrackInfos->emplace(trackId, info);
    }
    std::shared_ptr<MediaTrackInfo> find(int trackId) const {
        std::lock_guard<std::mutex> l(mLock);
        auto it = mTrackInfos->find(trackId);
        return it != mTrackInfos->end() ? it->second : nullptr;
    }
    // The main video's description (id 2), or empty.
    std::shared_ptr<VideoTrackInfo> mainVideo() const {
        return std::dynamic_pointer_cast<VideoTrackInfo>(find(kMainVideoTrackId));
    }

private:
    mutable std::mutex mLock;
    std::shared_ptr<std::map<int, std::shared_ptr<MediaTrackInfo>>> mTrackInfos;
};

}  // namespace ROVivazevazo
