// The controller's event sink, implemented by the Java bridge. Called on the thread that reports the event
// (an engine thread or the controller thread), never under a controller lock.
#pragma once

#include <memory>

namespace VUVurevoruvo {
class Task;
}

namespace ZUFramework {

class ZuFrameworkListener {
public:
    virtual ~ZuFrameworkListener() = default;

    // Playback, export, show, error and audio events: "type", "detail" and per type "extension",
    // "extension2", "elementType", "elementId", "pcmInfoMap", "itemId".
    virtual void notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) = 0;
    // Animation value events of the graphics engine.
    virtual void notifyAnimation(const std::shared_ptr<VUVurevoruvo::Task>& data) = 0;
    // Analysis progress, result and solution events.
    virtual void notifyAnalyzer(const std::shared_ptr<VUVurevoruvo::Task>& data) = 0;
    // Portrait-video results.
    virtual void notifyPortraitVideoUpdate(const std::shared_ptr<VUVurevoruvo::Task>& data) = 0;
};

}  // namespace ZUFramework
