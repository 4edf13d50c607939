// Animations through the controller with the real engines on a platform preview surface.
#include <platform/LogCapture.h>

#include <chrono>
#include <memory>
#include <string>

#include "SystemRig.h"
#include "editmodel/Animation.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace animation_system_test {
namespace {

using std::chrono::milliseconds;

class AnimationSystem : public EngineSystem {
protected:
    static constexpr int kItemId = 2;
    static constexpr int kAnimationId = 30;

    // An alpha animation of the colour item with key frames (time ms, percent).
    std::shared_ptr<ZUCore::AlphaAnimation> alpha(const std::vector<std::pair<int64_t, int>>& frames,
                                                  int64_t durationMs) {
        auto animation = std::make_shared<ZUCore::AlphaAnimation>();
        animation->setId(kAnimationId);
        animation->setFirstTarget(kItemId);
        animation->setFirstTargetType(ZUCore::ELEMENT_ITEM);
        animation->setStartTime(0);
        animation->setDuration(durationMs);
        auto keys = std::make_shared<ZUCore::KeyFrameList<int>>();
        for (const auto& [time, percent] : frames)
            keys->push_back(std::make_shared<ZUCore::KeyFrame<int>>(ZUCore::KeyFrame<int>{percent, time, 0, 0, 1, 1, 1}));
        animation->setKeyFrameList(keys);
        return animation;
    }
    void startWithColourItem() {
        startPreview(64, 64);
        addColor(kItemId, 1.0f, 1.0f, 1.0f, 1.0f, 3000, 64, 64);
        addMediaLayer({kItemId}, 64, 64);
    }
    // Seeks, shows and returns the last animation note the show's drawing sent.
    AnimationNote valueAt(int64_t ms) {
        const size_t before = listener->animationNotes().size();
        controller->seekTo(ms, 3);
        EXPECT_TRUE(showAndWait());
        EXPECT_TRUE(listener->waitForAnimationNotes(before + 1, milliseconds(10000))) << ms;
        const auto notes = listener->animationNotes();
        return notes.empty() ? AnimationNote{} : notes.back();
    }
};

// A user-interface animation runs on the graphics engine's own clock: its progress reaches the listener, and once
// it has ended every further tick reports the finished state of no element until the animation is cancelled.
TEST_F(AnimationSystem, UiAnimationReportsProgressThenTheFinishedTickUntilCancelled) {
    startWithColourItem();
    ASSERT_TRUE(showAndWait());
    // Long enough that a busy machine still ticks the engine's clock inside it.
    constexpr int64_t kDurationMs = 2000;
    post(alpha({{0, 0}, {kDurationMs, 100}}, kDurationMs));
    controller->attachAnimation(0, kAnimationId, ZUCore::ELEMENT_MANAGER, false);
    platform::ScopedLogCapture log;
    controller->animate();
    ASSERT_TRUE(listener->waitForAnimationNotes(1, milliseconds(10000)));
    controller->animate();  // ignored while the first runs
    EXPECT_TRUE(testsupport::waitUntil(
            [&] { return log.containsSubstring("ZuGraphics", "Animation is already executed"); }, milliseconds(5000)));
    ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const auto notes = listener->animationNotes();
                int finished = 0;
                for (const auto& n : notes) finished += n.status == 4 && n.id == -1;
                return finished >= 3;
            },
            milliseconds(30000)));
    controller->cancelAnimation();
    sync();
    const auto notes = listener->animationNotes();
    bool progress = false, ended = false;
    for (const auto& n : notes) {
        if (n.id == kAnimationId && n.value > 0.0f && n.value < 1.0f) progress = true;
        if (n.status == 4 && n.id == -1) {
            ended = true;
            EXPECT_EQ(n.type, 0);
            EXPECT_FLOAT_EQ(n.value, 1.0f);
        } else {
            EXPECT_FALSE(ended) << "a progress note after the end: status " << n.status << ", id " << n.id;
        }
    }
    EXPECT_TRUE(progress);
    // Cancelled: the ticks stop.
    const size_t after = listener->animationNotes().size();
    EXPECT_FALSE(listener->waitForAnimationNotes(after + 2, milliseconds(300)));
}

// Key frames at 0, 100, 300, 600 and 1000 ms looping over frames 1 to 3 twice more: the animation runs to 2 s
// and right after 1.1 s it has stepped back to frame 1's value for the last loop (at 1.1 s itself the segment
// that ends there still holds, at frame 3's value).
TEST_F(AnimationSystem, LoopedAlphaKeyFramesRestartAtTheLoopStart) {
    startWithColourItem();
    auto looped = alpha({{0, 10}, {100, 20}, {300, 40}, {600, 60}, {1000, 80}}, 2000);
    looped->setFromLoop(1);
    looped->setToLoop(3);
    looped->setRepeatCount(2);
    post(looped);
    controller->attachAnimation(kItemId, kAnimationId, ZUCore::ELEMENT_ITEM, false);
    ASSERT_TRUE(showAndWait());
    struct Expect {
        int64_t ms;
        float value;
    };
    // Unrolled times: 0, 100 | 100, 300, 600 | 600, 800, 1100 | 1100, 1300, 1600 | 1600, 2000.
    for (const Expect& e : {Expect{50, 0.15f}, Expect{450, 0.5f}, Expect{700, 0.3f}, Expect{1100, 0.6f},
                            Expect{1101, 0.201f}, Expect{1200, 0.3f}, Expect{1800, 0.7f}, Expect{2000, 0.8f}}) {
        const AnimationNote note = valueAt(e.ms);
        EXPECT_EQ(note.id, kAnimationId) << e.ms;
        EXPECT_NEAR(note.value, e.value, 1e-4) << "at " << e.ms << " ms";
    }
}

}  // namespace
}  // namespace animation_system_test
}  // namespace systemtest
