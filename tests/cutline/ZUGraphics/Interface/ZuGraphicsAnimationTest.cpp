// The graphics front object as the listener of its context's animation manager: the progress tasks of an alpha
// animation stepped by real frames of an engine on a preview window reach the object's notifyAnimationListener.
#include "ZUGraphics/Interface/ZuGraphics.h"

#include <gtest/gtest.h>
#include <mutex>
#include <platform/PreviewSurface.h>

#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/PropertyAnimation.h"
#include "ZUGraphics/scene/Scene.h"

namespace zu_graphics_animation_test {

namespace {

using namespace ZUGraphics;

constexpr int kWidth = 8, kHeight = 6;

class RecordingGraphics : public ZuGraphics {
public:
    explicit RecordingGraphics(ANativeWindow* window)
        : ZuGraphics(window, FrameworkType(0), VIEW_MODE_PREVIEW, 2, kWidth, kHeight, kWidth, kHeight,
                     DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 200) {}
    // Graphics thread.
    void notifyAnimationListener(const std::shared_ptr<VUVurevoruvo::Task>& task) override {
        std::pair<int, float> event{-1, 0.0f};
        task->findInt("status", &event.first);
        task->findFloat("value", &event.second);
        std::lock_guard<std::mutex> l(mLock);
        mEvents.push_back(event);
    }
    std::vector<std::pair<int, float>> events() {
        std::lock_guard<std::mutex> l(mLock);
        return mEvents;
    }

private:
    std::mutex mLock;
    std::vector<std::pair<int, float>> mEvents;
};

TEST(ZuGraphicsAnimation, FrameTasksReachTheEngineObject) {
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kWidth, kHeight);
    auto engine = std::make_shared<RecordingGraphics>(preview->window());
    engine->initialize();
    auto none = std::make_shared<std::vector<RenderTargetInfo>>();
    // A blocking frame: set-up is done and the graphics thread idles until the next request.
    engine->render(0, none, true);
    std::shared_ptr<Context> context = engine->getContext();
    std::shared_ptr<Scene> scene = context->getSceneManager()->getCurrentScene();
    ASSERT_NE(scene, nullptr);
    auto model = Model::create(context, "item");
    model->setDuration(1000);
    scene->getRootNode()->attach(model, -1);
    auto alpha = std::make_shared<AlphaAnimation>(context);
    alpha->setTarget(model);
    alpha->setDuration(1000);
    alpha->addKeyFrame(0.2f, 0, ZUUtils::INTERPOLATION_LINEAR);
    alpha->addKeyFrame(1.0f, 1000, ZUUtils::INTERPOLATION_LINEAR);
    model->attachAnimation(alpha);
    engine->render(500, none, true);
    engine->render(1000, none, true);
    const auto events = engine->events();
    engine->finalize();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, ANIMATION_STATUS_RUNNING);
    EXPECT_NEAR(events[0].second, 0.6f, 1e-6);
    EXPECT_EQ(events[1].first, ANIMATION_STATUS_FINISHED);
    EXPECT_FLOAT_EQ(events[1].second, 1.0f);
}

}  // namespace

}  // namespace zu_graphics_animation_test
