// The front object's scene operations, animation loop, captures and doodle tasks on a real engine over a preview
// window. Models are set up from the test thread while the engine waits between awaited tasks.
#include "PreviewEngine.h"

#include <gtest/gtest.h>
#include <support/GraphicsThreadEngine.h>
#include <platform/Display.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>
#include <platform/PropertyStore.h>
#include <ui/GraphicBuffer.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/engine/AnimationManager.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/PropertyAnimation.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/scene/Layer.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/contents/Doodle.h"
#include "ZUGraphics/doodle/DoodleLayer.h"
#include "ZUGraphics/doodle/DoodleModel.h"
#include "ZUGraphics/materials/DoodleCompositionMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Element.h"

namespace zu_graphics_scene_test {

namespace {

using namespace ZUGraphics;
using enginetest::kHeight;
using enginetest::kWaitMs;
using enginetest::kWidth;

// Runs the front object's queued operations on a real engine and checks the scene tree, log lines,
// listener events, captured buffers and presented frames they lead to. The fixtures build on one
// another: SceneEngine starts the engine and exposes its context and model manager, and the
// derived ones change the size, view or colour types before that start, or add a scene after it.
// Tests register models under keys such as "L2" or "I5", call the engine with the bare numbers,
// and then call sync or an awaited render before they look at the result. Animation events arrive
// on the graphics thread and are read through a locked copy.
struct Event {
    // The loop test recognises finish tasks by id -1, so id starts at 0: a field left at its
    // default is not mistaken for one.
    int status = -1, type = -1, id = 0;
    float value = 0;
};

// An engine that stores its animation events instead of passing them on, so a test can read them
// while the animation loop is still running.
class RecordingEngine : public testsupport::GraphicsThreadEngine {
public:
    RecordingEngine(ANativeWindow* window, int width, int height, ViewMode view = VIEW_MODE_PREVIEW,
                    DisplayColorType input = DISPLAY_COLOR_SDR, DisplayColorType output = DISPLAY_COLOR_SDR)
        : GraphicsThreadEngine(window, FrameworkType(0), view, 2, width, height, width, height, input, output, 1000) {}
    void notifyAnimationListener(const std::shared_ptr<VUVurevoruvo::Task>& task) override {
        Event e;
        task->findInt("status", &e.status);
        task->findInt("type", &e.type);
        task->findInt("id", &e.id);
        task->findFloat("value", &e.value);
        // The task is unpacked before the lock is taken, so the graphics thread holds it only for
        // the push.
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
    // Returns a copy, since the graphics thread may append and move the vector's storage while the
    // test walks the events.
    std::vector<Event> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<Event> events;
};

// Names a model to the engine by kind and number only; the model itself is found by its key, so a
// number that was never registered serves as the missing-model case.
std::shared_ptr<ZUCore::Element> element(ZUCore::ElementType type, int id) {
    auto e = std::make_shared<ZUCore::Element>(type);
    e->setId(id);
    return e;
}

// The size, view and colour types are members read once, in SetUp. A derived fixture must set them
// before it calls this SetUp; later changes do not reach the engine or the preview.
class SceneEngine : public ::testing::Test {
protected:
    void SetUp() override {
        preview = new platform::PreviewSurface(width, height);
        preview->setKeepPixels(true);
        engine = std::make_shared<RecordingEngine>(preview->window(), width, height, view, input, output);
        engine->initialize();
        // The context is fetched only after an awaited task has come back, by which time the
        // initialisation posted before it has run.
        sync();
        context = engine->getContext();
        models = context->getModelManager();
    }
    void TearDown() override { engine->finalize(); }

    // Every task posted before has run once this returns.
    void sync() { delete[] engine->captureAnimatedFrame(nullptr, 1, 1); }

    // Registers the layer with the model manager but attaches it to nothing; a test that wants it
    // drawn must also put it under the scene.
    std::shared_ptr<Layer> addLayer(const std::string& key, LayerType type = LAYER_TYPE_MEDIA) {
        auto layer = Layer::create(context, key);
        layer->setLayerType(type);
        models->add(key, layer);
        return layer;
    }
    // The key is built from the number, so addItem(5) is what the engine finds for item 5. Like a
    // layer, the item has no parent yet.
    std::shared_ptr<Model> addItem(int id, long duration = 1000) {
        auto model = Model::create(context, "I" + std::to_string(id));
        model->setDuration(duration);
        models->add(model->getName(), model);
        return model;
    }
    // Keeps the order of the children, which is what the attach tests compare.
    std::vector<std::string> childNames(const std::shared_ptr<Node>& node) {
        std::vector<std::string> names;
        for (const auto& child : node->getChildren()) names.push_back(child->getName());
        return names;
    }

