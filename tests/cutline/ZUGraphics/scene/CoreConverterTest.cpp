// Graphics converter: dispatch of every element kind to its registry, create-then-update, the two numberings that
// differ (layer types, content colour types), animation and transition filling, filters, items and contents.
#include "ZUGraphics/scene/CoreConverter.h"

#include "cutline/ZUGraphics/engine/SceneTestSupport.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/contents/Doodle.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/FilterInfo.h"
#include "ZUGraphics/contents/FilterManager.h"
#include "ZUGraphics/contents/FilterOption.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/contents/WaveInfo.h"
#include "ZUGraphics/doodle/DoodleLayer.h"
#include "ZUGraphics/doodle/DoodleModel.h"
#include "ZUGraphics/doodle/DoodleStroke.h"
#include "ZUGraphics/engine/AnimationManager.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/PropertyAnimation.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"
#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Filter.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/TransitionAnimation.h"

#include <functional>
#include <gtest/gtest.h>

namespace scene_core_converter_test {

namespace {

using namespace ZUGraphics;
using testsupport::runOnGlThread;

// A small GL scene with a current scene named "main" and the context's own converter. It is built
// inside runOnGlThread in the tests, and its lookups read the registries that the converter fills.
struct Fixture {
    Fixture() : scene(8, 8) {
        scene.context->getSceneManager()->create("main");
        // A converted layer group is attached to the current scene's root node, so a scene has to
        // be current before any conversion.
        scene.context->getSceneManager()->setCurrentScene("main");
        converter = scene.context->getCoreConverter();
    }
    std::shared_ptr<Context> context() const { return scene.context; }
    // Models are found by a string key with a type prefix, such as "I12", whereas animations below
    // are found by their bare number.
    std::shared_ptr<Model> model(const std::string& key) const { return scene.context->getModelManager()->get(key); }
    std::shared_ptr<ZUGraphics::Animation> animation(int id) const {
        return scene.context->getAnimationManager()->get(id);
    }
    // Create then update, as the front object's two tasks do.
    void twice(const std::shared_ptr<ZUCore::Element>& element) const {
        converter->convert(element);
        converter->convert(element);
    }

    // Declared first, so the context exists when the constructor body asks for the converter, and
    // it outlives the converter pointer at destruction.
    scenetest::GlScene scene;
    std::shared_ptr<CoreConverter> converter;
};

// Builds an edit-model element with just an id and a name; everything else keeps its default, and
// tests set what they check.
template <typename T>
std::shared_ptr<T> element(int id) {
    auto e = std::make_shared<T>();
    e->setId(id);
    e->setName("e" + std::to_string(id));
    return e;
}

// ---- tables without a context ----

TEST(CoreConverterTables, RequestKey) {
    // Items, layers and groups share one model registry, and the letter keeps item 3 and layer 3
    // apart. Contents have a registry of their own and use the bare number.
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_ITEM, 12), "I12");
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_LAYER, 3), "L3");
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_LAYERGROUP, 0), "G0");
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_CONTENT, 7), "7");
}

TEST(CoreConverterTables, LayerAndColourNumberings) {
    // A value of -1 marks a layer type without a graphics counterpart, such as audio or the
    // unknown number 9. For those the function must return false.
    const std::pair<ZUCore::LayerType, int> layers[] = {{ZUCore::LAYER_MEDIA, 1},  {ZUCore::LAYER_AUDIO, -1},
                                                        {ZUCore::LAYER_IMAGE, 2},  {ZUCore::LAYER_DOODLE, 3},
                                                        {ZUCore::LAYER_CAPTION, 4}, {ZUCore::LayerType(9), -1}};
    for (const auto& [edit, graphics] : layers) {
        // Starts at NONE so that the refused types can be checked for leaving 0 behind.
        LayerType out = LAYER_TYPE_NONE;
        EXPECT_EQ(CoreConverter::graphicsLayerType(edit, out), graphics >= 0) << edit;
        EXPECT_EQ(static_cast<int>(out), graphics >= 0 ? graphics : 0) << edit;
    }
    EXPECT_EQ(CoreConverter::displayColorType(ZUCore::CONTENT_COLOR_SDR), DISPLAY_COLOR_SDR);
    // The graphics side has no separate value for HDR10+ here; it falls together with HDR10.
    EXPECT_EQ(CoreConverter::displayColorType(ZUCore::CONTENT_COLOR_HDR10_PLUS), DISPLAY_COLOR_HDR10);
    EXPECT_EQ(CoreConverter::displayColorType(ZUCore::CONTENT_COLOR_HLG), DISPLAY_COLOR_HLG);
}

