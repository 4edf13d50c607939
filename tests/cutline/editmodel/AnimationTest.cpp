/*
 * Checks the animation classes of the edit model: the state they start in, what update() copies
 * from another animation, and who owns the key frames. Most update tests fill a source, update a
 * target from it, then compare the fields, the list object and the single key frames, and often
 * change the source afterwards to see what is still shared. The rule behind them is that a target
 * keeps its own list object and gets new key frame objects, while values held by shared pointer
 * stay common to both sides. The helpers that fill and check the common fields use the same
 * literals and must change together.
 */
#include <functional>

#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "editmodel/Animation.h"
#include "editmodel/TransitionAnimation.h"

namespace editmodel_animation_test {

using namespace ZUCore;

namespace {

// Hides the concrete class behind two functions, so that one parameterized test can cover all the
// kinds although the key frame count is read through the concrete type.
struct AnimationKindCase {
    std::function<std::shared_ptr<Animation>()> make;
    AnimationType type;
    std::function<int(const Animation&)> keyFrameCount;
};

// Binds one class to both functions. The static_cast is unchecked, so keyFrameCount may only be
// given an animation that came from make of the same case.
template <typename K>
AnimationKindCase kind(AnimationType type) {
    return AnimationKindCase{[] { return std::make_shared<K>(); }, type,
                             [](const Animation& a) { return static_cast<const K&>(a).getKeyFrameCount(); }};
}

class AnimationDefaults : public ::testing::TestWithParam<AnimationKindCase> {};

// A target of -1 means that none is set, since 0 is an ordinary value for an id. The list must be
// usable from the start, so the count is 0 without any setter having been called.
TEST_P(AnimationDefaults, StartUntargetedWithAnEmptyList) {
    std::shared_ptr<Animation> animation = GetParam().make();
    EXPECT_EQ(animation->getElementType(), ELEMENT_ANIMATION);
    EXPECT_EQ(animation->getAnimationType(), GetParam().type);
    EXPECT_EQ(animation->getId(), 0);
    EXPECT_EQ(animation->getFirstTarget(), -1);
    EXPECT_EQ(animation->getFirstTargetType(), ELEMENT_ITEM);
    EXPECT_EQ(animation->getAnimationStatus(), 0);
    EXPECT_EQ(animation->getStartTimeMS(), 0);
    EXPECT_EQ(animation->getDurationMS(), 0);
    EXPECT_EQ(animation->getFromLoop(), 0);
    EXPECT_EQ(animation->getToLoop(), 0);
    EXPECT_EQ(animation->getRepeatCount(), 0);
    EXPECT_EQ(GetParam().keyFrameCount(*animation), 0);
}

// The last four classes report the same animation type as TransitionAnimation; they are told apart
// by getTransitionType(), which is tested further down.
INSTANTIATE_TEST_SUITE_P(Kinds, AnimationDefaults,
                         ::testing::Values(kind<TransformAnimation>(ANIMATION_TRANSFORM),
                                           kind<FilterAnimation>(ANIMATION_FILTER), kind<ToneAnimation>(ANIMATION_TONE),
                                           kind<TransitionAnimation>(ANIMATION_TRANSITION),
                                           kind<AlphaAnimation>(ANIMATION_ALPHA), kind<ClipAnimation>(ANIMATION_CLIP),
                                           kind<WaveAnimation>(ANIMATION_WAVE), kind<ScaleAnimation>(ANIMATION_SCALE),
                                           kind<RotateAnimation>(ANIMATION_ROTATE),
                                           kind<TranslateAnimation>(ANIMATION_TRANSLATE),
                                           kind<FadeAnimation>(ANIMATION_TRANSITION),
                                           kind<DissolveAnimation>(ANIMATION_TRANSITION),
                                           kind<SlideAnimation>(ANIMATION_TRANSITION),
                                           kind<WipeAnimation>(ANIMATION_TRANSITION)));

TEST(Animation, CreationLogs) {
    platform::ScopedLogCapture log;
    AlphaAnimation alpha;
    ClipAnimation clip;
    WaveAnimation wave;
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] AlphaAnimation::AlphaAnimation created."));
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] ClipAnimation::ClipAnimation created."));
    EXPECT_TRUE(log.contains("WaveAnimation", "[ZUCore] WaveAnimation created."));
    // Needed so that the empty check below covers only the three classes that create without
    // logging, not the lines from the three above.
    log.clear();
    ScaleAnimation scale;
    FadeAnimation fade;
    WipeAnimation wipe;
    EXPECT_TRUE(log.lines().empty());
}