    int width = kWidth, height = kHeight;
    ViewMode view = VIEW_MODE_PREVIEW;
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    android::sp<platform::PreviewSurface> preview;
    std::shared_ptr<RecordingEngine> engine;
    std::shared_ptr<Context> context;
    std::shared_ptr<ModelManager> models;
};

// One insertion index and the child names expected after three items join a layer that already
// holds "I9".
struct AttachCase {
    const char* name;
    int index;
    std::vector<std::string> expected;
};

class SceneEngineAttach : public SceneEngine, public ::testing::WithParamInterface<AttachCase> {};

// Item 8 is in the list but was never registered, so it must be skipped without disturbing its
// neighbours: 5, 6, 8, 7 goes in as I5, I6, I7. Items 5 to 7 are inserted as one run, so index 0
// gives I5, I6, I7, I9 and not the reverse.
TEST_P(SceneEngineAttach, ChildrenKeepTheListsOrderAtTheIndex) {
    auto layer = addLayer("L2");
    addItem(9);
    for (int id : {5, 6, 7}) addItem(id);
    layer->attach(models->get("I9"), -1);
    engine->attach(ZUCore::ELEMENT_LAYER, 2, std::make_shared<std::vector<int>>(std::vector<int>{5, 6, 8, 7}),
                   GetParam().index);
    sync();
    EXPECT_EQ(childNames(layer), GetParam().expected);
}

// Index 1 equals the number of children before the call, so it must act as an append, just as -1
// does.
INSTANTIATE_TEST_SUITE_P(Indexes, SceneEngineAttach,
                         ::testing::Values(AttachCase{"Append", -1, {"I9", "I5", "I6", "I7"}},
                                           AttachCase{"Front", 0, {"I5", "I6", "I7", "I9"}},
                                           AttachCase{"End", 1, {"I9", "I5", "I6", "I7"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneEngine, LayersJoinTheGroupAndMissingParentsAreLogged) {
    auto group = addLayer("G1", LAYER_TYPE_NONE);
    addLayer("L3");
    platform::ScopedLogCapture logs;
    // L3 is given to group 1 first. The three calls after it name a missing group, a missing layer
    // and an item, which is no parent kind, and none of them may take L3 out of the group again.
    engine->attach(ZUCore::ELEMENT_LAYERGROUP, 1, std::make_shared<std::vector<int>>(std::vector<int>{3}), -1);
    engine->attach(ZUCore::ELEMENT_LAYERGROUP, 4, std::make_shared<std::vector<int>>(std::vector<int>{3}), -1);
    engine->attach(ZUCore::ELEMENT_LAYER, 4, std::make_shared<std::vector<int>>(std::vector<int>{3}), -1);
    engine->attach(ZUCore::ELEMENT_ITEM, 1, std::make_shared<std::vector<int>>(std::vector<int>{3}), -1);
    sync();
    EXPECT_EQ(childNames(group), std::vector<std::string>{"L3"});
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onAttach : ZU Graphics parent layergroup is null : parentId : 4"));
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onAttach : ZU Graphics parent layer is null : parentId : 4"));
}

// In detach the type tells the kind of the parent while the number is that of the child item, so
// ELEMENT_LAYER with 12 means item 12 in whatever layer holds it.
TEST_F(SceneEngine, DetachAndRemoveGoByElementType) {
    auto layer = addLayer("L2");
    for (int id : {11, 12}) layer->attach(addItem(id), -1);
    platform::ScopedLogCapture logs;
    engine->detach(ZUCore::ELEMENT_ITEM, 12);   // not a parent kind: nothing
    engine->detach(ZUCore::ELEMENT_LAYER, 12);  // item 12 leaves its layer
    engine->detach(ZUCore::ELEMENT_LAYER, 12);  // no parent any more
    engine->detach(ZUCore::ELEMENT_LAYER, 99);
    engine->remove(ZUCore::ELEMENT_ITEM, 11);   // forgotten by the manager, still drawn by the layer
    engine->remove(ZUCore::ELEMENT_LAYER, 2);
    sync();
    // Item 11 was removed from the manager but not detached, so the layer still owns it; item 12
    // is the opposite case, detached but still registered.
    EXPECT_EQ(childNames(layer), std::vector<std::string>{"I11"});
    EXPECT_EQ(models->get("I11"), nullptr);
    EXPECT_EQ(models->get("L2"), nullptr);
    EXPECT_NE(models->get("I12"), nullptr);
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onDetach parent is nullptr"));
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onDetach child is nullptr"));
}

// Animation 40 is a transition and goes to the layer's own list; 41 is not and gets the layer as
// its target; 42 does not exist, and item 3 has no model. The last two must only be logged, and
// the failed call for item 3 must not take 41 away from the layer.
TEST_F(SceneEngine, TransitionsGoToTheLayersListAndOtherAnimationsTargetTheModel) {
    auto layer = addLayer("L2");
    auto first = addItem(1), second = addItem(2);
    layer->attach(first, -1);
    layer->attach(second, -1);
    auto fade = std::make_shared<FadeAnimation>(context);
    fade->setId(40);
    fade->setTargets(first, second);
    auto alpha = std::make_shared<AlphaAnimation>(context);
    alpha->setId(41);
    auto animations = context->getAnimationManager();
    animations->add(fade);
    animations->add(alpha);
    platform::ScopedLogCapture logs;
    engine->attachAnimation(element(ZUCore::ELEMENT_LAYER, 2), 40);
    engine->attachAnimation(element(ZUCore::ELEMENT_LAYER, 2), 41);
    engine->attachAnimation(element(ZUCore::ELEMENT_LAYER, 2), 42);
    engine->attachAnimation(element(ZUCore::ELEMENT_ITEM, 3), 41);
    sync();
    ASSERT_EQ(layer->getTransitionAnimationList().size(), 1u);
    EXPECT_EQ(layer->getTransitionAnimationList().front(), fade);
    EXPECT_EQ(fade->getTarget().lock(), first);  // its own targets, untouched
    ASSERT_EQ(layer->getAnimations().size(), 1u);
    EXPECT_EQ(alpha->getTarget().lock(), layer);
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onAttachAnimation animation is nullptr"));
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onAttachAnimation item is nullptr"));

    // Each call empties one of the two lists: detachAnimation takes out the transition by its
    // number, and clearAnimations drops the alpha animation.
    engine->detachAnimation(element(ZUCore::ELEMENT_LAYER, 2), 40);
    engine->clearAnimations(element(ZUCore::ELEMENT_LAYER, 2));
    sync();
    EXPECT_TRUE(layer->getTransitionAnimationList().empty());
    EXPECT_TRUE(layer->getAnimations().empty());
}

TEST_F(SceneEngine, AnEmptyViewportIsRefusedAndThePreviousKept) {
    platform::ScopedLogCapture logs;
    engine->updateViewport(0, 0, 0, kHeight);
    engine->updateViewport(0, 0, kWidth, -1);
    // The awaited frame comes after both requests, so a viewport that had been accepted would have
    // been applied by now.
    engine->render(40, std::make_shared<std::vector<RenderTargetInfo>>(), true);
    EXPECT_EQ(context->getScreenBuffer()->getWidth(), kWidth);
    EXPECT_EQ(context->getScreenBuffer()->getHeight(), kHeight);
    // The kept size alone would not show an update that was queued and later ignored, so the log
    // must not mention one either.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.message.find("mViewportUpdated"), std::string::npos);
}

// The loop under manual vsync: progress reaches the listener, then the finish task on every tick; a second
// animate is ignored; a seek while it runs moves the timeline it draws; after the cancel a late vsync presents
// nothing. A 60 Hz display is no exact multiple of the loop's rate in whole microseconds, so after the first vsync
// the loop ticks from its own timer: frames can arrive between the vsyncs, and `frames` is only a lower bound.
using SceneEngineThreads = SceneEngine;

TEST_F(SceneEngineThreads, TheAnimationLoopTicksFromTheDisplayUntilCancelled) {
    // Vsync comes only from deliverVsync while this object lives, so the test decides when the
    // display ticks.
    platform::ScopedManualVsync manual;
    auto alpha = std::make_shared<AlphaAnimation>(context);
    alpha->setId(7);
    alpha->setTarget(addItem(1));
    alpha->setDuration(30);
    alpha->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
    alpha->addKeyFrame(1.0f, 30, ZUUtils::INTERPOLATION_LINEAR);
    context->getAnimationManager()->add(alpha);
    // Item 1 has no parent in the scene. The animation is attached through the manager instead,
    // and must still be stepped: the first event has to carry id 7.
    engine->attachAnimation(element(ZUCore::ELEMENT_MANAGER, 0), 7);
    platform::ScopedLogCapture logs;
    engine->animate();
    // The loop's start must have run before the second animate call, or that call might not find
    // it running.
    sync();
    // The seek comes before the first vsync is delivered, so even the first frame must be drawn at
    // 3000 ms.
    engine->seekTo(3000);
    engine->animate();
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] animate Animation is already executed"));
    size_t frames = 0;
    int64_t vsyncNs = 0;
    auto tick = [&] {
        vsyncNs += 16666667;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        // A vsync delivered before the loop has registered its callback would reach nobody, and
        // the wait for a frame below would then run out.
        while (platform::pendingVsyncCallbacks() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        platform::deliverVsync(vsyncNs);
        ++frames;
        // A fatal assertion leaves only this lambda, not the test; the loop that calls it goes on
        // to its next round.
        ASSERT_TRUE(preview->waitForFrames(frames, kWaitMs));
    };
    // Until the animation has ended and two finish tasks followed.
    for (int i = 0; i < 400; ++i) {
        tick();
        const auto events = engine->snapshot();
        int finishes = 0;
        // The animation's own last event is also FINISHED but carries id 7; id -1 marks the tasks
        // sent once nothing is left to animate.
        for (const Event& e : events) finishes += e.status == ANIMATION_STATUS_FINISHED && e.id == -1;
        if (finishes >= 2) break;
    }
    const auto events = engine->snapshot();
    // One progress event and two finish tasks are the least that a loop ended by the count above
    // can have recorded.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().id, 7);
    EXPECT_EQ(events.back().status, ANIMATION_STATUS_FINISHED);
    EXPECT_EQ(events.back().id, -1);
    EXPECT_EQ(events.back().type, 0);
    EXPECT_FLOAT_EQ(events.back().value, 1.0f);
    // The loop advances the animation but not the timeline, so every frame keeps the time that was
    // sought, 3 s in nanoseconds.
    for (const auto& frame : preview->frames()) EXPECT_EQ(frame.timestampNs, 3000 * 1000000LL);

    // The frames the loop drew, by its log: the last of them may still be on its way to the preview.
    auto drawnFrames = [&] {
        size_t n = 0;
        for (const auto& line : logs.lines()) n += line.message.find("animateTime : ") != std::string::npos;
        return n;
    };
    engine->cancelAnimation();
    // Once the cancel has run, the count of drawn frames is final; taken before the sync, it could
    // still grow.
    sync();
    const size_t drawn = drawnFrames();
    EXPECT_GE(drawn, frames);
    // Drawing and presenting are apart, so the preview is given time to catch up before the two
    // counts are compared for equality.
    ASSERT_TRUE(preview->waitForFrames(drawn, kWaitMs));
    platform::deliverVsync(vsyncNs + 16666667);
    // Gives anything the late vsync may have posted the chance to run, so that the equal counts
    // below mean something.
    sync();
    EXPECT_EQ(drawnFrames(), drawn);
    EXPECT_EQ(preview->frameCount(), drawn);
    engine->cancelAnimation();
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] cancelAnimation Animation is already stopped"));
}

// The capture is drawn off screen at 1080 × 1920, far larger than the 8 × 6 window. Channels are
// cut off, not rounded: 0.5 * 255 = 127.5 becomes 127 and 0.25 * 255 = 63.75 becomes 63.
TEST_F(SceneEngine, LatestFrameOfAColourItemIsItsTruncatedColour) {
    auto layer = addLayer("L1");
    auto item = addItem(1);
    const float colour[] = {0.5f, 0.25f, 1.0f, 1.0f};
    item->setColor(colour);
    layer->attach(item, -1);
    context->getSceneManager()->getCurrentScene()->attach(layer);
    engine->render(100, std::make_shared<std::vector<RenderTargetInfo>>(), true);
    constexpr int kW = 1080, kH = 1920;
    std::unique_ptr<uint8_t[]> buffer(engine->captureLatestFrame(kW, kH));
    ASSERT_NE(buffer, nullptr);
    // Checks about 2080 of the two million pixels. A step of 997 in rows of 1080 lands 83 columns
    // further left each time, so the samples spread over the whole width.
    for (size_t i = 0; i < static_cast<size_t>(kW) * kH; i += 997) {
        ASSERT_EQ(buffer[i * 4], 127);
        ASSERT_EQ(buffer[i * 4 + 1], 63);
        ASSERT_EQ(buffer[i * 4 + 2], 255);
        ASSERT_EQ(buffer[i * 4 + 3], 255);
    }
    // The stride stops at pixel 2072763, so the very last one is checked by itself to show that
    // the buffer is filled to its end.
    EXPECT_EQ(buffer[(static_cast<size_t>(kW) * kH - 1) * 4], 127);
}

struct BadSize {
    int width, height;
};
class SceneEngineCaptureSizes : public SceneEngine, public ::testing::WithParamInterface<BadSize> {};

// A refused size must still be answered, since each of these calls waits for its result; a null
// pointer is the answer.
TEST_P(SceneEngineCaptureSizes, AreAnsweredWithoutABuffer) {
    const BadSize& c = GetParam();
    ZUCore::GlimraColorFormat format{};
    EXPECT_EQ(engine->captureLatestFrame(c.width, c.height), nullptr);
    EXPECT_EQ(engine->captureAnimatedFrame(nullptr, c.width, c.height), nullptr);
    EXPECT_EQ(engine->captureGlimraFrame(nullptr, c.width, c.height, 0, 0, format), nullptr);
}

// Regions read from the screen cannot be larger than it.
TEST_F(SceneEngine, ScreenRegionsLargerThanTheScreenAreAnsweredWithoutABuffer) {
    ZUCore::GlimraColorFormat format{};
    // One column too many, and on the next line one row too many, so each side is checked against
    // its own limit.
    EXPECT_EQ(engine->captureGlimraFrame(nullptr, kWidth + 1, kHeight, 0, 0, format), nullptr);
    EXPECT_EQ(engine->captureGlimraFrame(nullptr, kWidth, kHeight + 1, 0, 0, format), nullptr);
    std::unique_ptr<uint8_t[]> latest(engine->captureLatestFrame(kWidth * 4, kHeight * 4));
    EXPECT_NE(latest, nullptr);  // drawn off screen at its own size
}

// The large pairs guard the area calculation: in 32 bits 65536 * 65536 wraps to 0, and -70000 *
// -70000 wraps to the positive 605032704, so a test of the product alone would let them through.
// The last case has a tiny area but one side just over the limit.
INSTANTIATE_TEST_SUITE_P(Sizes, SceneEngineCaptureSizes,
                         ::testing::Values(BadSize{0, 4}, BadSize{4, -1}, BadSize{-70000, -70000},
                                           BadSize{65536, 65536}, BadSize{ZuGraphics::kMaxSize + 1, 1}));

TEST_F(SceneEngine, CapturesWithoutAModelOrWithAnItemModel) {
    addItem(3);
    ZUCore::GlimraColorFormat format{};
    // With an item that has nothing to capture, the format is an answer too: it must say that
    // there is no buffer. Without an element the screen is read and the format is the ten-bit one.
    EXPECT_EQ(engine->captureGlimraFrame(element(ZUCore::ELEMENT_ITEM, 3), 4, 2, 0, 0, format), nullptr);
    EXPECT_EQ(format, ZUCore::GLIMRA_COLOR_FORMAT_NO_BUFFER);
    std::unique_ptr<uint8_t[]> full(engine->captureGlimraFrame(nullptr, 4, 2, 0, 0, format));
    EXPECT_NE(full, nullptr);
    EXPECT_EQ(format, ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102);
    // No model: the buffer comes back zero-filled.
    std::unique_ptr<uint8_t[]> animated(engine->captureAnimatedFrame(element(ZUCore::ELEMENT_ITEM, 9), 3, 2));
    ASSERT_NE(animated, nullptr);
    for (int i = 0; i < 3 * 2 * 4; ++i) EXPECT_EQ(animated[i], 0);
    // A static doodle needs the model and its content.
    EXPECT_EQ(engine->captureStaticDoodle(element(ZUCore::ELEMENT_ITEM, 9), 4, 4), nullptr);
    // Item 3 is registered but has no content, while item 9 on the line before has no model at
    // all; both must end in null.
    EXPECT_EQ(engine->captureStaticDoodle(element(ZUCore::ELEMENT_ITEM, 3), 4, 4), nullptr);
}

TEST_F(SceneEngine, DoodleTasksWithoutADoodleModelReadNoPoints) {
    platform::ScopedLogCapture logs;
    // Posted by hand and without any points, which drawDoodle's own signature would not allow. The
    // handler must stop at the missing model before it asks for them.
    auto task = std::make_shared<VUVurevoruvo::Task>(ZuGraphics::kWhatDrawDoodle, engine);
    task->setSharedPtr("element", element(ZUCore::ELEMENT_ITEM, 5));
    task->post();
    addItem(6);  // a model that is not a doodle model
    // Model 6 exists but is of the plain kind, so it has to be treated just like a missing one.
    engine->finishDoodle(element(ZUCore::ELEMENT_ITEM, 6));
    sync();
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onDrawDoodle DoodleItem is nullptr : 5"));
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onFinishDoodle DoodleItem is nullptr : 6"));
}

// A doodle item's model under its doodle layer in the scene, drawn through the front's doodle tasks.
class DoodleEngine : public SceneEngine {
protected:
    // The size is set before the base SetUp, which makes the window from it; build needs the
    // context that the base SetUp fetches, so it comes last.
    void SetUp() override {
        width = 32;
        height = 16;
        SceneEngine::SetUp();
        engine->runOnGraphicsThread([this] { build(); });
    }
    // Builds group, doodle layer and doodle model from the top down. The model lasts 10000 ms, so
    // it is on show at the 100 ms the test renders.
    void build() {
        auto group = addLayer("G1", LAYER_TYPE_NONE);
        layer = DoodleLayer::create(context, "L1");
        layer->setLayerType(LAYER_TYPE_DOODLE);
        layer->setSize(static_cast<float>(width), static_cast<float>(height), 0);
        model = DoodleModel::create(context, "I1", static_cast<float>(width), static_cast<float>(height));
        model->setDuration(10000);
        model->setContent(std::make_shared<Doodle>(context));
        models->add("I1", model);
        group->attach(layer, -1);
        layer->attach(model, -1);
        auto materials = context->getMaterialManager();
        // The composition material is shared through the manager, so it is attached only when
        // nobody has done so yet.
        if (!materials->request("DoodleCompositionMaterial")) {
            materials->attach("DoodleCompositionMaterial", DoodleCompositionMaterial::create(context));
        }
        context->getSceneManager()->getCurrentScene()->attach(group);
    }
    // Pixels from the centre with y up, as doodle points are given.
    static std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>> points(std::vector<float> xs, float y) {
        // The time is raised before each point is made: the first gets 1000, the second 2000, so
        // times strictly increase within a list. Each call starts again from 0.
        auto list = std::make_shared<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>();
        int64_t t = 0;
        for (float x : xs) list->push_back(std::make_shared<ZUCore::DoodlePoint>(x, y, 0.0f, 1.0f, 0.0f, t += 1000));
        return list;
    }
    // Takes the same centred coordinates as the points and expects the bottom row first. In the 32
    // × 16 picture (-5, 0) is row 8, column 11, so its bytes start at 4 * (8 * 32 + 11) = 1068.
    const uint8_t* pixel(const std::vector<uint8_t>& rgba, int x, int y) const {
        return &rgba[4 * static_cast<size_t>((height / 2 + y) * width + width / 2 + x)];
    }

    std::shared_ptr<DoodleLayer> layer;
    std::shared_ptr<DoodleModel> model;
};

// The stroke's points come in two ways: -10 and -8 are in it when it starts, and -6 to -2 follow
// in a batch. All must join into one line, so the frame is checked at -9, -5 and -3, between the
// points.
TEST_F(DoodleEngine, AStrokeShowsInTheNextFrameWhereDrawnAndInTheStaticCapture) {
    auto stroke = std::make_shared<ZUCore::DoodleStroke>(::PenType(0), static_cast<int>(0x80FF0000u), 3, false);
    const auto first = points({-10, -8}, 0);
    for (const auto& p : *first) stroke->addPoint(p);
    auto item = element(ZUCore::ELEMENT_ITEM, 1);
    engine->startDoodle(item, stroke);
    auto batch = points({-6, -4, -2}, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The batch ends in a point whose x is not a number. It must not spoil the valid points before
    // it, which supply the red at -5 and -3.
    batch->push_back(std::make_shared<ZUCore::DoodlePoint>(nan, 0.0f, 0.0f, 1.0f, 0.0f, 9000));
    engine->drawDoodle(item, batch);
    engine->finishDoodle(item);
    platform::ScopedLogCapture logs;
    engine->drawDoodle(item, points({8, 10}, 4));  // after the finish: refused by the model
    engine->render(100, std::make_shared<std::vector<RenderTargetInfo>>(), true);
    ASSERT_TRUE(preview->waitForFrames(1, kWaitMs));
    const std::vector<uint8_t> frame = preview->frames().back().pixels;
    ASSERT_EQ(frame.size(), static_cast<size_t>(width * height * 4));
    // Opaque red whatever the colour's alpha bits; nothing where no point was drawn.
    for (int x : {-9, -5, -3}) {
        const uint8_t* p = pixel(frame, x, 0);
        EXPECT_GE(p[0], 250) << x;
        EXPECT_LE(p[1], 5) << x;
        EXPECT_LE(p[2], 5) << x;
    }
    // Lies on the points sent after the finish, so it stays dark only if the model refused them;
    // the next pixel is one that no call came near.
    EXPECT_LE(pixel(frame, 10, 4)[0], 5);
    EXPECT_LE(pixel(frame, 12, -6)[0], 5);

    std::unique_ptr<uint8_t[]> capture(engine->captureStaticDoodle(item, width, height));
    ASSERT_NE(capture, nullptr);
    // Colour bytes bottom row first, then the one-byte mask plane (mosaic areas only: none here).
    const std::vector<uint8_t> colour(capture.get(), capture.get() + static_cast<size_t>(width) * height * 4);
    EXPECT_GE(pixel(colour, -5, 0)[0], 250);
    // The capture is transparent where nothing was drawn, so alpha is what tells the stroke from
    // the background here, unlike in the frame.
    EXPECT_GE(pixel(colour, -5, 0)[3], 250);
    EXPECT_EQ(pixel(colour, 10, 4)[3], 0);
    EXPECT_EQ(pixel(colour, 12, -6)[3], 0);
    // The mask follows the 32 * 16 * 4 = 2048 colour bytes and has one byte for each pixel, 512 in
    // all.
    const uint8_t* mask = capture.get() + colour.size();
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) ASSERT_EQ(mask[i], 0) << i;

    // Attach then detach leaves the strokes as they were.
    const size_t strokes = model->getStrokeListSize();
    engine->attachStroke(item, stroke);
    engine->detachStroke(item);
    // Both stroke calls are only queued, so the count is read after they have run.
    sync();
    EXPECT_EQ(model->getStrokeListSize(), strokes);
}

// Two colour items with a one-second fade between them, rendered at 20 frames a second: every frame at its time,
// black at the cut, each colour at half strength a quarter of the fade from it, pure outside the fade.
TEST_F(SceneEngine, FadeBetweenTwoColourItemsFrameByFrame) {
    constexpr long kItemMs = 2000, kFrameMs = 50;
    auto layer = addLayer("L1");
    // The shapes and their materials are made on the graphics thread, where the context's graphics
    // resources belong. Only the attach calls below go through the front object.
    engine->runOnGraphicsThread([&] {
        const float red[] = {1, 0, 0, 1}, blue[] = {0, 0, 1, 1};
        for (int i = 1; i <= 2; ++i) {
            auto item = Shape::create(context, "I" + std::to_string(i), SHAPE_TYPE_PLANE, static_cast<float>(width),
                                      static_cast<float>(height));
            item->setMaterial(ColorMaterial::create(context));
            item->setColor(i == 1 ? red : blue);
            item->setDuration(kItemMs);
            models->add(item->getName(), item);
        }
        auto group = addLayer("G1", LAYER_TYPE_NONE);
        group->attach(layer, -1);
        context->getSceneManager()->getCurrentScene()->attach(group);
        auto fade = std::make_shared<FadeAnimation>(context);
        fade->setId(30);
        fade->setDuration(1000);
        fade->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
        fade->addKeyFrame(1.0f, 1000, ZUUtils::INTERPOLATION_LINEAR);
        fade->setTargets(models->get("I1"), models->get("I2"));
        context->getAnimationManager()->add(fade);
    });
    // The order of the list is the order in time, so item 2 starts where item 1 ends, at 2000 ms.
    // The fade is attached after its items are in the layer.
    engine->attach(ZUCore::ELEMENT_LAYER, 1, std::make_shared<std::vector<int>>(std::vector<int>{1, 2}), -1);
    engine->attachAnimation(element(ZUCore::ELEMENT_LAYER, 1), 30);
    auto pools = std::make_shared<std::vector<RenderTargetInfo>>(
        std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, 0}, {RENDER_TARGET_POOL_SECONDARY, 0}});
    constexpr int kFrames = 2 * kItemMs / kFrameMs;
    for (int i = 0; i < kFrames; ++i) engine->render(i * kFrameMs, pools, true);
    // The lambda below indexes the frames by time, so all 80 must have arrived before the list is
    // copied.
    ASSERT_TRUE(preview->waitForFrames(kFrames, kWaitMs));
    const auto frames = preview->frames();
    // At 50 ms a frame, 1750 ms is frame 35. The timestamp check confirms that the index is right,
    // so a lost frame is reported as such and not as a wrong colour.
    auto centre = [&](long timeMs) {
        const auto& frame = frames[static_cast<size_t>(timeMs / kFrameMs)];
        EXPECT_EQ(frame.timestampNs, timeMs * 1000000LL);
        const uint8_t* p = &frame.pixels[4 * static_cast<size_t>((height / 2) * width + width / 2)];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto expectNear = [](std::array<int, 3> got, std::array<int, 3> want, const char* what) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 3) << what << " channel " << k;
    };
    expectNear(centre(1000), {255, 0, 0}, "before the fade");
    // With its middle on the cut, the one-second fade covers 1500 to 2500 ms. The checks at 1450
    // and 2550 ms are one frame outside it and must show the pure colours.
    expectNear(centre(1450), {255, 0, 0}, "just before the fade");
    expectNear(centre(1750), {128, 0, 0}, "a quarter in");
    expectNear(centre(2000), {0, 0, 0}, "at the cut");
    // At 2250 ms the progress is 0.75, halfway through the second half, so blue has come up to
    // 0.5, or 128, and red is gone.
    expectNear(centre(2250), {0, 0, 128}, "three quarters in");
    expectNear(centre(2550), {0, 0, 255}, "just after the fade");
    expectNear(centre(3500), {0, 0, 255}, "after the fade");
}

// Runs once for each window colour type, with the same type for input and output. The expected
// words do not change with it, so the capture must not depend on how the window encodes colour.
class GlimraEngine : public SceneEngine, public ::testing::WithParamInterface<DisplayColorType> {
protected:
    void SetUp() override {
        width = 1080;
        height = 1920;
        input = output = GetParam();
        SceneEngine::SetUp();
    }
};

// A red 200 × 100 plane at the centre of a 1080 × 1920 screen: the region of that size at the centre (from
// (440, 910)) is red in every word; moved 150 pixels right, its last 150 columns are black.
TEST_P(GlimraEngine, TheCentredRegionAsPackedTenBitWords) {
    engine->runOnGraphicsThread([this] {
        auto plane = Shape::create(context, "red", SHAPE_TYPE_PLANE, 200, 100);
        plane->setMaterial(ColorMaterial::create(context));
        const float red[] = {1, 0, 0, 1};
        plane->setColor(red);
        plane->setDuration(10000);
        context->getSceneManager()->getCurrentScene()->attach(plane);
    });
    // Only the timeline is moved and no frame is rendered first, so the capture has to draw the
    // scene at 40 ms by itself.
    engine->seekTo(40);
    // Red takes the lowest ten bits and alpha the top two, so full red is 0xC00003FF, and black is
    // opaque, 0xC0000000, not zero.
    constexpr uint32_t kRed = 1023u | 3u << 30, kBlack = 3u << 30;
    for (int centerX : {0, 150}) {
        ZUCore::GlimraColorFormat format{};
        std::unique_ptr<uint8_t[]> buffer(engine->captureGlimraFrame(nullptr, 200, 100, centerX, 0, format));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(format, ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102);
        const auto* words = reinterpret_cast<const uint32_t*>(buffer.get());
        for (int row = 0; row < 100; ++row) {
            for (int x = 0; x < 200; ++x) {
                // Column x of the region is screen column 440 + centerX + x, and the plane ends
                // before column 640. With centerX 150 that leaves x below 50 red.
                const uint32_t want = x + centerX < 200 ? kRed : kBlack;
                ASSERT_EQ(words[row * 200 + x], want) << centerX << ": " << row << "," << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, GlimraEngine, ::testing::Values(DISPLAY_COLOR_SDR, DISPLAY_COLOR_HDR10));

struct YuvCase {
    const char* name;
    DisplayColorType input;
    uint16_t luma;  // the P010 word of a white scene
};

// An export with HDR output, for SDR and for HDR10 input. Each case gives the luma word that the
// same white scene must produce.
class YuvExportEngine : public SceneEngine, public ::testing::WithParamInterface<YuvCase> {
protected:
    // The property member is set while the fixture is constructed, before SetUp runs, so the
    // engine starts with it in place.
    void SetUp() override {
        width = 6;
        height = 4;
        view = VIEW_MODE_EXPORT;
        input = GetParam().input;
        output = DISPLAY_COLOR_HDR10;
        SceneEngine::SetUp();
    }
    // Without RGB encoding of PQ the frames go out through the P010 buffer.
    platform::ScopedProperty api{"ro.product.first_api_level", "34"};
};

// A white scene in an HDR export without RGB encoding reaches "HDR_YUV10" as the P010 codes of white.
TEST_P(YuvExportEngine, WhiteSceneReachesTheEncoderBufferAsP010) {
    // The buffer is requested before the frame is rendered, since that frame has to be written
    // into it.
    android::sp<android::GraphicBuffer> yuv = engine->requestExportOutputBuffer();
    ASSERT_NE(yuv, nullptr);
    engine->runOnGraphicsThread([this] {
        auto plane = Shape::create(context, "white", SHAPE_TYPE_PLANE, static_cast<float>(width), static_cast<float>(height));
        plane->setMaterial(ColorMaterial::create(context));
        // No colour is set on the plane, so it shows the default, which the expected codes take to
        // be white.
        plane->setEnableBlend(false);
        plane->setDuration(10000);
        context->getSceneManager()->getCurrentScene()->attach(plane);
    });
    engine->render(40, std::make_shared<std::vector<RenderTargetInfo>>(), true);
    android_ycbcr planes{};
    ASSERT_EQ(yuv->lockYCbCr(android::GraphicBuffer::USAGE_SW_READ_OFTEN, &planes), android::OK);
    const int stride = static_cast<int>(yuv->getStride());
    const auto* luma = static_cast<const uint16_t*>(planes.y);
    // P010 keeps Cb and Cr interleaved in one plane at half the rows, so a row has as many chroma
    // words as luma words, and walking from cb checks both.
    const auto* chroma = static_cast<const uint16_t*>(planes.cb);
    for (int row = 0; row < height; ++row) {
        // The ten-bit code sits in the upper bits of each 16-bit word, so a tolerance of 64 is one
        // code. Rows are stepped by the stride, which may be wider than the 6 pixels shown.
        for (int x = 0; x < width; ++x) EXPECT_NEAR(luma[row * stride + x], GetParam().luma, 64) << row << "," << x;
    }
    for (int row = 0; row < height / 2; ++row) {
        // 512 is the middle of the ten-bit range, which means no colour, as white must have.
        for (int x = 0; x < width; ++x) EXPECT_NEAR(chroma[row * stride + x], 512 * 64, 64) << row << "," << x;
    }
    yuv->unlock();
}

// Peak white in limited range is 940, which HDR10 input reaches. SDR white is mapped to a lower
// level of the PQ curve, at 571, and leaves the room above it for highlights.
INSTANTIATE_TEST_SUITE_P(Inputs, YuvExportEngine,
                         ::testing::Values(YuvCase{"Sdr", DISPLAY_COLOR_SDR, 571 * 64},
                                           YuvCase{"Pq", DISPLAY_COLOR_HDR10, 940 * 64}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zu_graphics_scene_test