TEST(CoreConverterTables, FilterOptionScale) {
    struct Row {
        float c, s, t, g;
        float contrast, saturation, temperature;
    };
    // Contrast and saturation are centred on 1 and have different slopes on each side of zero.
    // Contrast 50 gives 1 + 50 * 0.004 = 1.2 but -50 gives 1 - 50 * 0.002 = 0.9; saturation gives
    // 2.0 and 0.5. Temperature is divided by 100 with its sign turned, 30 to -0.3, and grain
    // passes unchanged.
    const Row rows[] = {{50, 50, 30, 7, 1.2f, 2.0f, -0.3f}, {-50, -50, 0, 0, 0.9f, 0.5f, 0.0f}, {0, 0, 0, 0, 1, 1, 0}};
    for (const auto& r : rows) {
        auto out = std::make_shared<FilterOption>();
        CoreConverter::convertFilterOption(out, std::make_shared<ZUCore::FilterOption>(r.c, r.s, r.t, r.g));
        EXPECT_FLOAT_EQ(out->getContrast(), r.contrast);
        EXPECT_FLOAT_EQ(out->getSaturation(), r.saturation);
        EXPECT_FLOAT_EQ(out->getTemperature(), r.temperature);
        EXPECT_FLOAT_EQ(out->getGrain(), r.g);
    }
}

TEST(CoreConverterTables, SampleSize) {
    // The calculation works on its arguments alone, so an empty context is enough.
    CoreConverter converter{std::weak_ptr<Context>()};
    // The longer side decides and the ratio is rounded to the nearest whole number: 6000 / 2160 is
    // about 2.78 and gives 3, while 4321 / 2160 is just above 2 and stays 2. Rounding up would
    // give 3 for both.
    EXPECT_EQ(converter.calculateInSampleSize(6000, 1000, 2160, 2160), 3);
    EXPECT_EQ(converter.calculateInSampleSize(4321, 100, 2160, 2160), 2);
    EXPECT_EQ(converter.calculateInSampleSize(2160, 2160, 2160, 2160), 1);
}

// ---- dispatch ----

enum Registry { NONE, CONTENT, MODEL, ANIMATION };

// One row per element kind: what convert() should return and which registry should hold the
// element afterwards. NONE means that it must appear nowhere.
struct Dispatch {
    const char* name;
    // A factory instead of a finished element, so that every test run converts a fresh object and
    // nothing is built while the parameters are registered.
    std::function<std::shared_ptr<ZUCore::Element>()> make;
    bool result;
    Registry registry;
};

class CoreConverterDispatch : public testing::TestWithParam<Dispatch> {};

// Converts once, which is the create step, then looks in all three registries. Comparing each
// lookup with the expected registry also catches an element that was stored in the wrong one.
TEST_P(CoreConverterDispatch, ResultAndRegistry) {
    runOnGlThread([] {
        Fixture f;
        const auto e = GetParam().make();
        EXPECT_EQ(f.converter->convert(e), GetParam().result);
        const Registry r = GetParam().registry;
        EXPECT_EQ(f.context()->getContentManager()->get(e->getId()) != nullptr, r == CONTENT);
        // The key is built from the element's own type, so this also checks that the converter
        // registers under the same key that others will ask for.
        EXPECT_EQ(f.model(CoreConverter::requestKey(e->getElementType(), e->getId())) != nullptr, r == MODEL);
        EXPECT_EQ(f.animation(e->getId()) != nullptr, r == ANIMATION);
    });
}

// Wraps element<T>() for the table. All kinds use id 4, which is harmless because each case has
// its own fixture.
template <typename T>
std::function<std::shared_ptr<ZUCore::Element>()> make() {
    return [] { return element<T>(4); };
}

// Caption and audio elements have no graphics counterpart and must be refused both as contents and
// as items, without leaving an entry behind.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CoreConverterDispatch,
    testing::Values(Dispatch{"VideoContent", make<ZUCore::Video>(), true, CONTENT},
                    Dispatch{"PortraitVideoContent", make<ZUCore::PortraitVideo>(), true, CONTENT},
                    Dispatch{"ImageContent", make<ZUCore::Image>(), true, CONTENT},
                    Dispatch{"AnimatedImageContent", make<ZUCore::AnimatedImage>(), true, CONTENT},
                    Dispatch{"DoodleContent", make<ZUCore::Doodle>(), true, CONTENT},
                    Dispatch{"CaptionContent", make<ZUCore::Caption>(), false, NONE},
                    Dispatch{"AudioContent", make<ZUCore::Audio>(), false, NONE},
                    Dispatch{"VideoItem", make<ZUCore::VideoItem>(), true, MODEL},
                    Dispatch{"PortraitVideoItem", make<ZUCore::PortraitVideoItem>(), true, MODEL},
                    Dispatch{"ImageItem", make<ZUCore::ImageItem>(), true, MODEL},
                    Dispatch{"DoodleItem", make<ZUCore::DoodleItem>(), true, MODEL},
                    Dispatch{"ColorItem", make<ZUCore::ColorItem>(), true, MODEL},
                    Dispatch{"EmptyItem", make<ZUCore::EmptyItem>(), true, MODEL},
                    Dispatch{"CaptionItem", make<ZUCore::CaptionItem>(), false, NONE},
                    Dispatch{"AudioItem", make<ZUCore::AudioItem>(), false, NONE},
                    Dispatch{"Layer", make<ZUCore::MediaLayer>(), true, MODEL},
                    Dispatch{"LayerGroup", make<ZUCore::LayerGroup>(), true, MODEL},
                    Dispatch{"AlphaAnimation", make<ZUCore::AlphaAnimation>(), true, ANIMATION},
                    Dispatch{"FadeTransition", make<ZUCore::FadeAnimation>(), true, ANIMATION},
                    Dispatch{"Manager",
                             [] {
                                 // The base class is built directly because its type is a
                                 // constructor argument, which element<T>() does not pass.
                                 auto e = std::make_shared<ZUCore::Element>(ZUCore::ELEMENT_MANAGER);
                                 e->setId(4);
                                 return e;
                             },
                             false, NONE}),
    [](const testing::TestParamInfo<Dispatch>& info) { return info.param.name; });

