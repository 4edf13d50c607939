// Shared pieces of the animation tests: a graphics engine object that records the progress tasks the context's
// animation manager hands it, and key-frame list helpers.
#pragma once

#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/ZuGraphics.h"
#include "ZUGraphics/engine/AnimationManager.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/KeyFrameAnimation.h"

#include <cmath>
#include <memory>
#include <vector>

namespace animtest {

// One progress task as read back; value is NaN when the task has none (or it is not a float).
struct Event {
    int status = -1;
    int type = -1;
    int id = 0;
    float value = NAN;
    std::shared_ptr<void> shared;
};

class RecordingEngine : public ZUGraphics::ZuGraphics {
public:
    RecordingEngine()
        : ZuGraphics(nullptr, ZUGraphics::FrameworkType(0), ZUGraphics::VIEW_MODE_PREVIEW, 1, 8, 8, 8, 8,
                     ZUGraphics::DISPLAY_COLOR_SDR, ZUGraphics::DISPLAY_COLOR_SDR, 200) {}
    void notifyAnimationListener(const std::shared_ptr<VUVurevoruvo::Task>& task) override {
        Event e;
        task->findInt("status", &e.status);
        task->findInt("type", &e.type);
        task->findInt("id", &e.id);
        task->findFloat("value", &e.value);
        task->findSharedPtr("value", &e.shared);
        events.push_back(e);
    }
    std::vector<Event> events;
};

// Registers a recording engine as the listener of the context's animation manager.
inline std::shared_ptr<RecordingEngine> listenTo(const std::shared_ptr<ZUGraphics::Context>& context) {
    auto engine = std::make_shared<RecordingEngine>();
    context->getAnimationManager()->setAnimationListener(engine);
    return engine;
}

template <typename T>
void addLinear(ZUGraphics::KeyFrameAnimation<T>& animation, const T& value, long time) {
    animation.addKeyFrame(value, time, ZUUtils::INTERPOLATION_LINEAR);
}

}  // namespace animtest
