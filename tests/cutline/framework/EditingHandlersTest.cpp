// Element, animation and doodle handlers: model changes and the engine calls they make.
#include <platform/LogCapture.h>

#include <limits>

#include "ControllerTestSupport.h"
#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Filter.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreContext.h"

namespace cutlinetest {
namespace editing_handlers_test {
namespace {

using ZUCore::ZuCoreContext;

// Sets just the id and the name and returns the concrete type, so a caller can go on to set fields
// that Element lacks. The element type stays as T's constructor left it.
template <typename T>
std::shared_ptr<T> make(int id, const char* name = "") {
    auto element = std::make_shared<T>();
    element->setId(id);
    element->setName(name);
    return element;
}

// Point i sits at (i, i), so strokes made here are told apart by their length: strokeOf(2) holds
// (0, 0) and (1, 1), and strokeOf(0) is a stroke without points.
std::shared_ptr<ZUCore::DoodleStroke> strokeOf(int points) {
    auto stroke = std::make_shared<ZUCore::DoodleStroke>();
    for (int i = 0; i < points; ++i) stroke->addPoint(std::make_shared<ZUCore::DoodlePoint>(i, i, 1, 0, 0, i));
    return stroke;
}

// Successive batches join up when first continues the earlier count: pointsFrom(0, 3) gives x 0,
// 1, 2 and pointsFrom(3, 3) gives 3, 4, 5, so in the merged stroke each x equals its index.
std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>> pointsFrom(int first, int count) {
    auto list = std::make_shared<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>();
    for (int i = 0; i < count; ++i) {
        list->push_back(std::make_shared<ZUCore::DoodlePoint>(first + i, first + i, 1, 0, 0, first + i));
    }
    return list;
}

std::shared_ptr<std::vector<int>> ids(std::initializer_list<int> values) {
    return std::make_shared<std::vector<int>>(values);
}

class EditingFixture : public ControllerFixture {
protected:
    // The base start-up comes first because the controller and the harness do not exist before it.
    // The clear then drops the calls made by start-up, which lets tests compare the whole log with
    // an exact list.
    void SetUp() override {
        ControllerFixture::SetUp();
        initializePreview();
        harness->log.clear();
    }
    // The model is a singleton that the controller thread changes. Tests call sync() before they
    // read it, otherwise they could see it before the posted work is done.
    ZuCoreContext* model() { return ZuCoreContext::getInstance(); }
    // Null for an unknown id and also for a stored object that is not a Layer, so a null result
    // alone does not tell the two apart.
    std::shared_ptr<ZUCore::Layer> layer(int id) {
        return std::dynamic_pointer_cast<ZUCore::Layer>(model()->getLayerManager()->get(id));
    }
    std::shared_ptr<ZUCore::Item> item(int id) {
        return std::dynamic_pointer_cast<ZUCore::Item>(model()->getItemManager()->get(id));
    }
    // Creates without the resume flag and waits. The model does not take over the object passed
    // in: for an item it keeps a new one with the id and name, so further fields need an update
    // afterwards.
    void createStored(const std::shared_ptr<ZUCore::Element>& element) {
        controller->create(element, false);
        sync();
    }
    // A media layer 10 holding video items 1 and 2, attached to the layer group; the log is cleared after.
    void buildLayer() {
        // Children are created before they are attached, since attach drops ids the model does not
        // know. The attach type names the parent: 2 puts items into layer 10, 3 puts the layer
        // into the group with id 0.
        createStored(make<ZUCore::MediaLayer>(10));
        createStored(make<ZUCore::VideoItem>(1));
        createStored(make<ZUCore::VideoItem>(2));
        controller->attach(2, 10, ids({1, 2}), -1, false);
        controller->attach(3, 0, ids({10}), -1, false);
        sync();
        harness->log.clear();
    }
};

// ---- element editing

class ElementEditingThreads : public EditingFixture {};

TEST_F(ElementEditingThreads, CreateStoresADefaultObjectAndTheEnginesGetTheParsedOne) {
    auto parsed = make<ZUCore::VideoItem>(5, "clip");
    parsed->setDurationMS(900);
    controller->create(parsed, false);
    sync();
    auto stored = std::dynamic_pointer_cast<ZUCore::VideoItem>(model()->getItemManager()->get(5));
    ASSERT_NE(stored, nullptr);
    // The model must not share the caller's object, while the engine is handed exactly that
    // object, as the check on lastElement() below shows.
    EXPECT_NE(stored, parsed);
    EXPECT_EQ(stored->getName(), "clip");
    // The 900 set above is not taken over by create; the stored item still has the default
    // duration.
    EXPECT_EQ(stored->getDuration(), 0);
    EXPECT_EQ(harness->multimedia()->lastElement(), parsed);
    controller->update(parsed, false);
    sync();
    // The pointer fetched before the update sees the new value, so update writes into the stored
    // object and does not replace it.
    EXPECT_EQ(stored->getDuration(), 900);
    EXPECT_EQ(harness->graphics()->lastElement(), parsed);
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"mm.create(1:5)", "gfx.create(1:5)", "mm.update(1:5)",
                                                              "gfx.update(1:5)"}));
}