// The item and the animation share id 2 on purpose. Removing the item must take away model "I2"
// alone, and remove() reports false for an animation and leaves it registered.
TEST(CoreConverter, RemoveByType) {
    runOnGlThread([] {
        Fixture f;
        auto item = element<ZUCore::EmptyItem>(2);
        auto alpha = element<ZUCore::AlphaAnimation>(2);
        f.converter->convert(item);
        f.converter->convert(alpha);
        EXPECT_TRUE(f.converter->remove(item));
        EXPECT_EQ(f.model("I2"), nullptr);
        EXPECT_FALSE(f.converter->remove(alpha));
        EXPECT_NE(f.animation(2), nullptr);
    });
}

// ---- layers, the group, filters ----

TEST(CoreConverter, LayersByTypeFilledOnUpdate) {
    runOnGlThread([] {
        Fixture f;
        auto doodle = element<ZUCore::DoodleLayer>(3);
        auto audio = element<ZUCore::AudioLayer>(4);
        auto media = element<ZUCore::MediaLayer>(5);
        // Conversion happens once per layer here, so the checks that follow see the state after
        // creation and before any update.
        for (const auto& l : {std::shared_ptr<ZUCore::Layer>(doodle), std::shared_ptr<ZUCore::Layer>(audio),
                              std::shared_ptr<ZUCore::Layer>(media)}) {
            f.converter->convert(l);
        }
        auto l3 = std::dynamic_pointer_cast<ZUGraphics::DoodleLayer>(f.model("L3"));
        ASSERT_NE(l3, nullptr);
        EXPECT_EQ(l3->getLayerType(), LAYER_TYPE_DOODLE);
        // An audio layer is not refused although its type has no counterpart: it becomes a plain
        // layer of type NONE. Its model therefore exists and can be looked up like the others.
        auto l4 = std::dynamic_pointer_cast<Layer>(f.model("L4"));
        EXPECT_EQ(std::dynamic_pointer_cast<ZUGraphics::DoodleLayer>(l4), nullptr);
        EXPECT_EQ(l4->getLayerType(), LAYER_TYPE_NONE);
        auto l5 = std::dynamic_pointer_cast<Layer>(f.model("L5"));
        EXPECT_EQ(l5->getLayerType(), LAYER_TYPE_MEDIA);

        // Changes the source after creation and converts again. The model pointer l5 was taken
        // before, so the checks show that the update fills the existing object.
        media->setWidth(640);
        media->setHeight(360);
        media->setVisibility(false);
        f.converter->convert(std::shared_ptr<ZUCore::Layer>(media));
        EXPECT_EQ(l5->getWidth(), 640.0f);
        EXPECT_EQ(l5->getHeight(), 360.0f);
        EXPECT_FALSE(l5->isVisible());
    });
}

TEST(CoreConverter, LayerGroupAttachedToTheSceneOnce) {
    runOnGlThread([] {
        Fixture f;
        auto group = element<ZUCore::LayerGroup>(0);
        group->setTotalDuration(4000);
        auto root = f.context()->getSceneManager()->getCurrentScene()->getRootNode();
        // Counted before the conversion, so the test does not depend on what a new scene already
        // contains.
        const size_t before = root->getChildrenSize();
        // The second conversion updates the group and must not attach it to the root again; a
        // duplicate child would raise the count by two.
        f.twice(group);
        EXPECT_EQ(root->getChildrenSize(), before + 1);
        EXPECT_EQ(std::dynamic_pointer_cast<Layer>(f.model("G0"))->getTotalDuration(), 4000);
    });
}