// The curve points and the interpolation type all differ from those of a new KeyFrame (0, 0, 1, 1
// and 0), so a member that a copy leaves out shows up as its default.
template <typename T>
std::shared_ptr<KeyFrame<T>> frame(T value, int64_t time) {
    auto keyFrame = std::make_shared<KeyFrame<T>>();
    keyFrame->value = value;
    keyFrame->time = time;
    keyFrame->x1 = 0.1f;
    keyFrame->y1 = 0.2f;
    keyFrame->x2 = 0.3f;
    keyFrame->y2 = 0.4f;
    keyFrame->interpolationType = 2;
    return keyFrame;
}

// The numbers and the target type differ from the defaults checked above, so a field that update()
// fails to copy can't pass by chance. Each value here has its counterpart in
// expectAnimationFields.
void fillAnimation(Animation& animation) {
    animation.setId(15);
    animation.setName("move");
    animation.setFirstTarget(3);
    animation.setFirstTargetType(ELEMENT_LAYER);
    animation.setAnimationStatus(static_cast<AnimationStatus>(2));
    animation.setStartTime(100);
    animation.setDuration(900);
    animation.setFromLoop(1);
    animation.setToLoop(2);
    animation.setRepeatCount(3);
}

void expectAnimationFields(const Animation& animation) {
    EXPECT_EQ(animation.getId(), 15);
    EXPECT_EQ(animation.getName(), "move");
    EXPECT_EQ(animation.getFirstTarget(), 3);
    EXPECT_EQ(animation.getFirstTargetType(), ELEMENT_LAYER);
    EXPECT_EQ(animation.getAnimationStatus(), 2);
    EXPECT_EQ(animation.getStartTimeMS(), 100);
    EXPECT_EQ(animation.getDurationMS(), 900);
    EXPECT_EQ(animation.getFromLoop(), 1);
    EXPECT_EQ(animation.getToLoop(), 2);
    EXPECT_EQ(animation.getRepeatCount(), 3);
}

// Three key frames into a target holding five: exactly the source's three, in order, in the target's own list.
TEST(AnimationUpdate, RebuildsKeyFramesInTheOwnList) {
    auto source = std::make_shared<AlphaAnimation>();
    fillAnimation(*source);
    for (int i = 0; i < 3; ++i) {
        source->getKeyFrameList()->push_back(frame(10 * i, 100 * i));
    }
    AlphaAnimation target;
    // Five old frames against three new ones catches both wrong results: appending would leave
    // eight, and overwriting in place without shrinking would leave five.
    for (int i = 0; i < 5; ++i) {
        target.getKeyFrameList()->push_back(frame(-1, 0));
    }
    // Taken before the update, to prove afterwards that the list object itself was kept. Code that
    // holds this pointer sees the new key frames without asking again.
    const auto targetList = target.getKeyFrameList();
    target.update(source);
    expectAnimationFields(target);
    EXPECT_EQ(target.getKeyFrameList(), targetList);
    ASSERT_EQ(target.getKeyFrameCount(), 3);
    EXPECT_EQ(source->getKeyFrameCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const KeyFrame<int>& copied = *(*targetList)[i];
        // The key frame objects must differ even though their contents match; a shared one would
        // let an edit of the source reach the target.
        EXPECT_NE((*targetList)[i], (*source->getKeyFrameList())[i]);
        EXPECT_EQ(copied.value, 10 * i);
        EXPECT_EQ(copied.time, 100 * i);
        EXPECT_FLOAT_EQ(copied.x1, 0.1f);
        EXPECT_FLOAT_EQ(copied.y1, 0.2f);
        EXPECT_FLOAT_EQ(copied.x2, 0.3f);
        EXPECT_FLOAT_EQ(copied.y2, 0.4f);
        EXPECT_EQ(copied.interpolationType, 2);
    }
    // Plain values are independent copies.
    (*source->getKeyFrameList())[0]->value = 99;
    EXPECT_EQ((*targetList)[0]->value, 0);
}