TEST_F(ElementEditingThreads, SecondCreateOfAnIdIsRefusedWithoutEngineCalls) {
    createStored(make<ZUCore::VideoItem>(5));
    auto first = model()->getItemManager()->get(5);
    platform::ScopedLogCapture capture;
    // An image item with the id of a video item. Both kinds live in the item manager, so the ids
    // clash although the classes differ.
    createStored(make<ZUCore::ImageItem>(5));
    EXPECT_EQ(model()->getItemManager()->get(5), first);
    // The log was not cleared in between, so the single entry belongs to the first create.
    EXPECT_EQ(harness->log.count("mm.create(1:5)"), 1u);
    EXPECT_TRUE(capture.containsSubstring("ZuFrameworkController", "already exists in ZuCoreContext"));
}

TEST_F(ElementEditingThreads, ResumeCreateAndUpdateHandTheEnginesCopiesOfTheStoredElement) {
    auto parsed = make<ZUCore::VideoItem>(5, "clip");
    parsed->setDurationMS(700);
    createStored(parsed);
    // Create leaves the stored duration at 0. This update is what brings the 700 into the model,
    // and without it the check on the last copy would find 0.
    controller->update(parsed, false);
    sync();
    auto stored = model()->getItemManager()->get(5);
    // The stored object itself is passed here, unlike in a plain create. The engine must get a
    // copy, so that it does not share an object the controller may still change.
    controller->create(stored, true);
    sync();
    auto created = harness->multimedia()->lastElement();
    EXPECT_NE(created, stored);
    EXPECT_EQ(created->getId(), 5);
    controller->update(stored, true);
    sync();
    auto updated = std::dynamic_pointer_cast<ZUCore::VideoItem>(harness->multimedia()->lastElement());
    ASSERT_NE(updated, nullptr);
    // Unequal pointers with equal fields: the copy has to carry the duration and the name, not
    // just the id.
    EXPECT_NE(updated, stored);
    EXPECT_EQ(updated->getDuration(), 700);
    EXPECT_EQ(updated->getName(), "clip");
}

// Animations and other elements are refused with slightly different wording, so one of each is
// sent and both messages are checked word for word.
TEST_F(ElementEditingThreads, UpdateOfAnUnknownIdOnlyLogs) {
    platform::ScopedLogCapture capture;
    controller->update(make<ZUCore::Video>(44, "nope"), false);
    controller->update(make<ZUCore::FadeAnimation>(45, "nofade"), false);
    sync();
    EXPECT_TRUE(harness->log.calls().empty());
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onUpdateElement ( id: 44 name: nope ) not exist in ZuCoreContext. "
                                 "Please create() before update() "));
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onUpdateElement ( id: 45 name: nofade ) not exist in ZuCoreContext. "
                                 "Please call create() first before update() "));
    // An unknown id sends no event to the app. A refused value does, as the trim and number tests
    // below check.
    EXPECT_TRUE(listener->controllerEvents().empty());
}

// A trim that keeps nothing of the clip is refused where the update is taken: the item keeps what it had, the
// engines hear nothing, and the app gets the item error. The kit's default 0..0 (no trim set) and a trim of one
// millisecond are taken.
struct TrimCase {
    const char* name;
    bool audio;
    int64_t startMs;
    int64_t endMs;
    // The expected outcome. It selects which half of the test runs.
    bool taken;
};

