// The animation engine: when an animation runs and with which local time, the statuses and values its
// progress tasks carry, the key-frame search, and the manager's UI list with its finish task.
#include "AnimationTestSupport.h"
#include "SceneTestSupport.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/PropertyAnimation.h"

#include <gtest/gtest.h>

namespace engine_animation_test {

namespace {

using namespace ZUGraphics;
using animtest::Event;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// NaN is unequal even to itself, so the checks below must use std::isnan rather than compare with
// this constant.
constexpr float kNoValue = NAN;
constexpr int kNoTask = -1;

// A step is one call of animate with what it must return, send and leave behind. The status in the
// task and the status kept by the animation are listed separately because they can differ, as
// after a seek back.
struct Step {
    long time;
    bool ran;
    int taskStatus;  // kNoTask: nothing sent
    float value;     // NaN: the task has no value
    AnimationStatus finalStatus;
};

// Key frames are pairs of time and value, with times counted from the animation's start, not from
// zero on the timeline. The prior status is set before the first step, as if earlier frames had
// led to it.
struct EngineCase {
    const char* label;
    long start;
    long duration;
    std::vector<std::pair<long, float>> keyFrames;
    AnimationStatus priorStatus;
    std::vector<Step> steps;
};

class AnimationEngine : public ::testing::TestWithParam<EngineCase> {};

// The steps of a case run on one animation in order, so each starts from the status and opacity
// the previous one left. Reordering them changes what is expected.
TEST_P(AnimationEngine, RunsAndReportsAsTheTableSays) {
    const EngineCase c = GetParam();
    // The case is captured by reference, so runOnGlThread must not return before the lambda has
    // finished.
    runOnGlThread([&c] {
        GlScene scene(2, 2);
        auto engine = animtest::listenTo(scene.context);
        auto target = Model::create(scene.context, "item");
        // No row expects 0.25 as a value, so an opacity still at 0.25 shows that nothing was
        // written.
        target->setOpacity(0.25f);
        auto alpha = std::make_shared<AlphaAnimation>(scene.context);
        alpha->setId(7);
        alpha->setTarget(target);
        alpha->setStartTime(c.start);
        alpha->setDuration(c.duration);
        // addLinear takes the value before the time, the reverse of the pair's order.
        for (const auto& k : c.keyFrames) animtest::addLinear(*alpha, k.second, k.first);
        alpha->setAnimationStatus(c.priorStatus);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.time);
            const float before = target->getOpacity();
            engine->events.clear();
            // The set gathers the types that have run within one frame. Each step stands for a new
            // frame and therefore needs an empty set; a type left in it could hold back a seek
            // back.
            AnimationTypeSet types;
            EXPECT_EQ(alpha->animate(s.time, types), s.ran);
            EXPECT_EQ(types.count(ANIMATION_TYPE_ALPHA) != 0, s.ran);
            if (s.taskStatus == kNoTask) {
                EXPECT_TRUE(engine->events.empty());
            } else {
                // The size is asserted first, since reading events[0] from an empty list would be
                // undefined.
                ASSERT_EQ(engine->events.size(), 1u);
                const Event& e = engine->events[0];
                EXPECT_EQ(e.status, s.taskStatus);
                EXPECT_EQ(e.type, ANIMATION_TYPE_ALPHA);
                EXPECT_EQ(e.id, 7);
                if (std::isnan(s.value)) {
                    EXPECT_TRUE(std::isnan(e.value));
                } else {
                    EXPECT_NEAR(e.value, s.value, 1e-6);
                }
            }
            // A step without a value must leave the opacity as it was before the call, even when
            // the animation ran and sent a status.
            EXPECT_NEAR(target->getOpacity(), std::isnan(s.value) ? before : s.value, 1e-6);
            EXPECT_EQ(alpha->getAnimationStatus(), s.finalStatus);
        }
    });
}

// The ramp ends at 500, so an animation of 500 uses it fully, while one of 1000 outlasts its last
// key frame.
const std::vector<std::pair<long, float>> kRamp = {{0, 0.0f}, {500, 1.0f}};