TEST(CoreConverter, FilterGrainIndexAndRefillOnEdit) {
    runOnGlThread([] {
        Fixture f;
        // Pairs of grain style and expected texture index: styles 2 and 3 share index 0, and the
        // others, including the negative one, fall to index 1.
        const std::pair<int, int> styles[] = {{2, 0}, {3, 0}, {1, 1}, {5, 1}, {-1, 1}};
        int id = 10;
        for (const auto& [style, index] : styles) {
            auto filter = element<ZUCore::Filter>(id);
            filter->setEnableAiGrain(true);
            filter->setAiGrainStyle(style);
            // One conversion is enough: unlike an animation, a filter is already filled when it is
            // created.
            f.converter->convert(filter);
            // The id advances inside the lookup, after its use, so the next filter gets a new
            // number and does not update this one.
            EXPECT_EQ(f.context()->getFilterManager()->get(id++)->getAiGrainTextureIndex(), index) << style;
        }
        // An edit of a converted filter reaches the graphics filter that models already hold.
        auto filter = element<ZUCore::Filter>(1);
        f.converter->convert(filter);
        // Held across the edit to prove below that the registry keeps the same object. Replacing
        // it would leave models with an outdated filter.
        auto graphics = f.context()->getFilterManager()->get(1);
        ASSERT_NE(graphics, nullptr);
        filter->setEnableGrain(true);
        filter->setGrainRadius(2.5f);
        filter->setPaths("/no/such/lut.png", "", "", "/no/such/grain.png");
        f.converter->convert(filter);
        EXPECT_EQ(f.context()->getFilterManager()->get(1), graphics);
        EXPECT_TRUE(graphics->isEnableGrain());
        EXPECT_FLOAT_EQ(graphics->getGrainRadius(), 2.5f);
        EXPECT_EQ(graphics->getPath(), "/no/such/lut.png");
        // Loaded means that loading was attempted for these paths, not that a texture exists: the
        // next check expects none.
        EXPECT_TRUE(graphics->isLoaded());
        EXPECT_EQ(graphics->getLookUpTexture(), nullptr);  // unreadable: empty, no crash
    });
}

// ---- animations ----

std::shared_ptr<ZUCore::AlphaAnimation> alphaAnimation(std::initializer_list<std::pair<int64_t, int>> frames) {
    // The id is always 9, so a test can hold one such animation at a time. Values are percentages,
    // as in the edit model.
    auto a = element<ZUCore::AlphaAnimation>(9);
    for (const auto& [time, value] : frames) {
        auto frame = std::make_shared<ZUCore::KeyFrame<int>>();
        frame->time = time;
        frame->value = value;
        frame->interpolationType = 1;
        a->getKeyFrameList()->push_back(frame);
    }
    return a;
}

TEST(CoreConverter, AnimationEmptyAtCreationFilledOnUpdate) {
    runOnGlThread([] {
        Fixture f;
        f.converter->convert(element<ZUCore::EmptyItem>(12));
        // The second value is below zero to show that percentages are divided by 100 without
        // clamping: -20 becomes -0.2.
        auto a = alphaAnimation({{0, 50}, {500, -20}});
        a->setFirstTarget(12);
        a->setFirstTargetType(ZUCore::ELEMENT_ITEM);
        a->setDuration(500);
        a->setStartTime(100);
        // The first conversion registers the animation and returns true, yet copies neither
        // frames, duration nor target. A caller that creates without updating gets an empty
        // animation.
        EXPECT_TRUE(f.converter->convert(std::shared_ptr<ZUCore::Element>(a)));
        auto g = std::dynamic_pointer_cast<AlphaAnimation>(f.animation(9));
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->getKeyFrameList()->empty());
        EXPECT_EQ(g->getDuration(), 0);
        EXPECT_EQ(g->getTarget().lock(), nullptr);

        // The second conversion fills the object obtained above. Its target is found through the
        // key "I12", which works because the item was converted first.
        EXPECT_TRUE(f.converter->convert(std::shared_ptr<ZUCore::Element>(a)));
        ASSERT_EQ(g->getKeyFrameList()->size(), 2u);
        EXPECT_FLOAT_EQ((*g->getKeyFrameList())[0]->getValue(), 0.5f);
        EXPECT_FLOAT_EQ((*g->getKeyFrameList())[1]->getValue(), -0.2f);
        EXPECT_EQ(g->getDuration(), 500);
        EXPECT_EQ(g->getStartTime(), 100);
        EXPECT_EQ(g->getTarget().lock(), f.model("I12"));

        // An unrolling beyond the bound keeps the frames; a missing target is reported.
        a->setFromLoop(0);
        a->setToLoop(1);
        // Repeating frames 0 to 1 two million times would produce millions of key frames, so the
        // converter gives up the unrolling and uses the two frames as they are.
        a->setRepeatCount(2000000);
        a->setFirstTarget(13);
        EXPECT_FALSE(f.converter->convert(std::shared_ptr<ZUCore::Element>(a)));
        EXPECT_EQ(g->getKeyFrameList()->size(), 2u);
        // When the new target 13 cannot be found, the old target stays in place instead of being
        // cleared.
        EXPECT_EQ(g->getTarget().lock(), f.model("I12"));

        // An emptied list empties the animation.
        a->setRepeatCount(0);
        a->clearKeyFrameList();
        f.converter->convert(std::shared_ptr<ZUCore::Element>(a));
        EXPECT_TRUE(g->getKeyFrameList()->empty());
    });
}