class ElementEditingTrimThreads : public EditingFixture, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(ElementEditingTrimThreads, RefusesATrimThatKeepsNothing) {
    constexpr int kId = 5;
    constexpr int64_t kKeptStartMs = 250;
    constexpr int64_t kKeptEndMs = 1500;
    const TrimCase& c = GetParam();
    // Builds the same trim on either kind of item. The setters are called on the concrete type,
    // and the result is returned as the common base.
    auto withTrim = [&](int64_t startMs, int64_t endMs) -> std::shared_ptr<ZUCore::Item> {
        if (c.audio) {
            auto audio = make<ZUCore::AudioItem>(kId, "clip");
            audio->setStartContentTimeMs(startMs);
            audio->setEndContentTimeMs(endMs);
            return audio;
        }
        auto video = make<ZUCore::VideoItem>(kId, "clip");
        video->setStartContentTimeMs(startMs);
        video->setEndContentTimeMs(endMs);
        return video;
    };
    // The kept trim cannot come with the create, which stores just the id and name, so an update
    // puts 250..1500 in place. No case uses those numbers, so the later checks can tell a refused
    // update from one that was taken.
    createStored(withTrim(0, 0));
    controller->update(withTrim(kKeptStartMs, kKeptEndMs), false);
    sync();
    // Drops the calls of the two set-up steps, leaving just those of the update under test.
    harness->log.clear();
    platform::ScopedLogCapture capture;
    controller->update(withTrim(c.startMs, c.endMs), false);
    sync();
    // The trim is read through ItemAudio, which serves both the video and the audio cases. The raw
    // pointer outlives the temporary shared pointer because the item manager still holds the item.
    const auto* stored = dynamic_cast<const ZUCore::ItemAudio*>(item(kId).get());
    ASSERT_NE(stored, nullptr);
    if (c.taken) {
        EXPECT_EQ(stored->getStartContentTimeMs(), c.startMs);
        EXPECT_EQ(stored->getEndContentTimeMs(), c.endMs);
        EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"mm.update(1:5)", "gfx.update(1:5)"}));
        // A trim that is taken is silent towards the app: the new values are stored and both
        // engines are told.
        EXPECT_TRUE(listener->controllerEvents().empty());
        return;
    }
    EXPECT_EQ(stored->getStartContentTimeMs(), kKeptStartMs);
    EXPECT_EQ(stored->getEndContentTimeMs(), kKeptEndMs);
    EXPECT_TRUE(harness->log.calls().empty());
    ASSERT_TRUE(listener->waitForControllerEvents(1));
    // Type 101 with detail 1, then the element type, which is 1 for an item, and the id 5 in
    // extension2.
    EXPECT_EQ(listener->controllerEvents(), (std::vector<ControllerEvent>{{101, 1, 1, kId}}));
    EXPECT_TRUE(capture.containsSubstring("ZuFrameworkController",
                                          "refused: trim " + std::to_string(c.startMs) + ".." +
                                              std::to_string(c.endMs) + " ms keeps nothing of the clip"));
}

// An end after the start is taken: 1000..1001 keeps 1 ms. 1000..1000 keeps nothing and is refused,
// as is 800..0, because an end of 0 counts as unset just when the start is 0 too. The names become
// part of the test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trims, ElementEditingTrimThreads,
                         ::testing::Values(TrimCase{"reversed", false, 2000, 1000, false},
                                           TrimCase{"empty", false, 1000, 1000, false},
                                           TrimCase{"audio_reversed", true, 800, 0, false},
                                           TrimCase{"unset", false, 0, 0, true},
                                           TrimCase{"one_ms", false, 1000, 1001, true},
                                           TrimCase{"audio_one_ms", true, 0, 1, true}),
                         [](const ::testing::TestParamInfo<TrimCase>& p) { return std::string(p.param.name); });