// With start 1000 and duration 500, time 1200 is 200 into the ramp, so 200 / 500 gives 0.4. Time
// 1600 is past the end and yields the end value with FINISHED, after which 1700 sends nothing.
// Seeking to 900 from FINISHED applies the start value and sends RUNNING, yet leaves the status at
// RESET, so the same call again does nothing. In the row with equal times, 600 is 500 into the
// animation, halfway from 0.7 to 1.0, hence 0.85.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationEngine,
    ::testing::Values(
        EngineCase{"DurationZeroNeverRuns", 0, 0, kRamp, ANIMATION_STATUS_RESET,
                   {{100, false, kNoTask, kNoValue, ANIMATION_STATUS_RESET},
                    {0, false, kNoTask, kNoValue, ANIMATION_STATUS_RESET}}},
        EngineCase{"NegativeDurationNeverRuns", 0, -500, kRamp, ANIMATION_STATUS_RUNNING,
                   {{100, false, kNoTask, kNoValue, ANIMATION_STATUS_RUNNING}}},
        EngineCase{"OneKeyFrameSendsStatusesOnly", 0, 1000, {{0, 0.5f}}, ANIMATION_STATUS_RESET,
                   {{500, true, ANIMATION_STATUS_RUNNING, kNoValue, ANIMATION_STATUS_RUNNING},
                    {1000, true, ANIMATION_STATUS_FINISHED, kNoValue, ANIMATION_STATUS_FINISHED}}},
        EngineCase{"InnerKeyFrameEndsItsSegment", 0, 1000, {{0, 0.0f}, {500, 1.0f}, {1000, 0.0f}},
                   ANIMATION_STATUS_RESET,
                   {{500, true, ANIMATION_STATUS_RUNNING, 1.0f, ANIMATION_STATUS_RUNNING},
                    {750, true, ANIMATION_STATUS_RUNNING, 0.5f, ANIMATION_STATUS_RUNNING}}},
        EngineCase{"StartAheadThenRunThenFinish", 1000, 500, kRamp, ANIMATION_STATUS_RESET,
                   {{900, false, kNoTask, kNoValue, ANIMATION_STATUS_RESET},
                    {1200, true, ANIMATION_STATUS_RUNNING, 0.4f, ANIMATION_STATUS_RUNNING},
                    {1600, true, ANIMATION_STATUS_FINISHED, 1.0f, ANIMATION_STATUS_FINISHED},
                    {1700, false, kNoTask, kNoValue, ANIMATION_STATUS_FINISHED}}},
        EngineCase{"SeekBackAppliesTheStartValueOnce", 1000, 500, kRamp, ANIMATION_STATUS_FINISHED,
                   {{900, true, ANIMATION_STATUS_RUNNING, 0.0f, ANIMATION_STATUS_RESET},
                    {900, false, kNoTask, kNoValue, ANIMATION_STATUS_RESET}}},
        // Equal leading key-frame times: the jump has happened at their time, nothing is divided by zero.
        EngineCase{"EqualKeyFrameTimes", 100, 1000, {{0, 0.3f}, {0, 0.7f}, {1000, 1.0f}}, ANIMATION_STATUS_RUNNING,
                   {{50, true, ANIMATION_STATUS_RUNNING, 0.7f, ANIMATION_STATUS_RESET},
                    {600, true, ANIMATION_STATUS_RUNNING, 0.85f, ANIMATION_STATUS_RUNNING}}},
        // Past the last key frame: progress 0 between the first and the last value.
        EngineCase{"KeyFramesEndingEarly", 0, 1000, kRamp, ANIMATION_STATUS_RESET,
                   {{800, true, ANIMATION_STATUS_RUNNING, 0.0f, ANIMATION_STATUS_RUNNING}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AnimationEngineTarget, AMissingTargetSendsNothing) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto engine = animtest::listenTo(scene.context);
        auto alpha = std::make_shared<AlphaAnimation>(scene.context);
        alpha->setDuration(1000);
        animtest::addLinear(*alpha, 0.0f, 0);
        animtest::addLinear(*alpha, 1.0f, 1000);
        {
            // The model's owner ends with this block. The animation does not keep its target
            // alive, so by the time of animate there is nothing to write to and the call returns
            // false.
            auto target = Model::create(scene.context, "item");
            alpha->setTarget(target);
        }
        AnimationTypeSet types;
        EXPECT_FALSE(alpha->animate(500, types));
        EXPECT_TRUE(engine->events.empty());
    });
}

