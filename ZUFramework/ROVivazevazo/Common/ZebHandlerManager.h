// The engine-wide registry of post-processing handlers by id (an item id). Owned by the multimedia context;
// the portrait-video handler creates and destroys ids, the video decoder and the metadata track look them up,
// each on its own thread: the map is guarded by a mutex, and handlers are torn down outside it.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Common/ZebHandler.h"

namespace ROVivazevazo {

class MultimediaContext;

class ZebHandlerManager {
public:
    explicit ZebHandlerManager(const std::weak_ptr<MultimediaContext>& context);
    ~ZebHandlerManager();
    ZebHandlerManager(const ZebHandlerManager&) = delete;
    ZebHandlerManager& operator=(const ZebHandlerManager&) = delete;

    // Tears down a handler under the id first; the new handler, or empty when its client cannot be made.
    std::shared_ptr<ZebHandler> create(int id, android::ZebWrapper::ProcessingType type, bool withInputSurfaces);
    void destory(int id);
    // Empty for an id that is not registered.
    std::shared_ptr<ZebHandler> getZebHandler(int id) const;
    // Null for an id that is not registered.
    android::sp<android::ZebWrapper> getZebWrapper(int id) const;

private:
    std::weak_ptr<MultimediaContext> mContext;
    mutable std::mutex mLock;
    std::map<int, std::shared_ptr<ZebHandler>> mHandlers;  // guarded by mLock
};

}  // namespace ROVivazevazo
