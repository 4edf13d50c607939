// Property animations: what each writes into its target (or the shared effect material) and into its progress
// task at a progress, the tone switch, filters held over their segment, the clip material shared by two
// animations in one frame, and a clip reveal drawn through the target's off-screen twin.
#include "AnimationTestSupport.h"
#include "SceneTestSupport.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/FilterInfo.h"
#include "ZUGraphics/contents/FilterOption.h"
#include "ZUGraphics/contents/WaveInfo.h"
#include "editmodel/FilterInfo.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/PropertyAnimation.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/materials/WaveMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <functional>
#include <gtest/gtest.h>

namespace property_animation_test {

namespace {

using namespace ZUGraphics;
using animtest::Event;
using scenetest::GlScene;
using testsupport::runOnGlThread;
using ZUMath::Vector3;

// Ramps put their last key frame here and the animations use it as their duration, so time =
// progress · 1000.
constexpr long kDurationMs = 1000;

// One table row. std::function hides the concrete animation type, so that animations with
// different value types can share one test body.
struct PropertyCase {
    const char* label;
    // Makes the animation with key frames at 0 and kDurationMs.
    std::function<std::shared_ptr<Animation>(const std::shared_ptr<Context>&)> make;
    float progress;
    // Runs after the single step, with the context for shared materials, the target, and the one
    // event that was sent.
    std::function<void(Context&, Model&, const Event&)> check;
};

// Only A is named by callers; T is deduced from both ends, which must therefore have exactly the
// same type. Target and duration are left for the caller to set.
template <typename A, typename T>
std::shared_ptr<A> ramp(const std::shared_ptr<Context>& context, const T& from, const T& to) {
    auto a = std::make_shared<A>(context);
    animtest::addLinear<T>(*a, from, 0);
    animtest::addLinear<T>(*a, to, kDurationMs);
    return a;
}

// The cast is unchecked: use it only for events whose payload is a matrix, and after testing the
// payload for null. The reference is valid as long as the event holds the payload.
const ZUMath::Matrix& sharedMatrix(const Event& e) { return *std::static_pointer_cast<ZUMath::Matrix>(e.shared); }

// Requests the material by name from the context's manager, so a test reads the same instance the
// animations write to. The cast relies on that name giving a ClipMaterial.
ClipMaterial& clipMaterial(Context& context) {
    return static_cast<ClipMaterial&>(*context.getMaterialManager()->request("ClipMaterial"));
}

class PropertyAnimationValue : public ::testing::TestWithParam<PropertyCase> {};

// Steps one animation directly, without attaching it to the model, then checks both the target and
// the event. A failed ASSERT leaves only the lambda, not the test function around it.
TEST_P(PropertyAnimationValue, WritesTheTargetAndTheTask) {
    const PropertyCase& c = GetParam();
    runOnGlThread([&c] {
        GlScene scene(2, 2);
        // Listening has to begin before the step, otherwise its event would be missed.
        auto engine = animtest::listenTo(scene.context);
        auto target = Shape::create(scene.context, "item", SHAPE_TYPE_PLANE, 2, 2);
        std::shared_ptr<Animation> animation = c.make(scene.context);
        animation->setTarget(target);
        animation->setDuration(kDurationMs);
        AnimationTypeSet types;
        // Progress 0.25 becomes 250 ms; the cast cuts off any fraction.
        ASSERT_TRUE(animation->animate(static_cast<long>(c.progress * kDurationMs), types));
        // One step sends exactly one event. Asserted because the next lines index into the list.
        ASSERT_EQ(engine->events.size(), 1u);
        EXPECT_EQ(engine->events[0].type, animation->getAnimationType());
        c.check(*scene.context, *target, engine->events[0]);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyAnimationValue,
    ::testing::Values(
        PropertyCase{"Alpha", [](const auto& c) { return ramp<AlphaAnimation>(c, 0.2f, 1.0f); }, 0.5f,
                     [](Context&, Model& m, const Event& e) {
                         // Halfway from 0.2 to 1.0 is 0.2 + 0.5 · 0.8 = 0.6, and the event carries
                         // the same number as the model.
                         EXPECT_NEAR(m.getOpacity(), 0.6f, 1e-6);
                         EXPECT_NEAR(e.value, 0.6f, 1e-6);
                     }},
        PropertyCase{"RotateAboutZ", [](const auto& c) { return ramp<RotateAnimation>(c, Vector3(0, 0, 0), Vector3(0, 0, 90)); },
                     0.5f,
                     [](Context&, Model&, const Event& e) {
                         ASSERT_NE(e.shared, nullptr);
                         const ZUMath::Matrix& m = sharedMatrix(e);
                         // Pairs of element index and expected value for a 45° turn, halfway to
                         // 90°. Elements 0 and 1 are where the x axis goes, 4 and 5 where the y
                         // axis goes, so the negative sign at 4 fixes the direction. The index is
                         // stored as a float and cast back below.
                         const float expected[][2] = {{0, 0.7071f}, {1, 0.7071f}, {4, -0.7071f}, {5, 0.7071f}, {10, 1}, {15, 1}};
                         for (const auto& x : expected) EXPECT_NEAR(m[int(x[0])], x[1], 1e-4) << "element " << x[0];
                     }},
        PropertyCase{"Translate", [](const auto& c) { return ramp<TranslateAnimation>(c, Vector3(0, 0, 0), Vector3(10, -20, 0)); },
                     0.5f,
                     [](Context&, Model& m, const Event& e) {
                         ASSERT_NE(e.shared, nullptr);
                         // The event has to carry the very transform the target ended up with, not
                         // just the interpolated vector.
                         EXPECT_EQ(sharedMatrix(e), m.getLocalMatrix());
                         EXPECT_NEAR(sharedMatrix(e)[12], 5.0f, 1e-5);
                         EXPECT_NEAR(sharedMatrix(e)[13], -10.0f, 1e-5);
                     }},
        PropertyCase{"Scale", [](const auto& c) { return ramp<ScaleAnimation>(c, Vector3(1, 1, 1), Vector3(3, 2, 1)); }, 0.5f,
                     [](Context&, Model& m, const Event& e) {
                         ASSERT_NE(e.shared, nullptr);
                         EXPECT_EQ(sharedMatrix(e), m.getLocalMatrix());
                         // Halfway gives (1 + 3) / 2 = 2 on x and (1 + 2) / 2 = 1.5 on y, which
                         // sit on the diagonal as there is no rotation.
                         EXPECT_NEAR(sharedMatrix(e)[0], 2.0f, 1e-5);
                         EXPECT_NEAR(sharedMatrix(e)[5], 1.5f, 1e-5);
                     }},
        PropertyCase{"Transform",
                     [](const auto& c) {
                         ZUMath::Matrix moved;
                         moved[12] = 8.0f;
                         return ramp<TransformAnimation>(c, ZUMath::Matrix::IDENTITY, moved);
                     },
                     0.25f,
                     [](Context&, Model& m, const Event& e) {
                         ASSERT_NE(e.shared, nullptr);
                         // A quarter of the way from 0 to 8.
                         EXPECT_NEAR(m.getLocalMatrix()[12], 2.0f, 1e-5);
                         EXPECT_NEAR(sharedMatrix(e)[12], 2.0f, 1e-5);
                     }},
        // Below 0.01 the clip value is flushed to 0; clip tasks carry no value.
        PropertyCase{"ClipFlushedNearZero", [](const auto& c) { return ramp<ClipAnimation>(c, 0.0f, 1.0f); }, 0.01f,
                     [](Context& c, Model&, const Event& e) {
                         // At 10 ms the ramp gives 0.01, which halving alone would turn into
                         // 0.005, so an exact 0 proves the flush.
                         EXPECT_FLOAT_EQ(clipMaterial(c).getInterpolatedClip(), 0.0f);
                         // NaN marks an event without a number. It never equals itself, so isnan
                         // is needed in place of a comparison.
                         EXPECT_TRUE(std::isnan(e.value));
                         EXPECT_EQ(e.shared, nullptr);
                     }},
        PropertyCase{"ClipHalvedAtTheEnd", [](const auto& c) { return ramp<ClipAnimation>(c, 0.0f, 1.0f); }, 1.0f,
                     [](Context& c, Model& m, const Event&) {
                         // The material receives half the key value, since the clip takes its
                         // share from both sides: key value 1 gives 0.5.
                         EXPECT_FLOAT_EQ(clipMaterial(c).getInterpolatedClip(), 0.5f);
                         // The target draws through its twin, which wears the shared material.
                         auto& shape = static_cast<Shape&>(m);
                         ASSERT_NE(shape.getAnimationShape(), nullptr);
                         // Compares addresses, so an equal but separate material would fail.
                         EXPECT_EQ(shape.getAnimationShape()->getMaterial().get(), &clipMaterial(c));
                         EXPECT_TRUE(shape.isUsingFBORender());
                     }},
        PropertyCase{"Wave",
                     [](const auto& c) {
                         return ramp<WaveAnimation>(c, std::make_shared<WaveInfo>(10, 2, 0.0f, 0),
                                                    std::make_shared<WaveInfo>(20, 4, 0.002f, 90));
                     },
                     0.5f,
                     [](Context& c, Model& m, const Event& e) {
                         EXPECT_EQ(e.shared, nullptr);
                         // The cast holds because the test body creates every target with
                         // Shape::create. Only the choice of material is checked here, not the
                         // interpolated wave values.
                         auto& shape = static_cast<Shape&>(m);
                         ASSERT_NE(shape.getAnimationShape(), nullptr);
                         EXPECT_EQ(shape.getAnimationShape()->getMaterial(),
                                   c.getMaterialManager()->request("WaveMaterial"));
                     }}),
    [](const auto& info) { return std::string(info.param.label); });

// Two clip animations stepped in one frame share the material: the one stepped last sets what is drawn.
TEST(ClipAnimationShared, TheLastSteppedInAFrameWins) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto first = Shape::create(scene.context, "a", SHAPE_TYPE_PLANE, 2, 2);
        auto second = Shape::create(scene.context, "b", SHAPE_TYPE_PLANE, 2, 2);
        auto wide = ramp<ClipAnimation>(scene.context, 1.0f, 1.0f);
        // Equal values at both ends keep the clip constant, so the time of the step does not
        // affect the result.
        auto narrow = ramp<ClipAnimation>(scene.context, 0.4f, 0.4f);
        narrow->setClipType(CLIP_TYPE_BOX);
        for (auto [animation, target] : {std::pair{wide, first}, std::pair{narrow, second}}) {
            animation->setTarget(target);
            animation->setDuration(kDurationMs);
            // The step goes through the model's update this time, so the model is given a duration
            // as well as the animation.
            target->setDuration(kDurationMs);
            target->attachAnimation(animation);
        }
        // The order of these two calls is what the test is about. Swapped, the material would end
        // with 1.0 / 2 = 0.5 and the other animation's clip type.
        first->update(500);
        second->update(500);
        EXPECT_EQ(first->getAnimationShape()->getMaterial(), second->getAnimationShape()->getMaterial());
        // 0.4 / 2 = 0.2, the value from the second update.
        EXPECT_FLOAT_EQ(clipMaterial(*scene.context).getInterpolatedClip(), 0.2f);
        EXPECT_EQ(clipMaterial(*scene.context).getClipType(), CLIP_TYPE_BOX);
    });
}

struct RevealCase {
    ClipType type;
    // Expected visibility of the 8 × 8 pixels by column and row.
    bool (*shown)(int x, int y);
};

class ClipAnimationReveal : public ::testing::TestWithParam<RevealCase> {};

// Clip key value 0.5 (percentage 0.25) over a full-frame image drawn by the model's update and render.
TEST_P(ClipAnimationReveal, ShowsTheMiddleOfTheFrame) {
    // Each case draws a real frame: the update steps the clip, the render puts the twin on the
    // screen, and the pixels are read back.
    const RevealCase c = GetParam();
    runOnGlThread([&c] {
        constexpr int kSize = 8;
        GlScene scene(kSize, kSize);
        auto item = Shape::create(scene.context, "item", SHAPE_TYPE_PLANE, kSize, kSize);
        item->setDuration(kDurationMs);
        auto material = TextureMaterial::create(scene.context, PRECISION_HIGH);
        // One opaque yellow texel, so every visible pixel has red and alpha at 255 wherever it is
        // sampled, while the cleared background has both at 0.
        material->setTexture(scenetest::makeTexture(1, 1, {255, 255, 0, 255}));
        item->setMaterial(material);
        auto clip = ramp<ClipAnimation>(scene.context, 0.5f, 0.5f);
        clip->setClipType(c.type);
        clip->setTarget(item);
        clip->setDuration(kDurationMs);
        item->attachAnimation(clip);
        // Must come before the render, because this step hands the clip values to the shared
        // material.
        item->update(500);
        // The off-screen draw returns to the screen, where the twin shows the result.
        scene.context->getScreenBuffer()->bind(nullptr);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        item->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        const std::vector<uint8_t> pixels = testsupport::readRgba8(kSize, kSize);
        // 8 · 8 · 4 = 256 bytes; checked first because the loops index without any bounds test.
        ASSERT_EQ(pixels.size(), size_t(kSize * kSize * 4));
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // Four bytes per pixel, row by row: pixel (2, 3) starts at 4 · (3 · 8 + 2) = 104.
                const uint8_t* p = &pixels[4 * (y * kSize + x)];
                const int expected = c.shown(x, y) ? 255 : 0;
                EXPECT_NEAR(p[0], expected, 1) << "pixel " << x << "," << y;
                // Alpha is checked as well, so a clipped pixel has to be transparent and not
                // merely black.
                EXPECT_NEAR(p[3], expected, 1) << "pixel " << x << "," << y;
            }
        }
    });
}

