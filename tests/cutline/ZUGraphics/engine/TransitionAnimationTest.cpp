// Transition animations: when each half runs and with which weight, what render() leaves, the secondary pool of
// the other item, the slide and wipe boundary of the layer, the refusals when items are gone, and whole frames
// of two items stepped as their layer steps them and drawn by the transition pass and then the main pass.
#include "SceneTestSupport.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/RenderPass.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/engine/TransitionRenderPass.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUGraphics/scene/TransitionModel.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace transition_animation_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// Checks transitions between two items of equal length, first as single steps and then as drawn
// frames. A transition is centred on the cut: its outgoing half runs in the last 500 ms of the
// first item's time, its incoming half in the first 500 ms of the second's. Targets are set once,
// but the half has to be chosen again before a step, because render() and a step that does not run
// both clear it. A running step moves the items from the main pass's filter to the transition's,
// and the drawn frames at the end depend on that hand-over.
constexpr long kItemMs = 5000;
constexpr long kTransitionMs = 1000;

template <typename T>
std::shared_ptr<T> makeTransition(const std::shared_ptr<Context>& context, long duration = kTransitionMs) {
    // Linear keys from 0 to 1 over the whole duration make the weight simply elapsed time over
    // duration, which the expected weights below rely on.
    auto t = std::make_shared<T>(context);
    t->setDuration(duration);
    t->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
    t->addKeyFrame(1.0f, duration, ZUUtils::INTERPOLATION_LINEAR);
    return t;
}

// Strong references to the layer and its two items. Tests drop some of them on purpose to see how
// a transition copes with a missing object.
struct Items {
    std::shared_ptr<Node> layer;
    std::shared_ptr<Shape> first;
    std::shared_ptr<Shape> second;
};

Items makeItems(const std::shared_ptr<Context>& context, int width, int height) {
    Items items;
    items.layer = Node::create(context, "layer");
    items.layer->setSize(width, height, 0);
    items.first = Shape::create(context, "red", SHAPE_TYPE_PLANE, width, height);
    items.second = Shape::create(context, "blue", SHAPE_TYPE_PLANE, width, height);
    for (const auto& item : {items.first, items.second}) {
        // Both items last 5000 ms, so with the usual 1000 ms transition the outgoing half starts
        // after 4500 on the first item's clock.
        item->setDuration(kItemMs);
        items.layer->attach(item, -1);
    }
    return items;
}

// The time is on the clock of the half's own item, not on a shared timeline: 4750 belongs to the
// first item and 250 to the second.
struct TimingCase {
    TransitionTarget half;
    long time;
    bool ran;
    float weight;  // NaN: not run
    AnimationStatus status;
};

class TransitionTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TransitionTiming, RunsItsHalfAroundTheCut) {
    const TimingCase c = GetParam();
    runOnGlThread([&c] {
        GlScene scene(4, 4);
        Items items = makeItems(scene.context, 4, 4);
        auto fade = makeTransition<FadeAnimation>(scene.context);
        // Targets come first, then the half, then the step; the half tells animate() on which side
        // of the cut the time lies.
        fade->setTargets(items.first, items.second);
        fade->setTransitionTarget(c.half);
        AnimationTypeSet types;
        EXPECT_EQ(fade->animate(c.time, types), c.ran);
        EXPECT_EQ(fade->isAnimating(), c.ran);
        if (c.ran) {
            // The weight is looked at only when the step ran, so the NaN in the other rows is
            // never compared.
            EXPECT_NEAR(fade->getWeight(), c.weight, 1e-6);
            EXPECT_EQ(fade->getAnimationStatus(), c.status);
            // While the transition runs, the items are drawn by the transition pass and withheld
            // from the main pass; otherwise they would also appear unblended.
            EXPECT_TRUE(items.first->getRenderFilter(RENDER_FILTER_TRANSITION));
            EXPECT_FALSE(items.second->getRenderFilter(RENDER_FILTER_MAIN));
        } else {
            // A step outside the window clears the half and leaves the first item in the main
            // pass, so it is drawn as usual.
            EXPECT_EQ(fade->getTransitionTarget(), TRANSITION_TARGET_NONE);
            EXPECT_TRUE(items.first->getRenderFilter(RENDER_FILTER_MAIN));
        }
    });
}

