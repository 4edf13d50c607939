// Keeps analysis controllers findable by index: create builds one, registers it through add and
// hands it back, while get, erase, getControllerList and clear work on the same map under mLock.
// Callers receive shared pointers, so a controller outlives its removal from the map for as long
// as someone still holds it.
#define LOG_TAG "AnalyzerControllerManager"
#include "ROVivazevazo/Analyze/AnalyzerControllerManager.h"

#include "ROVivazevazo/Analyze/AnalyzerController.h"
#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

AnalyzerControllerManager::AnalyzerControllerManager(const std::weak_ptr<MultimediaContext>& context)
    : mContext(context) {}

std::shared_ptr<AnalyzerController> AnalyzerControllerManager::create(
    int32_t index, const std::shared_ptr<VUVurevoruvo::Task>& task) {
    MM_LOGI("[%s] %s enter, index = %d", index);
    auto controller = std::make_shared<AnalyzerController>(index, mContext, task);
    add(index, controller);
    return controller;
}

void AnalyzerControllerManager::add(int32_t index, const std::shared_ptr<AnalyzerController>& controller) {
    std::lock_guard<std::mutex> l(mLock);
    // emplace leaves an occupied index as it is, so the second controller lives only through the
    // pointer that create returns and cannot be reached with get.
    if (!mControllerMap.emplace(index, controller).second)
        MM_LOGE("[%s] %s index already exists in controllerMap, index = %d", index);
}

std::shared_ptr<AnalyzerController> AnalyzerControllerManager::get(int32_t index) {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mControllerMap.find(index);
    if (it == mControllerMap.end()) {
        MM_LOGE("[%s] %s index not found in controllerMap, index = %d", index);
        return nullptr;
    }
    return it->second;
}

void AnalyzerControllerManager::erase(int32_t index) {
    std::shared_ptr<AnalyzerController> erased;  // dies after the lock is released
    std::lock_guard<std::mutex> l(mLock);
    auto it = mControllerMap.find(index);
    if (it == mControllerMap.end()) {
        MM_LOGE("[%s] %s index not found in controllerMap, index = %d", index);
        return;
    }
    // Moving the pointer out first leaves an empty entry, so the map's erase destroys no
    // controller while mLock is held.
    erased = std::move(it->second);
    mControllerMap.erase(it);
}

std::list<std::shared_ptr<AnalyzerController>> AnalyzerControllerManager::getControllerList() {
    std::list<std::shared_ptr<AnalyzerController>> controllers;
    std::lock_guard<std::mutex> l(mLock);
    for (const auto& entry : mControllerMap) {
        MM_LOGD("[%s] %s push back analyzerController index = %d", entry.first);
        controllers.push_back(entry.second);
    }
    // The list is a snapshot that shares ownership, so the caller can walk it and call controllers
    // while others change the map.
    return controllers;
}

void AnalyzerControllerManager::clear() {
    std::map<int32_t, std::shared_ptr<AnalyzerController>> dropped;  // controllers die outside the lock
    std::lock_guard<std::mutex> l(mLock);
    dropped.swap(mControllerMap);
}

}  // namespace ROVivazevazo