// A number that is not one, where no default of the kit stands for it, is refused where the element is taken: the
// element keeps what it had, the engines hear nothing and the app gets the element error at once.
struct ValueCase {
    const char* name;
    // The element of id 5 with the value in the place the case tests.
    std::shared_ptr<ZUCore::Element> (*make)(float value);
    // The words the refusal message uses for the field, so the test also proves that the right
    // field was blamed.
    const char* value;
    float bad;
    bool atCreate;  // a filter comes in full with its create
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A finite number that each updated case is first created with, so the element exists when the bad
// value arrives.
constexpr float kGood = 1.0f;

// T is deduced from the value and has to fit the key-frame list that Kind takes. The curve point
// defaults to a finite 0, so a bad value is then the one thing wrong with the frame.
template <typename Kind, typename T>
std::shared_ptr<ZUCore::Element> animationOf(T value, float curveX1 = 0.0f) {
    auto animation = make<Kind>(5, "bad");
    auto frame = std::make_shared<ZUCore::KeyFrame<T>>();
    frame->value = value;
    frame->x1 = curveX1;
    animation->setKeyFrameList(std::make_shared<ZUCore::KeyFrameList<T>>(ZUCore::KeyFrameList<T>{frame}));
    return animation;
}

// Sets just the width. One bad number among the placement fields has to be enough for a refusal.
template <typename Kind>
std::shared_ptr<ZUCore::Element> placed(float size) {
    auto element = make<Kind>(5, "bad");
    element->setWidth(size);
    return element;
}

class ElementEditingValueThreads : public EditingFixture, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ElementEditingValueThreads, RefusesANumberThatIsNotOne) {
    const ValueCase& c = GetParam();
    // An update needs an element to apply to; without one it would be dropped as an unknown id and
    // no event would come. The filter case tests create itself, so nothing may exist under id 5
    // yet.
    if (!c.atCreate) createStored(c.make(kGood));
    harness->log.clear();
    platform::ScopedLogCapture capture;
    // Kept in a variable because its element type is needed again for the expected event.
    const std::shared_ptr<ZUCore::Element> bad = c.make(c.bad);
    if (c.atCreate) {
        controller->create(bad, false);
    } else {
        controller->update(bad, false);
    }
    sync();
    EXPECT_TRUE(harness->log.calls().empty());
    // Stops the test here if no event came, rather than comparing an empty list.
    ASSERT_TRUE(listener->waitForControllerEvents(1));
    EXPECT_EQ(listener->controllerEvents(),
              (std::vector<ControllerEvent>{{101, 1, static_cast<int>(bad->getElementType()), 5}}));
    EXPECT_TRUE(capture.containsSubstring("ZuFrameworkController",
                                          std::string("refused: its ") + c.value + " is not a finite number"));
}

// The second of the four numbers is the bad one and the rest are 0, so checking just the first
// would miss it.
std::shared_ptr<ZUCore::Element> filterOption(float saturation) {
    auto item = make<ZUCore::ImageItem>(5, "bad");
    item->setFilterOption(std::make_shared<ZUCore::FilterOption>(0.0f, saturation, 0.0f, 0.0f));
    return item;
}

std::shared_ptr<ZUCore::Element> filterIntensity(float intensity) {
    auto item = make<ZUCore::VideoItem>(5, "bad");
    item->setFilterIntensity(intensity);
    return item;
}

// Only red varies; the other channels are finite.
std::shared_ptr<ZUCore::Element> colour(float red) {
    auto item = make<ZUCore::ColorItem>(5, "bad");
    item->setColor(ZUCore::Color4(red, 0.0f, 0.0f, 1.0f));
    return item;
}

// The volume sits four steps down: item, segment map, segment, region list, region. The check has
// to walk the whole chain, as every level above the region is well formed.
std::shared_ptr<ZUCore::Element> audioVolume(float volume) {
    auto item = make<ZUCore::AudioItem>(5, "bad");
    auto region = std::make_shared<ZUCore::AudioRegion>();
    region->setVolume(volume);
    auto segment = std::make_shared<ZUCore::AudioSegment>();
    segment->setRegionList(std::make_shared<ZUCore::AudioRegionList>(ZUCore::AudioRegionList{region}));
    auto segments = std::make_shared<ZUCore::AudioSegmentMap>();
    segments->emplace("voice", segment);
    item->setAudioSegmentMap(segments);
    return item;
}

// The bad tone is set at index 3 and the others keep their defaults, so a check that stopped at
// index 0 would let it through.
std::shared_ptr<ZUCore::Element> toneFrame(float tone) {
    ZUCore::ToneInfo tones;
    tones.setTone(3, tone);
    return animationOf<ZUCore::ToneAnimation>(tones);
}

std::shared_ptr<ZUCore::Element> waveFrame(float speed) {
    return animationOf<ZUCore::WaveAnimation>(std::make_shared<ZUCore::WaveInfo>(20, 20, speed, 0.0f));
}