// Appends the same value at 0 and 100 ms. For values held by shared pointer both frames refer to
// one object, so a test must not change it for one frame alone.
template <typename EditAnimation, typename U>
void twoFrames(EditAnimation& animation, const U& value) {
    for (int64_t time : {0, 100}) {
        auto frame = std::make_shared<ZUCore::KeyFrame<U>>();
        frame->value = value;
        frame->time = time;
        animation.getKeyFrameList()->push_back(frame);
    }
}

// Returns the value of the first key frame. EXPECT_FALSE does not stop the test, so an empty list
// is answered with a default value instead of calling front() on it, which would be undefined. The
// value type is taken from the frame class behind the list's pointers.
template <typename GraphicsAnimation>
auto first(GraphicsAnimation& animation) {
    const auto& list = *animation.getKeyFrameList();
    EXPECT_FALSE(list.empty());
    using Value = typename std::decay_t<decltype(list)>::value_type::element_type::ValueType;
    return list.empty() ? Value{} : list.front()->getValue();
}

TEST(CoreConverter, AnimationValueMappings) {
    runOnGlThread([] {
        Fixture f;
        auto group = element<ZUCore::LayerGroup>(0);
        // A single conversion registers model "G0", which is all that the clip animation needs to
        // find its target.
        f.converter->convert(group);
        auto target = [](ZUCore::Animation& a) {
            a.setFirstTarget(0);
            a.setFirstTargetType(ZUCore::ELEMENT_LAYERGROUP);
        };

        // A single frame unrolls to nothing, so every list here holds its frame twice.
        auto clip = element<ZUCore::ClipAnimation>(1);
        twoFrames(*clip, 100);
        // The clip type is carried over by number, while the frame value is scaled from percent:
        // 100 becomes 1.0.
        clip->setClipType(ZUCore::ClipType(2));
        target(*clip);
        f.twice(clip);
        auto gClip = std::dynamic_pointer_cast<ClipAnimation>(f.animation(1));
        EXPECT_FLOAT_EQ(first(*gClip), 1.0f);
        EXPECT_EQ(static_cast<int>(gClip->getClipType()), 2);
        EXPECT_EQ(gClip->getTarget().lock(), f.model("G0"));

        auto wave = element<ZUCore::WaveAnimation>(2);
        twoFrames(*wave, std::make_shared<ZUCore::WaveInfo>(3, 4, 5.0f, 6.0f));
        // A frame whose value is a null pointer goes between the two good ones. If it were not
        // skipped, the size would be 3.
        wave->getKeyFrameList()->insert(wave->getKeyFrameList()->begin() + 1,
                                        std::make_shared<ZUCore::KeyFrame<std::shared_ptr<ZUCore::WaveInfo>>>());
        f.twice(wave);
        auto gWave = std::dynamic_pointer_cast<WaveAnimation>(f.animation(2));
        ASSERT_EQ(gWave->getKeyFrameList()->size(), 2u);  // the frame without a value is skipped
        const auto& w = *first(*gWave);
        EXPECT_EQ(w.getWidth(), 3.0f);
        EXPECT_EQ(w.getHeight(), 4.0f);
        EXPECT_EQ(w.getSpeed(), 5.0f);
        EXPECT_EQ(w.getDegree(), 6.0f);

        auto transform = element<ZUCore::TransformAnimation>(3);
        // A shared_ptr<float> would release the array with plain delete, so the array deleter has
        // to be given explicitly.
        std::shared_ptr<float> floats(new float[16], std::default_delete<float[]>());
        // Sixteen different numbers make a transposed or shifted copy visible; the matrix must
        // keep the element order unchanged.
        for (int i = 0; i < 16; ++i) floats.get()[i] = static_cast<float>(i);
        twoFrames(*transform, floats);
        f.twice(transform);
        const ZUMath::Matrix m = first(*std::dynamic_pointer_cast<TransformAnimation>(f.animation(3)));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], static_cast<float>(i));

        auto tone = element<ZUCore::ToneAnimation>(4);
        ZUCore::ToneInfo toneValue;
        // One tone is set under index 9 and read back under the same index, so the tone numbering
        // has to be the same on both sides.
        toneValue.setTone(9, 7.0f);
        twoFrames(*tone, toneValue);
        f.twice(tone);
        EXPECT_EQ(first(*std::dynamic_pointer_cast<ToneAnimation>(f.animation(4))).getTone(9), 7.0f);

        auto filter = element<ZUCore::FilterAnimation>(5);
        twoFrames(*filter,
                  std::make_shared<ZUCore::FilterInfo>(77, 40.0f, std::make_shared<ZUCore::FilterOption>(50, 0, 0, 0)));
        auto noOption = std::make_shared<ZUCore::KeyFrame<std::shared_ptr<ZUCore::FilterInfo>>>();
        // A default info has no options object. It sits in the middle of the list so that skipping
        // it must preserve the frames on both sides.
        noOption->value = std::make_shared<ZUCore::FilterInfo>();
        filter->getKeyFrameList()->insert(filter->getKeyFrameList()->begin() + 1, noOption);
        f.twice(filter);
        auto gFilter = std::dynamic_pointer_cast<FilterAnimation>(f.animation(5));
        ASSERT_EQ(gFilter->getKeyFrameList()->size(), 2u);  // the frame without options is skipped
        const auto& info = *first(*gFilter);
        EXPECT_EQ(info.getFilter(), nullptr);
        EXPECT_FLOAT_EQ(info.getIntensity(), 0.4f);
        EXPECT_FLOAT_EQ(info.getFilterOption()->getContrast(), 1.2f);
    });
}

