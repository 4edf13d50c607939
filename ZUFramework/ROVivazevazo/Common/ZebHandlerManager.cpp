// Maps ids to handlers so that threads knowing just an id can reach the same post-processing
// client. create tears down the old handler, makes the new one and then registers it. Lookups hand
// out shared pointers, so a handler stays alive for its user even after its id is removed, though
// destory has released its client by then.
#define LOG_TAG "ZebHandlerManager"
#include "ROVivazevazo/Common/ZebHandlerManager.h"

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

ZebHandlerManager::ZebHandlerManager(const std::weak_ptr<MultimediaContext>& context) : mContext(context) {}

ZebHandlerManager::~ZebHandlerManager() {
    MM_LOGI("[%s] %s finalize");
    std::map<int, std::shared_ptr<ZebHandler>> handlers;
    {
        std::lock_guard<std::mutex> l(mLock);
        // Swapped out so that the teardown below runs without the lock.
        handlers.swap(mHandlers);
    }
    for (auto& entry : handlers) entry.second->destory();
}

std::shared_ptr<ZebHandler> ZebHandlerManager::create(int id, android::ZebWrapper::ProcessingType type,
                                                      bool withInputSurfaces) {
    MM_LOGI("[%s] %s create id = %d", id);
    // Runs before the new client is made; if that then fails, the id is left with no handler.
    destory(id);
    auto handler = std::make_shared<ZebHandler>(mContext);
    if (handler->create(type, withInputSurfaces) == nullptr) {
        MM_LOGE("[%s] [%s] CreateByType failed to create ZebWrapper");
        return nullptr;
    }
    std::shared_ptr<ZebHandler> replaced;
    {
        std::lock_guard<std::mutex> l(mLock);
        // The index operator adds an empty slot for a new id, in which case replaced stays empty
        // and nothing is torn down.
        std::shared_ptr<ZebHandler>& slot = mHandlers[id];
        // A create of the same id on another thread may have come in between.
        replaced = std::move(slot);
        slot = handler;
    }
    if (replaced) replaced->destory();
    return handler;
}

void ZebHandlerManager::destory(int id) {
    MM_LOGE("[%s] %s is called id = %d", id);
    std::shared_ptr<ZebHandler> handler;
    {
        std::lock_guard<std::mutex> l(mLock);
        auto it = mHandlers.find(id);
        if (it == mHandlers.end()) return;
        handler = std::move(it->second);
        mHandlers.erase(it);
    }
    handler->destory();
}

std::shared_ptr<ZebHandler> ZebHandlerManager::getZebHandler(int id) const {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mHandlers.find(id);
    return it != mHandlers.end() ? it->second : nullptr;
}

android::sp<android::ZebWrapper> ZebHandlerManager::getZebWrapper(int id) const {
    std::shared_ptr<ZebHandler> handler = getZebHandler(id);
    return handler ? handler->getZebWrapper() : nullptr;
}

}  // namespace ROVivazevazo
