// The registry of running analyzer controllers by index (item id x 1000 + analysis type). Changed on the
// analysis player's "ZUAnalyzer" thread; the position query reads it on the Java caller's thread, so the map is
// guarded by a mutex that is never held while a controller is called.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class AnalyzerController;
class MultimediaContext;

class AnalyzerControllerManager {
public:
    explicit AnalyzerControllerManager(const std::weak_ptr<MultimediaContext>& context);

    // A new controller, registered with add; returned even when the index was taken.
    std::shared_ptr<AnalyzerController> create(int32_t index, const std::shared_ptr<VUVurevoruvo::Task>& task);
    // An index that exists keeps its controller.
    void add(int32_t index, const std::shared_ptr<AnalyzerController>& controller);
    // Empty (with a log) when the index is not registered.
    std::shared_ptr<AnalyzerController> get(int32_t index);
    void erase(int32_t index);
    // Every controller in ascending index order.
    std::list<std::shared_ptr<AnalyzerController>> getControllerList();
    void clear();

private:
    const std::weak_ptr<MultimediaContext> mContext;
    std::mutex mLock;  // guards mControllerMap
    std::map<int32_t, std::shared_ptr<AnalyzerController>> mControllerMap;
};

}  // namespace ROVivazevazo