// The window is open at its start and closed at its end: 4500 does not run, while 500 runs with
// weight 1 and status finished. Outgoing 4750 gives (4750 - 4500) / 1000 = 0.25, and incoming 0
// gives (0 + 500) / 1000 = 0.5, the same weight as outgoing 5000, so there is no jump at the cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransitionTiming,
    ::testing::Values(TimingCase{TRANSITION_TARGET_OUTGOING, 4500, false, NAN, ANIMATION_STATUS_RESET},
                      TimingCase{TRANSITION_TARGET_OUTGOING, 4750, true, 0.25f, ANIMATION_STATUS_RUNNING},
                      TimingCase{TRANSITION_TARGET_OUTGOING, 5000, true, 0.5f, ANIMATION_STATUS_RUNNING},
                      TimingCase{TRANSITION_TARGET_INCOMING, 0, true, 0.5f, ANIMATION_STATUS_RUNNING},
                      TimingCase{TRANSITION_TARGET_INCOMING, 500, true, 1.0f, ANIMATION_STATUS_FINISHED},
                      TimingCase{TRANSITION_TARGET_INCOMING, 501, false, NAN, ANIMATION_STATUS_RESET},
                      TimingCase{TRANSITION_TARGET_NONE, 4750, false, NAN, ANIMATION_STATUS_RESET}));

// A duration with a half and a time on that half's own item clock; the weight matters only when
// the step is expected to run.
struct LengthCase {
    const char* label;
    long duration;
    TransitionTarget half;
    long time;
    bool ran;
    float weight;
};

class TransitionLength : public ::testing::TestWithParam<LengthCase> {};

// Durations from Java: an odd one halves toward zero, zero and negative ones never run.
TEST_P(TransitionLength, GivesADefinedWeight) {
    const LengthCase c = GetParam();
    runOnGlThread([&c] {
        GlScene scene(4, 4);
        Items items = makeItems(scene.context, 4, 4);
        // Built by hand instead of through makeTransition, because the end key needs its time
        // clamped for negative durations.
        auto dissolve = std::make_shared<DissolveAnimation>(scene.context);
        dissolve->setDuration(c.duration);
        dissolve->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
        // Keeps the end key from lying before the start key when the duration is negative.
        dissolve->addKeyFrame(1.0f, std::max(c.duration, 0L), ZUUtils::INTERPOLATION_LINEAR);
        dissolve->setTargets(items.first, items.second);
        dissolve->setTransitionTarget(c.half);
        AnimationTypeSet types;
        EXPECT_EQ(dissolve->animate(c.time, types), c.ran);
        if (c.ran) {
            EXPECT_NEAR(dissolve->getWeight(), c.weight, 1e-6);
        }
        // Checked for the rows that do not run as well: a zero duration must not leave the result
        // of 0 / 0 in the weight.
        EXPECT_FALSE(std::isnan(dissolve->getWeight()));
    });
}

// Half of 1001 is taken as 500, so the outgoing half begins after 4500 and 4750 gives 250 / 1001.
// The incoming half ends at 500 with (500 + 500) / 1001, just under 1. The rounding loses the last
// millisecond instead of running one past the window.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransitionLength,
    ::testing::Values(LengthCase{"OddOutgoing", 1001, TRANSITION_TARGET_OUTGOING, 4750, true, 250 / 1001.0f},
                      LengthCase{"OddIncomingEnd", 1001, TRANSITION_TARGET_INCOMING, 500, true, 1000 / 1001.0f},
                      LengthCase{"OddIncomingPast", 1001, TRANSITION_TARGET_INCOMING, 501, false, 0.0f},
                      LengthCase{"Zero", 0, TRANSITION_TARGET_INCOMING, 0, false, 0.0f},
                      LengthCase{"Negative", -1000, TRANSITION_TARGET_INCOMING, 0, false, 0.0f}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TransitionAnimation, ASecondItemWithPaddingNeverRuns) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        Items items = makeItems(scene.context, 4, 4);
        // Padding on the second item alone is enough to stop both halves.
        items.second->setPadding(200);
        auto fade = makeTransition<FadeAnimation>(scene.context);
        fade->setTargets(items.first, items.second);
        // Both times lie well inside their halves and would run without the padding, so the
        // refusal cannot come from the window's limits.
        for (auto [half, time] : {std::pair{TRANSITION_TARGET_OUTGOING, 4750L}, std::pair{TRANSITION_TARGET_INCOMING, 250L}}) {
            fade->setTransitionTarget(half);
            AnimationTypeSet types;
            EXPECT_FALSE(fade->animate(time, types));
            EXPECT_FALSE(fade->isAnimating());
            // With no transition to draw them, both items must stay in the main pass or they would
            // vanish from the frame.
            EXPECT_TRUE(items.first->getRenderFilter(RENDER_FILTER_MAIN));
            EXPECT_TRUE(items.second->getRenderFilter(RENDER_FILTER_MAIN));
        }
    });
}