// Without its context an animation still applies its value; the task is dropped.
TEST(AnimationEngineTarget, AGoneContextDropsTheTask) {
    runOnGlThread([] {
        std::shared_ptr<AlphaAnimation> alpha;
        // The model is made without a context, so it does not depend on the scene that is
        // destroyed below.
        std::shared_ptr<Model> target = Model::create(std::weak_ptr<Context>(), "item");
        {
            // The scene ends with this block while the animation lives on, which leaves the
            // animation with an expired context.
            GlScene scene(2, 2);
            alpha = std::make_shared<AlphaAnimation>(scene.context);
        }
        alpha->setTarget(target);
        alpha->setDuration(1000);
        animtest::addLinear(*alpha, 0.0f, 0);
        animtest::addLinear(*alpha, 1.0f, 1000);
        AnimationTypeSet types;
        // The call still counts as a run, and 250 of 1000 puts the opacity at 0.25.
        EXPECT_TRUE(alpha->animate(250, types));
        EXPECT_NEAR(target->getOpacity(), 0.25f, 1e-6);
    });
}

// One row gives the attachment order, the opacity after the first update and the status B must
// have after the seek.
struct SeekOrderCase {
    bool aFirst;
    float opacityAt2500;
    AnimationStatus bStatusAfterSeek;
};

class AnimationSeekOrder : public ::testing::TestWithParam<SeekOrderCase> {};

// A (0-1000, 0 → 1) and B (2000-3000, 0.8 → 1) on one model: after B ran at 2500, a seek to 500.
TEST_P(AnimationSeekOrder, TheFirstOfATypeInAFrameWins) {
    const SeekOrderCase c = GetParam();
    runOnGlThread([&c] {
        GlScene scene(2, 2);
        auto engine = animtest::listenTo(scene.context);
        auto model = Model::create(scene.context, "item");
        model->setDuration(5000);
        auto make = [&](long start, float from) {
            auto a = std::make_shared<AlphaAnimation>(scene.context);
            a->setTarget(model);
            a->setStartTime(start);
            a->setDuration(1000);
            animtest::addLinear(*a, from, 0);
            animtest::addLinear(*a, 1.0f, 1000);
            return a;
        };
        auto a = make(0, 0.0f), b = make(2000, 0.8f);
        // The order of attachment is the order in which the model steps its animations, and that
        // is what this test varies.
        if (c.aFirst) {
            model->attachAnimation(a);
            model->attachAnimation(b);
        } else {
            model->attachAnimation(b);
            model->attachAnimation(a);
        }
        model->update(2500);
        // Both animations write at 2500 and the later one stays: 0.9 is B halfway from 0.8 to 1,
        // while 1.0 is A's end value written after B.
        EXPECT_NEAR(model->getOpacity(), c.opacityAt2500, 1e-6);
        model->update(500);
        // A's value is the one left on the model; B ran at its start value only when it came first.
        EXPECT_NEAR(model->getOpacity(), 0.5f, 1e-6);
        // With A first, the alpha type is already taken when B's turn comes, so B does not go back
        // and stays RUNNING. With B first, it returns to its start value and RESET before A writes
        // 0.5 over it.
        EXPECT_EQ(b->getAnimationStatus(), c.bStatusAfterSeek);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimationSeekOrder,
                         ::testing::Values(SeekOrderCase{true, 0.9f, ANIMATION_STATUS_RUNNING},
                                           SeekOrderCase{false, 1.0f, ANIMATION_STATUS_RESET}));

// The manager's finish task carries id -1 and type 0. That distinguishes it from the FINISHED task
// of a single animation, which has the animation's own id and type.
void expectFinishTask(const Event& e) {
    EXPECT_EQ(e.status, ANIMATION_STATUS_FINISHED);
    EXPECT_EQ(e.id, -1);
    EXPECT_EQ(e.type, 0);
    EXPECT_FLOAT_EQ(e.value, 1.0f);
}

// The task is sent on each call while the list is empty, not just when it becomes empty, so a
// receiver must cope with repeats.
TEST(AnimationManagerUI, AnEmptyListSendsTheFinishTaskOnEveryCall) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto engine = animtest::listenTo(scene.context);
        auto manager = scene.context->getAnimationManager();
        manager->animate(0);
        manager->animate(16);
        ASSERT_EQ(engine->events.size(), 2u);
        for (const Event& e : engine->events) expectFinishTask(e);
    });
}