// The filter option in the frame is a default one, which leaves the intensity as the sole bad
// number.
std::shared_ptr<ZUCore::Element> filterFrame(float intensity) {
    return animationOf<ZUCore::FilterAnimation>(
        std::make_shared<ZUCore::FilterInfo>(1, intensity, std::make_shared<ZUCore::FilterOption>()));
}

std::shared_ptr<ZUCore::Element> fadeFrame(float progress) { return animationOf<ZUCore::FadeAnimation>(progress); }

// The literal makes T an int, which cannot hold a NaN. The frame's value is fine here, and the
// refusal has to come from the curve point.
std::shared_ptr<ZUCore::Element> alphaCurve(float x1) { return animationOf<ZUCore::AlphaAnimation>(255, x1); }

std::shared_ptr<ZUCore::Element> filterStrength(float power) {
    auto filter = make<ZUCore::Filter>(5, "bad");
    filter->setGrainPower(power);
    return filter;
}

// Both NaN and infinity appear, since a test for NaN alone would accept an infinite width. The
// last case is the one refused at create; the others create a good element and refuse its update.
INSTANTIATE_TEST_SUITE_P(
    Values, ElementEditingValueThreads,
    ::testing::Values(ValueCase{"item_width", placed<ZUCore::ImageItem>, "panel size", kNaN, false},
                      ValueCase{"layer_width", placed<ZUCore::MediaLayer>, "panel size", kInfinity, false},
                      ValueCase{"filter_intensity", filterIntensity, "filter intensity", kNaN, false},
                      ValueCase{"filter_option", filterOption, "filter option", kNaN, false},
                      ValueCase{"colour", colour, "colour", kNaN, false},
                      ValueCase{"audio_region_volume", audioVolume, "audio region volume", kInfinity, false},
                      ValueCase{"tone_key_frame", toneFrame, "key-frame value", kNaN, false},
                      ValueCase{"wave_key_frame", waveFrame, "key-frame value", kNaN, false},
                      ValueCase{"filter_key_frame", filterFrame, "key-frame value", kInfinity, false},
                      ValueCase{"transition_key_frame", fadeFrame, "key-frame value", kNaN, false},
                      ValueCase{"key_frame_curve", alphaCurve, "key-frame curve", kNaN, false},
                      ValueCase{"filter_strength", filterStrength, "filter strength", kNaN, true}),
    [](const ::testing::TestParamInfo<ValueCase>& p) { return std::string(p.param.name); });

TEST_F(ElementEditingThreads, LayerGroupKeepsTheRootId) {
    auto parsed = make<ZUCore::LayerGroup>(5, "root");
    createStored(parsed);
    // The id 5 of the request is ignored but its name is taken. The engines are told 0 as well, so
    // model and engines agree on the id of the group.
    EXPECT_EQ(model()->getLayerGroup()->getId(), 0);
    EXPECT_EQ(model()->getLayerGroup()->getName(), "root");
    EXPECT_EQ(harness->log.count("mm.create(3:0)"), 1u);
}

TEST_F(ElementEditingThreads, RemoveTellsTheEnginesFirstAndLeavesChildrenInTheirManagers) {
    buildLayer();
    platform::ScopedLogCapture capture;
    controller->remove(2, 10);
    // The engines are told about this removal even though the model then refuses it as an invalid
    // target, which shows that they are called before the model is changed.
    controller->remove(3, 0);
    sync();
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"mm.remove(2:10)", "gfx.remove(2:10)", "mm.remove(3:0)", "gfx.remove(3:0)"}));
    ASSERT_NE(item(1), nullptr);
    // The layer's removal resets the parent of its items to -1 and leaves the items themselves in
    // their manager, ready to be attached elsewhere.
    EXPECT_EQ(item(1)->getParent(), -1);
    EXPECT_EQ(layer(10), nullptr);
    EXPECT_TRUE(capture.contains("ZuFrameworkController", "[ZU Framework] onRemoveElement : Invalid Target"));
}