// A quarter of 8 pixels is 2, cut from each side, which leaves columns 2 to 5. Pixel centres stay
// clear of the edges at 0.25 and 0.75: column 1 has its centre at 0.1875 and column 2 at 0.3125.
bool middleColumns(int x, int) { return x >= 2 && x <= 5; }
// The same bounds on rows. They are symmetric, so the result does not depend on whether row 0 is
// the top or the bottom.
bool middleBox(int x, int y) { return x >= 2 && x <= 5 && y >= 2 && y <= 5; }

INSTANTIATE_TEST_SUITE_P(Cases, ClipAnimationReveal,
                         ::testing::Values(RevealCase{CLIP_TYPE_HORIZONTAL, middleColumns},
                                           RevealCase{CLIP_TYPE_BOX, middleBox}));

// Brightness 0 → −0.4 (the other nine 0): the tone is off at progress 0 only, on with the negative value after.
TEST(ToneAnimationSwitch, OffAtTheStartOnlyAndOnForNegativeValues) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto engine = animtest::listenTo(scene.context);
        auto target = Model::create(scene.context, "item");
        ToneInfo darker;
        darker.setTone(TONE_BRIGHTNESS, -0.4f);
        auto tone = ramp<ToneAnimation>(scene.context, ToneInfo(), darker);
        tone->setTarget(target);
        tone->setDuration(kDurationMs);
        AnimationTypeSet types;
        // Halfway the brightness is -0.2. The switch must not test for values above zero, or a
        // darkening tone would stay off.
        ASSERT_TRUE(tone->animate(500, types));
        EXPECT_TRUE(target->isEnableTone());
        EXPECT_NEAR(target->getToneIntensity(TONE_BRIGHTNESS), -0.2f, 1e-6);
        ASSERT_EQ(engine->events.size(), 1u);
        // The payload is the ZUCore type, not the ToneInfo of the key frames. The cast is
        // unchecked, so the type named here has to match what the animation sends.
        auto sent = std::static_pointer_cast<ZUCore::ToneInfo>(engine->events[0].shared);
        ASSERT_NE(sent, nullptr);
        EXPECT_NEAR(sent->getToneArray()[TONE_BRIGHTNESS], -0.2f, 1e-6);
        // The set gathers the animation types that ran within one update; emptying it makes the
        // next call count as a new update.
        types.clear();
        ASSERT_TRUE(tone->animate(0, types));  // a seek back to the start
        // Seeking back has to undo both the switch and the intensity left by the step at 500 ms.
        EXPECT_FALSE(target->isEnableTone());
        EXPECT_FLOAT_EQ(target->getToneIntensity(TONE_BRIGHTNESS), 0.0f);
        types.clear();
        // Only 1% in, at a brightness of -0.004, the tone is already on: small values do not count
        // as off.
        ASSERT_TRUE(tone->animate(10, types));
        EXPECT_TRUE(target->isEnableTone());
    });
}