// Values held by shared pointer are shared by the old and the new key frame.
TEST(AnimationUpdate, SharesPointerValues) {
    auto source = std::make_shared<ScaleAnimation>();
    // Only the key frame is new after an update; its value is a copy of the shared pointer.
    // Changing x through the source is therefore visible in the target.
    source->getKeyFrameList()->push_back(frame(std::make_shared<ZUMath::Vector3>(1.0f, 1.0f, 1.0f), 0));
    ScaleAnimation target;
    target.update(source);
    ASSERT_EQ(target.getKeyFrameCount(), 1);
    (*source->getKeyFrameList())[0]->value->x = 5.0f;
    EXPECT_FLOAT_EQ((*target.getKeyFrameList())[0]->value->x, 5.0f);

    auto filterSource = std::make_shared<FilterAnimation>();
    auto info = std::make_shared<FilterInfo>(4, 50.0f, nullptr);
    filterSource->getKeyFrameList()->push_back(frame(info, 0));
    FilterAnimation filterTarget;
    filterTarget.update(filterSource);
    EXPECT_EQ((*filterTarget.getKeyFrameList())[0]->value, info);

    auto matrixSource = std::make_shared<TransformAnimation>();
    // The array deleter is required: a shared_ptr<float> would otherwise release the array with
    // plain delete. The trailing brackets set the 16 floats to zero.
    std::shared_ptr<float> matrix(new float[16](), std::default_delete<float[]>());
    matrixSource->getKeyFrameList()->push_back(frame(matrix, 0));
    TransformAnimation matrixTarget;
    matrixTarget.update(matrixSource);
    EXPECT_EQ((*matrixTarget.getKeyFrameList())[0]->value, matrix);

    auto waveSource = std::make_shared<WaveAnimation>();
    auto wave = std::make_shared<WaveInfo>(1, 2, 3.0f, 4.0f);
    waveSource->getKeyFrameList()->push_back(frame(wave, 0));
    // The wave type belongs to the animation and not to a key frame, so copying the list alone
    // would miss it.
    waveSource->setWaveType(static_cast<WaveType>(3));
    WaveAnimation waveTarget;
    waveTarget.update(waveSource);
    EXPECT_EQ((*waveTarget.getKeyFrameList())[0]->value, wave);
    EXPECT_EQ(waveTarget.getWaveType(), 3);
}

TEST(AnimationUpdate, CopiesToneValuesAndClipType) {
    auto source = std::make_shared<ToneAnimation>();
    // ToneInfo is stored by value, unlike the pointer values above, so setting the source's tone
    // to 0 later leaves the target at 0.75.
    ToneInfo tone;
    tone.setTone(3, 0.75f);
    source->getKeyFrameList()->push_back(frame(tone, 10));
    ToneAnimation target;
    target.update(source);
    (*source->getKeyFrameList())[0]->value.setTone(3, 0.0f);
    EXPECT_FLOAT_EQ((*target.getKeyFrameList())[0]->value.getTone(3), 0.75f);

    auto clip = std::make_shared<ClipAnimation>();
    clip->setClipType(static_cast<ClipType>(2));
    ClipAnimation clipTarget;
    clipTarget.update(clip);
    EXPECT_EQ(clipTarget.getClipType(), 2);
}