TEST_F(ElementEditingThreads, AttachAtAnIndexKeepsTheListOrder) {
    createStored(make<ZUCore::MediaLayer>(10));
    for (int id : {1, 2, 3}) createStored(make<ZUCore::VideoItem>(id));
    // Index -1 appends, so the layer holds [3]. The next call inserts the pair at 0 in its given
    // order, which makes [1, 2, 3] and not [2, 1, 3].
    controller->attach(2, 10, ids({3}), -1, false);
    controller->attach(2, 10, ids({1, 2}), 0, false);
    sync();
    EXPECT_EQ(layer(10)->getChildren(), (std::vector<int>{1, 2, 3}));
    // The engines get each batch with its own index and not the resulting list, so they have to
    // apply the insertions in the same order.
    EXPECT_EQ(harness->log.matching("gfx.attach"),
              (std::vector<std::string>{"gfx.attach(2:10:[3]:-1)", "gfx.attach(2:10:[1,2]:0)"}));
    EXPECT_EQ(item(2)->getParent(), 10);
}

TEST_F(ElementEditingThreads, AttachSkipsMissingAndDuplicateChildrenAndRefusesAMissingParent) {
    buildLayer();
    createStored(make<ZUCore::VideoItem>(3));
    harness->log.clear();
    // The layer starts as [1, 2]. Of 2, 99 and 3 just the 3 is left, and the engines are sent that
    // filtered list, not the one requested.
    controller->attach(2, 10, ids({2, 99, 3}), -1, false);  // 2 already a child, 99 unknown
    controller->attach(2, 77, ids({3}), -1, false);         // no layer 77
    // The parent id is not what stops this call, since type 3 goes to the root group whatever id
    // is given. An empty remainder makes no engine call at all.
    controller->attach(3, 55, ids({10, 88}), -1, false);    // 10 listed, 88 unknown: nothing to attach
    sync();
    EXPECT_EQ(layer(10)->getChildren(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"mm.attach(2:10:[3]:-1)", "gfx.attach(2:10:[3]:-1)"}));
}

TEST_F(ElementEditingThreads, AttachToTheLayerGroupSendsTheRootIdAndResumeSendsTheTaskUnchanged) {
    createStored(make<ZUCore::MediaLayer>(10));
    harness->log.clear();
    controller->attach(3, 42, ids({10}), -1, false);
    // With the resume flag the unknown child 99, the parent id 42 and the index 3 all go through
    // as they are, and the model's list stays [10].
    controller->attach(3, 42, ids({10, 99}), 3, true);
    sync();
    EXPECT_EQ(model()->getLayerGroup()->getChildren(), (std::vector<int>{10}));
    EXPECT_EQ(harness->log.matching("mm.attach"),
              (std::vector<std::string>{"mm.attach(3:0:[10]:-1)", "mm.attach(3:42:[10,99]:3)"}));
}

TEST_F(ElementEditingThreads, DetachFindsTheLayerThroughTheItemAndRefusesMissingIds) {
    buildLayer();
    // The type names the parent's kind while the id is the child's: 2 with 1 takes item 1 out of
    // its layer. The layer is found through the item's own parent id.
    controller->detach(2, 1);
    // The first detach set the parent to -1, so there is no layer to look up and the engines are
    // not told a second time.
    controller->detach(2, 1);   // no parent any more
    controller->detach(2, 99);  // no such item
    controller->detach(3, 98);  // no such layer
    controller->detach(3, 10);
    sync();
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"mm.detach(2:1)", "gfx.detach(2:1)", "mm.detach(3:10)",
                                                              "gfx.detach(3:10)"}));
    // Detaching layer 10 from the group leaves the layer's own children alone; item 2 is still in
    // it.
    EXPECT_EQ(layer(10)->getChildren(), (std::vector<int>{2}));
    EXPECT_EQ(item(1)->getParent(), -1);
    EXPECT_TRUE(model()->getLayerGroup()->getChildren().empty());
}

TEST_F(ElementEditingThreads, ContentOfAnUnknownKindIsNotStored) {
    platform::ScopedLogCapture capture;
    // An element marked as content that is not a content object of a known kind.
    auto odd = make<ZUCore::VideoItem>(3);
    // The handler goes by the element type, so this object reaches the content branch although its
    // class is a video item.
    odd->setElementType(ZUCore::ELEMENT_CONTENT);
    createStored(odd);
    EXPECT_EQ(model()->getContentManager()->get(3), nullptr);
    EXPECT_TRUE(harness->log.calls().empty());
    EXPECT_TRUE(capture.contains("ZuFrameworkController", "[ZU Framework] onCreateElement Content Create Failed"));
}

// ---- animations

class AnimationHandlerThreads : public EditingFixture {};