// Three key frames with three filters: the opening filter of each segment holds over it; intensity and
// options move.
TEST(FilterAnimationSegments, TheOpeningFilterHoldsOverItsSegment) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto engine = animtest::listenTo(scene.context);
        auto target = Model::create(scene.context, "item");
        std::shared_ptr<Filter> filters[3];
        for (int i = 0; i < 3; ++i) {
            filters[i] = std::make_shared<Filter>(scene.context);
            // Ids 10, 11 and 12, so an id found in an event tells which of the three filters was
            // sent.
            filters[i]->setId(10 + i);
        }
        auto filter = std::make_shared<FilterAnimation>(scene.context);
        const float intensities[3] = {0.0f, 1.0f, 0.5f};
        for (int i = 0; i < 3; ++i) {
            // The first argument is read back as the contrast: 1, 2 and 3 at the three key frames.
            auto option = std::make_shared<FilterOption>(1.0f + i, 1.0f, 0.0f, 0.0f);
            // Key times are 0, 500 and 1000 ms, which gives two segments of equal length.
            animtest::addLinear(*filter, std::make_shared<FilterInfo>(filters[i], intensities[i], option), i * 500L);
        }
        filter->setTarget(target);
        filter->setDuration(kDurationMs);
        struct Expect {
            long time;
            int filter;
            float intensity, contrast;
        };
        // Both times are the middle of a segment. At 250 the intensity is halfway from 0 to 1 and
        // the contrast halfway from 1 to 2. At 750 they are halfway from 1 to 0.5, which is 0.75,
        // and from 2 to 3, which is 2.5.
        for (const Expect& e : {Expect{250, 0, 0.5f, 1.5f}, Expect{750, 1, 0.75f, 2.5f}}) {
            // Emptied for each step, so that the check for a single event below counts this step
            // alone.
            engine->events.clear();
            AnimationTypeSet types;
            ASSERT_TRUE(filter->animate(e.time, types));
            // The pointer itself is compared: the filter is not blended and does not switch to the
            // next one at mid-segment.
            EXPECT_EQ(target->getFilter(), filters[e.filter]) << e.time;
            EXPECT_NEAR(target->getFilterIntensity(), e.intensity, 1e-6);
            ASSERT_NE(target->getFilterOption(), nullptr);
            EXPECT_NEAR(target->getFilterOption()->getContrast(), e.contrast, 1e-6);
            ASSERT_EQ(engine->events.size(), 1u);
            auto sent = std::static_pointer_cast<ZUCore::FilterInfo>(engine->events[0].shared);
            ASSERT_NE(sent, nullptr);
            // The event names the filter by its id, while the model holds the filter object: 10
            // for the first segment, 11 for the second.
            EXPECT_EQ(sent->getFilter(), 10 + e.filter);
            EXPECT_NEAR(sent->getIntensity(), e.intensity, 1e-6);
        }
    });
}

}  // namespace

}  // namespace property_animation_test