TEST(TransitionAnimation, RenderHandsTheItemsBackAndKeepsTheWeight) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        Items items = makeItems(scene.context, 4, 4);
        auto fade = makeTransition<FadeAnimation>(scene.context);
        fade->setTargets(items.first, items.second);
        fade->setTransitionTarget(TRANSITION_TARGET_OUTGOING);
        // Choosing a half already assigns the pools, before any step: the item that is not current
        // takes the secondary pool, so the two do not share one.
        EXPECT_EQ(items.second->getRenderTargetPoolType(), RENDER_TARGET_POOL_SECONDARY);
        EXPECT_EQ(items.first->getRenderTargetPoolType(), RENDER_TARGET_POOL_PRIMARY);
        AnimationTypeSet types;
        ASSERT_TRUE(fade->animate(4750, types));
        // The model refers back to its animation through a weak pointer, so it has to be locked
        // before use and does not keep the animation alive.
        EXPECT_EQ(fade->getTransitionModel()->getTransitionAnimation().lock(), fade);
        fade->render();
        // Clearing the half makes a step good for one render only; whoever drives the transition
        // has to set it again for the next frame.
        EXPECT_EQ(fade->getTransitionTarget(), TRANSITION_TARGET_NONE);
        // The weight survives the reset, so it can still be read after the items have been handed
        // back.
        EXPECT_NEAR(fade->getWeight(), 0.25f, 1e-6);
        // Both filters return to their resting state and neither item is visible at this point.
        for (const auto& item : {items.first, items.second}) {
            EXPECT_TRUE(item->getRenderFilter(RENDER_FILTER_MAIN));
            EXPECT_FALSE(item->getRenderFilter(RENDER_FILTER_TRANSITION));
            EXPECT_FALSE(item->isVisible());
        }
        // Until the layer sets the half again the transition does not run.
        EXPECT_FALSE(fade->animate(4800, types));
        fade->setTransitionTarget(TRANSITION_TARGET_INCOMING);
        // With the second item current, the pools swap and the first item is now the secondary
        // one.
        EXPECT_EQ(items.first->getRenderTargetPoolType(), RENDER_TARGET_POOL_SECONDARY);
    });
}

// Items can be removed while a transition is attached: nothing is touched and nothing runs.
TEST(TransitionAnimation, GoneItemsAreSkipped) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        Items items = makeItems(scene.context, 4, 4);
        auto wipe = makeTransition<WipeAnimation>(scene.context);
        wipe->setTargets(items.first, items.second);
        items.layer->detach(items.second);
        // The layer's reference went with the detach and this drops the test's own, so that
        // setting a half and stepping meet an item that no longer exists.
        items.second.reset();
        wipe->setTransitionTarget(TRANSITION_TARGET_OUTGOING);
        AnimationTypeSet types;
        EXPECT_FALSE(wipe->animate(4750, types));
        wipe->setTransitionTarget(TRANSITION_TARGET_INCOMING);
        // The surviving first item is not enough: neither half runs unless both items are there.
        EXPECT_FALSE(wipe->animate(250, types));
    });
}