TEST_F(AnimationHandlerThreads, TransitionsGoToBothEnginesOtherAnimationsToGraphicsOnly) {
    buildLayer();
    // Fade counts as a transition and scale does not, so the two animations end up in different
    // lists of the same layer, and the scale never reaches the multimedia engine.
    createStored(make<ZUCore::FadeAnimation>(20));
    createStored(make<ZUCore::ScaleAnimation>(21));
    harness->log.clear();
    controller->attachAnimation(10, 20, 2, false);
    controller->attachAnimation(10, 21, 2, false);
    sync();
    EXPECT_EQ(layer(10)->getTransitionAnimationList(), (std::list<int>{20}));
    EXPECT_EQ(layer(10)->getAnimationList(), (std::vector<int>{21}));
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"mm.attachAnimation(2:10:20)", "gfx.attachAnimation(2:10:20)",
                                        "gfx.attachAnimation(2:10:21)"}));
    // The engines hold a copy of the layer, not the stored one.
    EXPECT_NE(harness->graphics()->lastElement(), layer(10));

    // A resumed attach must not add the id to the model again; the list below still holds a single
    // 21.
    controller->attachAnimation(10, 21, 2, true);
    // The multimedia engine was told of this transition at attach, and the model's transition list
    // has to be empty again afterwards.
    controller->detachAnimation(10, 20, 2);
    sync();
    EXPECT_EQ(layer(10)->getAnimationList(), (std::vector<int>{21}));
    EXPECT_TRUE(layer(10)->getTransitionAnimationList().empty());
}

TEST_F(AnimationHandlerThreads, UiAnimationsAndTheLayerGroup) {
    createStored(make<ZUCore::AlphaAnimation>(30));
    harness->log.clear();
    // Type 5 addresses the animations of the user interface and type 3 the layer group. Neither
    // needs a target id, so the -1 becomes 0 in the engine calls.
    controller->attachAnimation(-1, 30, 5, false);
    controller->attachAnimation(-1, 30, 3, false);
    controller->clearAnimations(-1, 3);
    sync();
    // Clearing the group's animations leaves the user interface list alone, although both held the
    // same animation 30.
    EXPECT_EQ(model()->getAnimationManager()->getUIAnimationList(), (std::vector<int>{30}));
    EXPECT_TRUE(model()->getLayerGroup()->getAnimationList().empty());
    // The alpha animation was attached in the graphics engine alone, yet the clear goes to both,
    // because it names no animation whose kind could decide.
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"gfx.attachAnimation(5:0:30)", "gfx.attachAnimation(3:0:30)",
                                        "mm.clearAnimations(3:0)", "gfx.clearAnimations(3:0)"}));
}

TEST_F(AnimationHandlerThreads, MissingAnimationsTargetsAndKindsReachNoEngine) {
    createStored(make<ZUCore::AlphaAnimation>(30));
    harness->log.clear();
    platform::ScopedLogCapture capture;
    // Item 1 does not exist here either, but the message checked below names the animation, so the
    // missing animation has to be reported even when the target is missing too.
    controller->attachAnimation(1, 99, 1, false);  // no animation 99
    controller->attachAnimation(77, 30, 1, false);  // no item 77
    controller->detachAnimation(77, 30, 2);         // no layer 77
    controller->clearAnimations(77, 1);
    // Animation 30 exists, so this call gets as far as the choice of target and fails on type 4.
    controller->attachAnimation(1, 30, 4, false);  // an animation is no target
    sync();
    EXPECT_TRUE(harness->log.calls().empty());
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onAttachAnimation can't control animation id = 99"));
    EXPECT_TRUE(capture.contains("ZuFrameworkController", "[ZU Framework] onAttachAnimation : Invalid Target"));
}

// ---- doodles

class DoodleHandlerThreads : public EditingFixture {
protected:
    // Looks the item up afresh each time; null if id 40 is missing or is not a doodle item.
    std::shared_ptr<ZUCore::DoodleItem> doodle() {
        return std::dynamic_pointer_cast<ZUCore::DoodleItem>(model()->getItemManager()->get(40));
    }
    void SetUp() override {
        EditingFixture::SetUp();
        createStored(make<ZUCore::DoodleItem>(40));
        // Item 41 shares the item manager with the doodle, so looking it up succeeds and the
        // refusal has to come from its kind.
        createStored(make<ZUCore::VideoItem>(41));
        harness->log.clear();
    }
};