// Alpha 0.2 → 1.0 over 1000 ms stepped by the UI loop: 0.6 at 500, the end at 1000 followed by the finish task
// in the same call, and the finished animation is gone from the list.
TEST(AnimationManagerUI, AFinishedAnimationLeavesInTheSameCall) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto engine = animtest::listenTo(scene.context);
        auto manager = scene.context->getAnimationManager();
        auto model = Model::create(scene.context, "item");
        auto alpha = std::make_shared<AlphaAnimation>(scene.context);
        alpha->setId(3);
        alpha->setTarget(model);
        alpha->setDuration(1000);
        animtest::addLinear(*alpha, 0.2f, 0);
        animtest::addLinear(*alpha, 1.0f, 1000);
        manager->attachUIAnimation(alpha);
        // Halfway through, 0.2 + 0.5 × 0.8 gives 0.6. The list still holds a running animation, so
        // no finish task follows.
        manager->animate(500);
        ASSERT_EQ(engine->events.size(), 1u);
        EXPECT_EQ(engine->events[0].status, ANIMATION_STATUS_RUNNING);
        EXPECT_NEAR(engine->events[0].value, 0.6f, 1e-6);
        manager->animate(1000);
        // The events are not cleared between calls, so the total is one from 500 plus two from
        // 1000. The animation's own FINISHED must come before the manager's task.
        ASSERT_EQ(engine->events.size(), 3u);
        EXPECT_EQ(engine->events[1].status, ANIMATION_STATUS_FINISHED);
        EXPECT_EQ(engine->events[1].id, 3);
        EXPECT_FLOAT_EQ(engine->events[1].value, 1.0f);
        expectFinishTask(engine->events[2]);
        // Just the finish task arrives here, which shows that the animation left the list during
        // the previous call.
        manager->animate(1016);
        ASSERT_EQ(engine->events.size(), 4u);
        expectFinishTask(engine->events[3]);
    });
}

TEST(AnimationManagerUI, ANeverRunningAnimationHoldsTheFinishTaskBack) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto engine = animtest::listenTo(scene.context);
        auto manager = scene.context->getAnimationManager();
        auto alpha = std::make_shared<AlphaAnimation>(scene.context);
        // The temporary model is destroyed at the end of this statement, as the animation does not
        // own its target.
        alpha->setTarget(Model::create(scene.context, "item"));  // gone at once
        alpha->setDuration(1000);
        manager->attachUIAnimation(alpha);
        manager->animate(500);
        // Time 1500 is past the duration, but without a target the animation cannot run and so
        // does not reach FINISHED. It stays in the list and holds the finish task back until it is
        // detached.
        manager->animate(1500);
        EXPECT_TRUE(engine->events.empty());
        manager->detachUIAnimation(alpha);
        manager->animate(1600);
        ASSERT_EQ(engine->events.size(), 1u);
        expectFinishTask(engine->events[0]);
    });
}

// A second animation with a used id is ignored, so the first stays registered until it is removed.
TEST(AnimationManagerRegistry, KeepsTheFirstOfAnIdAndLooksUpWithoutInserting) {
    // The registry needs neither a context nor the GL thread, so an expired context pointer is
    // enough here.
    AnimationManager manager{std::weak_ptr<Context>()};
    auto first = std::make_shared<AlphaAnimation>(std::weak_ptr<Context>());
    auto second = std::make_shared<AlphaAnimation>(std::weak_ptr<Context>());
    first->setId(5);
    second->setId(5);
    manager.add(first);
    manager.add(second);
    EXPECT_EQ(manager.get(5), first);
    EXPECT_EQ(manager.get(6), nullptr);
    // Removing 6 right after looking it up must fail; a lookup that inserted an empty entry would
    // make it succeed.
    EXPECT_FALSE(manager.remove(6));
    EXPECT_TRUE(manager.remove(5));
    EXPECT_EQ(manager.get(5), nullptr);
}

}  // namespace

}  // namespace engine_animation_test