// Update from itself, or from an animation that shares the target's list object, keeps the key frames.
TEST(AnimationUpdate, SelfAndSharedListKeepTheKeyFrames) {
    // Here source and target list are one object. Clearing the target's list before reading the
    // source would empty both, so two frames must still be there after each update.
    auto animation = std::make_shared<RotateAnimation>();
    animation->getKeyFrameList()->push_back(frame(std::make_shared<ZUMath::Vector3>(), 0));
    animation->getKeyFrameList()->push_back(frame(std::make_shared<ZUMath::Vector3>(), 10));
    animation->update(animation);
    EXPECT_EQ(animation->getKeyFrameCount(), 2);

    auto other = std::make_shared<RotateAnimation>();
    other->setKeyFrameList(animation->getKeyFrameList());
    // Shows that a shared list only spares the key frames; the other fields are still copied, so
    // the duration becomes 40.
    other->setDuration(40);
    animation->update(other);
    EXPECT_EQ(animation->getKeyFrameCount(), 2);
    EXPECT_EQ(other->getKeyFrameCount(), 2);
    EXPECT_EQ(animation->getDurationMS(), 40);
}

TEST(AnimationUpdate, SourceOfAnotherClassIsRefused) {
    // Both classes keep the same kind of key frame value, a shared Vector3, so the lists would
    // fit. The class still decides, and it is checked before anything is copied: the duration
    // stays 5 instead of turning into 77.
    auto rotate = std::make_shared<RotateAnimation>();
    rotate->setDuration(77);
    rotate->getKeyFrameList()->push_back(frame(std::make_shared<ZUMath::Vector3>(), 0));
    ScaleAnimation scale;
    scale.setDuration(5);
    platform::ScopedLogCapture log;
    scale.update(rotate);
    EXPECT_EQ(scale.getDurationMS(), 5);
    EXPECT_EQ(scale.getKeyFrameCount(), 0);
    EXPECT_TRUE(log.containsSubstring("ZuCore", "ScaleAnimation::update source element"));
}

TEST(AnimationKeyFrames, SetSharesGetHandsOutAndClearEmptiesInPlace) {
    // The setter stores the caller's list itself, so a frame pushed afterwards counts at once.
    // Clearing empties that same object, which every other holder notices.
    TranslateAnimation animation;
    auto list = std::make_shared<KeyFrameList<std::shared_ptr<ZUMath::Vector3>>>();
    animation.setKeyFrameList(list);
    list->push_back(frame(std::make_shared<ZUMath::Vector3>(), 0));
    EXPECT_EQ(animation.getKeyFrameCount(), 1);
    const auto held = animation.getKeyFrameList();
    EXPECT_EQ(held, list);
    animation.clearKeyFrameList();
    EXPECT_EQ(animation.getKeyFrameList(), held);
    EXPECT_TRUE(held->empty());
    // Null is not stored: an empty list takes its place, so callers can use getKeyFrameList()
    // without a null check.
    animation.setKeyFrameList(nullptr);
    ASSERT_NE(animation.getKeyFrameList(), nullptr);
    EXPECT_EQ(animation.getKeyFrameCount(), 0);
}

TEST(KeyFrame, NewRecordIsTheStraightLine) {
    // With control points (0, 0) and (1, 1) a cubic Bezier curve is the line y = x, so a new key
    // frame adds no easing. The value is zeroed as well, not left uninitialized.
    KeyFrame<float> keyFrame;
    EXPECT_FLOAT_EQ(keyFrame.value, 0.0f);
    EXPECT_EQ(keyFrame.time, 0);
    EXPECT_FLOAT_EQ(keyFrame.x1, 0.0f);
    EXPECT_FLOAT_EQ(keyFrame.y1, 0.0f);
    EXPECT_FLOAT_EQ(keyFrame.x2, 1.0f);
    EXPECT_FLOAT_EQ(keyFrame.y2, 1.0f);
    EXPECT_EQ(keyFrame.interpolationType, 0);
}