TEST_F(DoodleHandlerThreads, LiveStrokeCollectsItsPointsAndGraphicsGetsCopiesAndNewPoints) {
    // Starts empty. The model keeps this very object, which is why the test can watch the points
    // arrive through its own pointer.
    auto stroke = std::make_shared<ZUCore::DoodleStroke>();
    controller->startDoodle(40, stroke);
    controller->drawDoodle(40, pointsFrom(0, 3));
    controller->drawDoodle(40, pointsFrom(3, 3));
    controller->finishDoodle(40);
    sync();
    ASSERT_EQ(doodle()->getStrokeListSize(), 1u);
    ASSERT_EQ(stroke->getPointListSize(), 6u);
    // The two batches give x 0 to 2 and 3 to 5, so x equals the index only if they were appended
    // in order with nothing lost or repeated.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(stroke->getPointList()[i]->getPointX(), i);
    // Each draw carries its own 3 points; a second entry ending in 6 would mean the whole stroke
    // was sent again. The multimedia engine takes no part in doodles.
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"gfx.startDoodle(1:40)", "gfx.drawDoodle(1:40:3)", "gfx.drawDoodle(1:40:3)",
                                        "gfx.finishDoodle(1:40)"}));
    auto gfx = harness->graphics();
    // The live stroke goes on growing on the controller's side, so graphics must hold a copy and
    // be told of further points through drawDoodle.
    EXPECT_NE(gfx->lastStroke(), stroke);
    EXPECT_NE(gfx->lastElement(), doodle());
}

TEST_F(DoodleHandlerThreads, AttachDetachAndResume) {
    controller->attachStroke(40, strokeOf(2), false);
    controller->attachStroke(40, strokeOf(4), false);
    // The resumed stroke goes to the engine but not into the model, which still holds the strokes
    // of 2 and 4 points.
    controller->attachStroke(40, strokeOf(1), true);
    controller->detachStroke(40);
    sync();
    // Detach takes the last stroke of the model, the one with 4 points, and leaves the one with 2.
    // The engine saw three attaches, since the resumed one counts there.
    ASSERT_EQ(doodle()->getStrokeListSize(), 1u);
    EXPECT_EQ((*doodle()->getStrokeList())[0]->getPointListSize(), 2u);
    EXPECT_EQ(harness->log.count("gfx.attachStroke(1:40)"), 3u);
    EXPECT_EQ(harness->log.count("gfx.detachStroke(1:40)"), 1u);
}

TEST_F(DoodleHandlerThreads, UnknownItemsOtherKindsAndDrawsWithoutStrokeAreRefused) {
    platform::ScopedLogCapture capture;
    controller->startDoodle(99, strokeOf(0));
    controller->startDoodle(41, strokeOf(0));  // a video item
    controller->drawDoodle(41, pointsFrom(0, 2));
    // A draw does not start a stroke by itself; the stroke list has to be still empty at the end.
    controller->drawDoodle(40, pointsFrom(0, 2));  // no stroke started yet
    controller->drawDoodle(40, nullptr);
    controller->saveDoodle(99);
    sync();
    EXPECT_TRUE(harness->log.calls().empty());
    // The refused calls must not have turned the video item into something else or replaced it.
    EXPECT_EQ(item(41)->getType(), ZUCore::ITEM_VIDEO);
    EXPECT_EQ(doodle()->getStrokeListSize(), 0u);
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onStartDoodle : DoodleItem doesn't exist in ItemManager"));
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onStartDoodle : Item (id: 41) is not a DoodleItem"));
}

TEST_F(DoodleHandlerThreads, AfterFinalizeLiveDrawingIsRefusedButStrokeEditsStillApply) {
    controller->finalize();
    // Drops what was reported up to this point, so the events counted below come from the calls
    // that follow.
    listener->clear();
    controller->startDoodle(40, strokeOf(0));
    controller->saveDoodle(40);
    controller->attachStroke(40, strokeOf(1), false);
    sync();
    // Two of the three calls are reported, the start and the save. The attached stroke is not
    // refused and shows up in the model below, which outlives the engines.
    ASSERT_EQ(listener->controllerEvents().size(), 2u);
    EXPECT_EQ(listener->controllerEvents()[0], (ControllerEvent{100, 3, -1, 8}));
    EXPECT_EQ(doodle()->getStrokeListSize(), 1u);
}

}  // namespace
}  // namespace editing_handlers_test
}  // namespace cutlinetest