// A 1080 × 1920 layer filling a 1080 × 1920 viewport: its edges are those of the full-screen plane, ±w of the
// camera's z = 0 plane in clip coordinates.
TEST(TransitionAnimation, SlideAndWipeTakeTheLayersEdges) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        // Only the computed edges are looked at, so the viewport can be far larger than the 4 × 4
        // surface.
        scene.context->setViewport(RectInt{0, 0, 1080, 1920});
        Items items = makeItems(scene.context, 1080, 1920);
        // About 0.866, the clip w of points on the z = 0 plane. An edge at ±w is at ±1 after the
        // divide, which is the viewport's border.
        const float w = std::sqrt(3.0f) / 2.0f;
        auto slide = makeTransition<SlideAnimation>(scene.context);
        auto wipe = makeTransition<WipeAnimation>(scene.context);
        slide->setParentModel(items.layer);
        wipe->setParentModel(items.layer);
        // Neither targets nor a step are needed for this: render() works the edges out from the
        // parent model alone and stores them in the material.
        slide->render();
        wipe->render();
        for (const TransitionBoundary& b :
             {std::static_pointer_cast<SlideMaterial>(slide->getTransitionModel()->getMaterial())->getSlideBoundary(),
              std::static_pointer_cast<WipeMaterial>(wipe->getTransitionModel()->getMaterial())->getWipeBoundary()}) {
            EXPECT_NEAR(b.top, w, 1e-5);
            EXPECT_NEAR(b.bottom, -w, 1e-5);
            EXPECT_NEAR(b.left, -w, 1e-5);
            EXPECT_NEAR(b.right, w, 1e-5);
        }
        // Moved right by a quarter of the width: both side edges move by half of w.
        items.layer->setPosition(270, 0, 0, TRANSFORM_SPACE_LOCAL);
        // The edges are refreshed by render(), so a layer that has moved needs another call before
        // the material shows it.
        slide->render();
        const TransitionBoundary moved =
            std::static_pointer_cast<SlideMaterial>(slide->getTransitionModel()->getMaterial())->getSlideBoundary();
        // The layer spans 2w in clip space, so 270 of 1080 pixels is a shift of 2w / 4 = w / 2:
        // left goes from -w to -w / 2 and right from w to 3w / 2.
        EXPECT_NEAR(moved.left, -w / 2, 1e-5);
        EXPECT_NEAR(moved.right, 3 * w / 2, 1e-5);
    });
}

TEST(TransitionAnimation, ASlideWithoutItsLayerIsNotDrawn) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        Items items = makeItems(scene.context, 4, 4);
        auto slide = makeTransition<SlideAnimation>(scene.context);
        slide->setTargets(items.first, items.second);
        slide->setParentModel(items.layer);
        // The slide was given the layer as parent and must cope when it is gone, because it takes
        // its edges from there.
        items.layer.reset();
        slide->setTransitionTarget(TRANSITION_TARGET_INCOMING);
        AnimationTypeSet types;
        // Stepping needs only the two items, which are still held, so it succeeds; the missing
        // layer comes into play when the model is drawn.
        ASSERT_TRUE(slide->animate(250, types));
        slide->getTransitionModel()->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        // The model's render also ends the animation instead of leaving it marked as running with
        // nothing to show.
        EXPECT_FALSE(slide->isAnimating());
        EXPECT_EQ(testsupport::readRgba8(4, 4), std::vector<uint8_t>(4 * 4 * 4, 0));
    });
}

using Rgba = std::array<int, 4>;

// The time here is on the shared timeline, unlike in the timing cases: 5250 means 250 ms into the
// second item.
struct FrameCase {
    const char* label;
    TransitionType type;
    long time;
    Rgba expected;       // columns 0 and 1 (all columns when `right` is not given)
    Rgba right = {-1};   // columns 2 and 3
};