// ---- transitions ----

TEST(CoreConverter, TransitionSecondTargetAndDirection) {
    runOnGlThread([] {
        Fixture f;
        // The general transition class has no concrete graphics kind to create, so conversion
        // fails and nothing is registered under its id.
        auto none = element<ZUCore::TransitionAnimation>(1);
        EXPECT_FALSE(f.converter->convert(std::shared_ptr<ZUCore::Element>(none)));
        EXPECT_EQ(f.animation(1), nullptr);

        auto wipe = element<ZUCore::WipeAnimation>(2);
        // The second number is the incoming item. No model is ever made for 5, so the test also
        // shows that the second target is set without the first.
        wipe->setTargets(5, 8);
        wipe->setWipeType(ZUCore::WipeType(3));
        twoFrames(*wipe, 0.25f);
        EXPECT_TRUE(f.converter->convert(std::shared_ptr<ZUCore::Element>(wipe)));
        auto g = std::dynamic_pointer_cast<WipeAnimation>(f.animation(2));
        ASSERT_NE(g, nullptr);
        // Remembered as the value before any update, because the type must not change until the
        // incoming model exists.
        const WipeType initial = g->getWipeType();
        f.converter->convert(std::shared_ptr<ZUCore::Element>(wipe));  // no incoming model yet
        EXPECT_EQ(g->getWipeType(), initial);
        // The key frames are filled even though the incoming model is missing; the direction and
        // second target wait for a later update.
        EXPECT_FLOAT_EQ(first(*g), 0.25f);

        auto layer8 = element<ZUCore::MediaLayer>(8);  // "L8" never counts as the incoming item
        f.twice(layer8);
        f.converter->convert(std::shared_ptr<ZUCore::Element>(wipe));
        EXPECT_EQ(g->getWipeType(), initial);
        // One conversion suffices, since the lookup of "I8" needs the model to exist but not to be
        // filled. The next update of the wipe then sets both direction and target.
        f.converter->convert(element<ZUCore::EmptyItem>(8));
        f.converter->convert(std::shared_ptr<ZUCore::Element>(wipe));
        EXPECT_EQ(static_cast<int>(g->getWipeType()), 3);
        EXPECT_EQ(g->getSecondTarget().lock(), f.model("I8"));
    });
}

// ---- items ----