TEST(Transition, KindsAndTargets) {
    FadeAnimation fade;
    EXPECT_EQ(fade.getAnimationType(), ANIMATION_TRANSITION);
    EXPECT_EQ(fade.getTransitionType(), TRANSITION_FADE);
    EXPECT_EQ(fade.getSecondTarget(), -1);
    EXPECT_EQ(fade.getFirstTarget(), -1);
    EXPECT_EQ(DissolveAnimation().getTransitionType(), TRANSITION_DISSOLVE);
    EXPECT_EQ(SlideAnimation().getTransitionType(), TRANSITION_SLIDE);
    EXPECT_EQ(SlideAnimation().getSlideType(), 0);
    WipeAnimation wipe;
    EXPECT_EQ(wipe.getTransitionType(), TRANSITION_WIPE);
    EXPECT_EQ(wipe.getWipeType(), 0);
    EXPECT_EQ(TransitionAnimation().getTransitionType(), TRANSITION_NONE);

    // Sets both target ids in one call and leaves the target type alone, which is why ELEMENT_ITEM
    // is expected again below.
    fade.setTargets(7, 9);
    EXPECT_EQ(fade.getFirstTarget(), 7);
    EXPECT_EQ(fade.getSecondTarget(), 9);
    EXPECT_EQ(fade.getFirstTargetType(), ELEMENT_ITEM);
}

TEST(Transition, SlideUpdateCopiesEverythingWithIndependentProgress) {
    auto source = std::make_shared<SlideAnimation>();
    fillAnimation(*source);
    // The first target has to be 3 again, as expectAnimationFields checks for the value that
    // fillAnimation set.
    source->setTargets(3, 9);
    source->setSlideType(static_cast<SlideType>(2));
    source->getKeyFrameList()->push_back(frame(0.0f, 0));
    source->getKeyFrameList()->push_back(frame(1.0f, 500));
    SlideAnimation target;
    target.update(source);
    expectAnimationFields(target);
    EXPECT_EQ(target.getSecondTarget(), 9);
    EXPECT_EQ(target.getSlideType(), 2);
    EXPECT_EQ(target.getTransitionType(), TRANSITION_SLIDE);
    ASSERT_EQ(target.getKeyFrameCount(), 2);
    (*source->getKeyFrameList())[1]->value = 0.5f;
    // The progress is a plain float, so the source's change to 0.5 does not reach the copy.
    EXPECT_FLOAT_EQ((*target.getKeyFrameList())[1]->value, 1.0f);
    EXPECT_EQ((*target.getKeyFrameList())[1]->time, 500);

    // A wipe takes only a wipe; a fade takes any transition class.
    WipeAnimation wipe;
    // The source is a slide, so nothing is taken over and the second target keeps its initial -1.
    wipe.update(source);
    EXPECT_EQ(wipe.getSecondTarget(), -1);
    auto wipeSource = std::make_shared<WipeAnimation>();
    wipeSource->setWipeType(static_cast<WipeType>(1));
    wipeSource->setSecondTarget(4);
    wipe.update(wipeSource);
    EXPECT_EQ(wipe.getWipeType(), 1);
    EXPECT_EQ(wipe.getSecondTarget(), 4);
    FadeAnimation fade;
    fade.update(source);
    EXPECT_EQ(fade.getSecondTarget(), 9);
    // The transition type is copied along with the rest, so this FadeAnimation now reports a
    // slide. The type of an updated transition therefore does not prove its C++ class and is no
    // basis for a cast.
    EXPECT_EQ(fade.getTransitionType(), TRANSITION_SLIDE);
}

}  // namespace

}  // namespace editmodel_animation_test