// One frame as the layer and the scene renderer make it: each item updated at its own time, the transition of
// the current item's half stepped, the transition pass when an item carries its filter, then the main pass.
std::vector<uint8_t> drawFrame(GlScene& scene, Scene& s, Items& items, TransitionAnimation& transition, long time) {
    // Exactly 5000 still counts as the first item's end, so a frame at the cut uses the outgoing
    // half with weight 0.5.
    const bool second = time > kItemMs;
    const long itemTime = second ? time - kItemMs : time;
    items.first->update(time);
    // Before the cut this is negative, for example -250 at 4750: the second item has not started,
    // yet it is updated so that the transition can use it.
    items.second->update(time - kItemMs);
    AnimationTypeSet layerTypes;
    // Set for the frame before the step, since an earlier render would have cleared it. The step
    // has to precede the collecting and both passes, which go by the filters it changes.
    transition.setTransitionTarget(second ? TRANSITION_TARGET_INCOMING : TRANSITION_TARGET_OUTGOING);
    transition.animate(itemTime, layerTypes);
    auto& list = *s.getRenderModelList();
    list.clear();
    items.first->collectRenderModels(s.getRenderModelList());
    items.second->collectRenderModels(s.getRenderModelList());
    if (transition.isAnimating()) {
        // Slide and wipe need the layer's place, so the model is hung under the layer before it
        // joins the list. It is added only while animating; otherwise the items draw themselves.
        transition.getTransitionModel()->setParent(items.layer);
        list.push_back(transition.getTransitionModel());
    }
    bool transitionFrame = false;
    // One node carrying the transition filter is enough to call for the extra pass.
    for (const auto& node : list) transitionFrame = transitionFrame || node->getRenderFilter(RENDER_FILTER_TRANSITION);
    TransitionRenderPass transitionPass(scene.context);
    if (transitionFrame) transitionPass.render(&s, true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
    // The transition pass may leave a target of its own bound; the main pass and the read-back
    // both need the screen buffer. The transition pass has to come first because the main pass
    // draws the blend of what it rendered.
    scene.context->getScreenBuffer()->bind(nullptr);
    RenderPass main(scene.context);
    main.render(&s, true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
    return testsupport::readRgba8(4, 4);
}

class TransitionFrames : public ::testing::TestWithParam<FrameCase> {};

// A red image 5000 ms long, then a blue one, with a 1000 ms transition between them.
TEST_P(TransitionFrames, MatchTheTimeline) {
    const FrameCase c = GetParam();
    runOnGlThread([&c] {
        GlScene scene(4, 4);
        std::shared_ptr<Scene> owned = scene.context->getSceneManager()->create("main");
        Items items = makeItems(scene.context, 4, 4);
        // Single opaque texels fill the items with one flat colour, so a pixel's expected value
        // depends only on the weight and the column.
        const std::array<std::vector<uint8_t>, 2> colours = {std::vector<uint8_t>{255, 0, 0, 255},
                                                               std::vector<uint8_t>{0, 0, 255, 255}};
        for (int i = 0; i < 2; ++i) {
            auto material = TextureMaterial::create(scene.context, PRECISION_HIGH);
            material->setTexture(scenetest::makeTexture(1, 1, colours[i]));
            (i ? items.second : items.first)->setMaterial(material);
        }
        // Held through the base type, since drawFrame steps the three kinds in the same way.
        std::shared_ptr<TransitionAnimation> transition;
        if (c.type == TRANSITION_TYPE_FADE) {
            transition = makeTransition<FadeAnimation>(scene.context);
        } else if (c.type == TRANSITION_TYPE_WIPE) {
            transition = makeTransition<WipeAnimation>(scene.context);  // from the left edge
        } else {
            transition = makeTransition<DissolveAnimation>(scene.context);
        }
        transition->setTargets(items.first, items.second);
        transition->setParentModel(items.layer);
        const std::vector<uint8_t> pixels = drawFrame(scene, *owned, items, *transition, c.time);
        ASSERT_EQ(pixels.size(), 4u * 4u * 4u);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            // i / 4 is the pixel and its remainder by 4 the column: pixel 6 is in column 2 and
            // uses the right-hand colour if the row gives one. A negative first channel marks that
            // it does not.
            const Rgba& expected = (i / 4) % 4 >= 2 && c.right[0] >= 0 ? c.right : c.expected;
            // The tolerance of 1 absorbs rounding, as half of 255 is 127.5.
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(pixels[i + k], expected[k], 1) << "pixel " << i / 4 << " channel " << k;
        }
    });
}

// Fade passes through black at the cut: 4750 has weight 0.25 and red 255 * (1 - 2 * 0.25) = 127.5,
// and 5250 mirrors this for blue. Dissolve mixes the two directly, so weight 0.5 gives half of
// both. Fade at 4500 and dissolve at 6000 lie outside the window and show the plain item. Wipe at
// weight 0.5 has uncovered the left two of four columns.
INSTANTIATE_TEST_SUITE_P(Cases, TransitionFrames,
                         ::testing::Values(FrameCase{"Fade4500PureRed", TRANSITION_TYPE_FADE, 4500, {255, 0, 0, 255}},
                                           FrameCase{"Fade4750HalfRed", TRANSITION_TYPE_FADE, 4750, {128, 0, 0, 255}},
                                           FrameCase{"Fade5000Black", TRANSITION_TYPE_FADE, 5000, {0, 0, 0, 255}},
                                           FrameCase{"Fade5250HalfBlue", TRANSITION_TYPE_FADE, 5250, {0, 0, 128, 255}},
                                           FrameCase{"Fade5500PureBlue", TRANSITION_TYPE_FADE, 5500, {0, 0, 255, 255}},
                                           FrameCase{"Dissolve5000Mix", TRANSITION_TYPE_DISSOLVE, 5000, {128, 0, 128, 255}},
                                           FrameCase{"Dissolve6000PureBlue", TRANSITION_TYPE_DISSOLVE, 6000, {0, 0, 255, 255}},
                                           FrameCase{"Wipe5000HalfWay", TRANSITION_TYPE_WIPE, 5000, {0, 0, 255, 255}, {255, 0, 0, 255}}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace transition_animation_test