TEST(CoreConverter, VideoAndImageItems) {
    runOnGlThread([] {
        Fixture f;
        // Only created at first, so the model shows its starting state: no mesh shape, width 1 and
        // the shared video material.
        auto video = element<ZUCore::VideoItem>(5);
        f.converter->convert(std::shared_ptr<ZUCore::Element>(video));
        auto shape = std::dynamic_pointer_cast<Shape>(f.model("I5"));
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->getShapeType(), SHAPE_TYPE_NONE);
        EXPECT_EQ(shape->getWidth(), 1.0f);
        EXPECT_EQ(shape->getMaterial(), f.context()->getMaterialManager()->request("VideoMaterial1"));
        auto image = element<ZUCore::ImageItem>(6);
        f.converter->convert(std::shared_ptr<ZUCore::Element>(image));
        // Video and image items use the same material object, so a change made to that material
        // would affect both. They differ in their starting shape, which for an image is a plane.
        EXPECT_EQ(f.model("I6")->getMaterial(), shape->getMaterial());
        EXPECT_EQ(std::dynamic_pointer_cast<Shape>(f.model("I6"))->getShapeType(), SHAPE_TYPE_PLANE);

        auto imageContent = element<ZUCore::Image>(40);
        // The content must be registered before the video item is updated, because the item refers
        // to it by id and the update looks it up.
        f.converter->convert(std::shared_ptr<ZUCore::Element>(imageContent));
        video->setContent(40);
        video->setWidth(320);
        video->setHeight(180);
        video->setDurationMS(3000);
        video->setPaddingMS(200);
        video->setOpacity(0.5f);
        video->setFilter(1);
        video->setFilterIntensity(75.0f);
        // A nonzero value for tone type 8 does two things on a video item: it enables tone and
        // puts the model into the blur pass. The steps below separate these effects.
        video->setToneIntensity(ZUCore::ToneType(8), 3);
        video->setMeshType(ZUCore::MESH_SPHERE);
        // Converted before the video's update for the same reason as the content: filter 1 has to
        // be found in its registry.
        f.converter->convert(element<ZUCore::Filter>(1));
        f.converter->convert(std::shared_ptr<ZUCore::Element>(video));
        EXPECT_EQ(shape->getShapeType(), SHAPE_TYPE_SPHERE);
        EXPECT_NE(f.context()->getMaterialManager()->request("VideoMaterial1_MediumPrecision"), nullptr);
        EXPECT_EQ(shape->getWidth(), 320.0f);
        EXPECT_EQ(shape->getDuration(), 3000);
        EXPECT_EQ(shape->getPadding(), 200);
        EXPECT_FLOAT_EQ(shape->getOpacity(), 0.5f);
        EXPECT_EQ(shape->getFilter(), f.context()->getFilterManager()->get(1));
        // Filter intensity is a percentage in the edit model and a fraction here, 75 to 0.75,
        // while opacity is already a fraction and is copied as it is.
        EXPECT_FLOAT_EQ(shape->getFilterIntensity(), 0.75f);
        EXPECT_TRUE(shape->getRenderFilter(RENDER_FILTER_BLUR));
        EXPECT_TRUE(shape->isEnableTone());
        EXPECT_EQ(shape->getContent(), f.context()->getContentManager()->get(40));

        // The same tone on an image keeps it out of the blur pass; −1 clears the filter; a missing content clears.
        image->setToneIntensity(ZUCore::ToneType(8), 3);
        image->setFilter(-1);
        // No content 41 is registered. The item's update goes through, and the model ends with no
        // content.
        image->setContent(41);
        f.converter->convert(std::shared_ptr<ZUCore::Element>(image));
        auto i6 = f.model("I6");
        EXPECT_FALSE(i6->getRenderFilter(RENDER_FILTER_BLUR));
        EXPECT_EQ(i6->getFilter(), nullptr);
        EXPECT_EQ(i6->getContent(), nullptr);

        // Setting the tone back to 0 must undo both effects on the next update, so the flags are
        // recomputed each time and do not stick.
        video->setToneIntensity(ZUCore::ToneType(8), 0);
        f.converter->convert(std::shared_ptr<ZUCore::Element>(video));
        EXPECT_FALSE(shape->getRenderFilter(RENDER_FILTER_BLUR));
        EXPECT_FALSE(shape->isEnableTone());
        // Negative values count as active too: a test for values above zero would miss this one.
        video->setToneIntensity(ZUCore::ToneType(0), -5);
        f.converter->convert(std::shared_ptr<ZUCore::Element>(video));
        EXPECT_TRUE(shape->isEnableTone());
    });
}

TEST(CoreConverter, ColourDoodleAndEmptyItems) {
    runOnGlThread([] {
        Fixture f;
        // Doodle models take their size from this viewport, so it has to be set before the item is
        // converted.
        f.context()->setLastViewport(RectInt{0, 0, 1080, 2340});
        auto colour = element<ZUCore::ColorItem>(1);
        colour->setColor(ZUCore::Color4(0.1f, 0.2f, 0.3f, 0.4f));
        // Opacity is set to show that a colour item ignores it: transparency comes from the alpha
        // of the colour, 0.4, and the model's opacity stays 1.
        colour->setOpacity(0.5f);
        f.twice(colour);
        auto m1 = f.model("I1");
        EXPECT_FLOAT_EQ(m1->getColor().a, 0.4f);
        EXPECT_FLOAT_EQ(m1->getColor().g, 0.2f);
        EXPECT_FLOAT_EQ(m1->getOpacity(), 1.0f);
        EXPECT_EQ(m1->getMaterial(), f.context()->getMaterialManager()->request("ColorMaterial1"));

        auto doodle = element<ZUCore::DoodleItem>(2);
        // A deliberately wrong width. The converted model must report 1080 by 2340 from the last
        // viewport and not this value.
        doodle->setWidth(10);
        doodle->setDoodleType(::DoodleType(1));
        f.twice(doodle);
        auto m2 = std::dynamic_pointer_cast<DoodleModel>(f.model("I2"));
        ASSERT_NE(m2, nullptr);
        EXPECT_EQ(m2->getWidth(), 1080.0f);
        EXPECT_EQ(m2->getHeight(), 2340.0f);
        EXPECT_EQ(m2->getDoodleType(), DOODLE_TYPE_STATIC);

        auto empty = element<ZUCore::EmptyItem>(3);
        empty->setDurationMS(900);
        // Empty items take over their duration but not this flag, so the model is still visible.
        empty->setVisibility(false);
        f.twice(empty);
        EXPECT_EQ(f.model("I3")->getDuration(), 900);
        EXPECT_TRUE(f.model("I3")->isVisible());
    });
}

// ---- contents ----

TEST(CoreConverter, ImageTargetSizeAndSourceOncePerChange) {
    runOnGlThread([] {
        Fixture f;
        auto source = element<ZUCore::Image>(3);
        // In the fixture's starting view mode large images are reduced by the whole-number sample
        // size: 6000 by 1000 gives 3, hence 2000 and 1000 / 3 = 333.
        source->setTargetWidth(6000);
        source->setTargetHeight(1000);
        source->setImageStorageType(ZUCore::IMAGE_STORAGE_FILE);
        source->setFilePath("/a.png");
        // This flag gates the copying of the image source. Conversion clears it on the edit-model
        // object, so the converter writes to its input here.
        source->setNeedUpdate(true);
        f.twice(source);
        auto image = std::dynamic_pointer_cast<Image>(f.context()->getContentManager()->get(3));
        EXPECT_EQ(image->getTargetWidth(), 2000);
        EXPECT_EQ(image->getTargetHeight(), 333);
        EXPECT_EQ(image->getFilePath(), "/a.png");
        EXPECT_FALSE(source->isNeedUpdate());
        // Without need-update the source stays; with it set again the new one is taken.
        source->setFilePath("/b.png");
        // The path differs but the flag is off, so the update leaves the old source. Anyone
        // changing the source has to set the flag as well.
        f.converter->convert(std::shared_ptr<ZUCore::Element>(source));
        EXPECT_EQ(image->getFilePath(), "/a.png");
        source->setNeedUpdate(true);
        // In export mode the size is not reduced, so the same 6000 is kept. The mode is read at
        // conversion and must be set before it.
        f.context()->setViewMode(VIEW_MODE_EXPORT);
        f.converter->convert(std::shared_ptr<ZUCore::Element>(source));
        EXPECT_EQ(image->getFilePath(), "/b.png");
        EXPECT_EQ(image->getTargetWidth(), 6000);
    });
}

// Makes a stroke with two real points and, on request, a null point in front of them to exercise
// the skipping of empty entries.
std::shared_ptr<ZUCore::DoodleStroke> stroke(int colour, int size, bool emptyFirstPoint) {
    auto s = std::make_shared<ZUCore::DoodleStroke>(::PenType(0), colour, size, false);
    if (emptyFirstPoint) s->addPoint(nullptr);
    s->addPoint(std::make_shared<ZUCore::DoodlePoint>(1.0f, 2.0f, 0.5f, 0.0f, 1.0f, 10));
    s->addPoint(std::make_shared<ZUCore::DoodlePoint>(3.0f, 4.0f, 0.5f, 0.0f, 1.0f, 20));
    return s;
}

TEST(CoreConverter, DoodleContentAndStrokes) {
    runOnGlThread([] {
        Fixture f;
        auto source = element<ZUCore::Doodle>(8);
        // Sides of 300 and 400 give a diagonal of exactly 500, the value each stroke is checked
        // against below.
        source->setWidth(300);
        source->setHeight(400);
        source->setColorType(ZUCore::CONTENT_COLOR_HDR10_PLUS);
        // A path is set so that its absence afterwards means something: with export mode and
        // framework type 0 it must not be carried over.
        source->setCapturedImagePath("/captured.bin");
        // Colours are packed as alpha, red, green, blue. The alpha byte 0x80 here and 0x00 in the
        // next stroke show that it is ignored: the red stroke ends with alpha 1.
        source->getStrokeList()->push_back(stroke(0x80FF0000, 3, true));
        source->getStrokeList()->push_back(stroke(0x0000FF00, 12, false));
        f.context()->setViewMode(VIEW_MODE_EXPORT);
        f.context()->setFrameworkType(FrameworkType(0));
        f.twice(source);
        // A third conversion, that is a second update. Appending instead of replacing would leave
        // four strokes.
        f.converter->convert(std::shared_ptr<ZUCore::Element>(source));
        auto doodle = std::dynamic_pointer_cast<Doodle>(f.context()->getContentManager()->get(8));
        ASSERT_NE(doodle, nullptr);
        EXPECT_EQ(doodle->getCapturedImagePath(), "");
        EXPECT_EQ(doodle->getContentColorType(), DISPLAY_COLOR_HDR10);
        ASSERT_EQ(doodle->getStrokeListSize(), 2u);  // updates replace the saved strokes
        const auto& red = doodle->getStrokeList()[0];
        EXPECT_EQ(red->getStrokeColor().r, 1.0f);
        EXPECT_EQ(red->getStrokeColor().g, 0.0f);
        EXPECT_EQ(red->getStrokeColor().a, 1.0f);
        // The stroke size has a lower limit of 5: size 3 is raised to it, while 12 in the other
        // stroke is kept.
        EXPECT_EQ(red->getStrokeSize(), 5);
        EXPECT_FLOAT_EQ(red->getDiagonal(), 500.0f);
        // Three points went in, one of them null. It is dropped, so the first point left is the
        // one at x = 1.
        ASSERT_EQ(red->getPointListSize(), 2u);
        EXPECT_EQ(red->getPointList()[0]->getPointX(), 1.0f);
        const auto& green = doodle->getStrokeList()[1];
        EXPECT_EQ(green->getStrokeColor().g, 1.0f);
        EXPECT_EQ(green->getStrokeSize(), 12);
        // A null point converts to null instead of failing, which is what lets a stroke drop empty
        // entries.
        EXPECT_EQ(f.converter->convertDoodlePoint(nullptr), nullptr);
    });
}

}  // namespace

}  // namespace scene_core_converter_test
