// Graphics layers: children's local times and activity, the active model, cache loads per layer type, the
// transition neighbours and their buffers, and the render list with transition models ahead of the items.
#include "../engine/SceneTestSupport.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/scene/Layer.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUGraphics/scene/TransitionModel.h"

#include <gtest/gtest.h>

namespace scene_layer_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;

// An image content that counts loads and unloads.
class CountingContent : public Content {
public:
    // The context is left empty because no override here uses one. The id is what the caches are
    // searched by, so it has to be distinct within a scene.
    explicit CountingContent(int id) : Content(std::weak_ptr<Context>(), CONTENT_KIND_IMAGE) { setId(id); }
    void load(DisplayColorType) override { loaded = true; }
    void unload(DisplayColorType) override { loaded = false; }
    bool isLoaded(DisplayColorType) const override { return loaded; }
    int getCacheTargetSize() override { return 1; }
    void hdrTextureExtract(DisplayColorType) override {}
    // Shows the current state and not a number of calls: a second load without an unload changes
    // nothing.
    bool loaded = false;
};

// An image content whose source cannot be read, as the image content reports it.
class FailingContent : public CountingContent {
public:
    using CountingContent::CountingContent;
    // Leaves loaded false, so isLoaded keeps answering no after the attempt, and the failure is
    // reported only once a load has been tried.
    void load(DisplayColorType) override { failed = true; }
    bool hasFailedToLoad() const override { return failed; }
    bool failed = false;
};

// A single layer with its items in timeline order. Child 0 is model "I1" with content 1, child 1
// is "I2" with content 2, and so on: children count from 0, names and content ids from 1.
struct LayerScene {
    explicit LayerScene(LayerType type, std::vector<std::pair<long, long>> items) : gl(8, 8) {
        layer = Layer::create(gl.context, "L1");
        layer->setLayerType(type);
        int id = 1;
        for (const auto& [duration, padding] : items) {
            auto model = Model::create(gl.context, "I" + std::to_string(id));
            model->setDuration(duration);
            model->setPadding(padding);
            // The id advances here, after the model's name has used it, which keeps name and
            // content id in step.
            model->setContent(std::make_shared<CountingContent>(id++));
            // With -1 the model goes behind those already attached, so each item starts where the
            // one before it ends, plus its own padding.
            layer->attach(model, -1);
            children.push_back(model);
        }
    }
    // Null when no model is active, which the tests compare with directly.
    std::shared_ptr<Model> activeModel() { return gl.context->getModelManager()->getActiveModel().lock(); }
    // Looks up the content the child holds now, so a content exchanged through setContent is
    // searched by its new id.
    bool inCache(const std::shared_ptr<ImageCache>& cache, int i) const {
        return cache->contains(children[i]->getContent()->getId());
    }
    // Declared first so that it is constructed before the layer and models that need its context,
    // and destroyed after them.
    GlScene gl;
    std::shared_ptr<Layer> layer;
    std::vector<std::shared_ptr<Model>> children;
};

// Padding is the gap in front of an item: with {1000, 0} and {1000, 200} the second item runs from
// 1200 to 2200, so 1100 falls in the gap and 1300 in the item.
struct TimeCase {
    std::vector<std::pair<long, long>> items;  // duration, padding
    long time;
    std::vector<bool> visible;  // after the update
    std::vector<bool> cached;   // in the media cache
    int active;                 // index of the active model, -1 for none
};

class LayerTimeTest : public testing::TestWithParam<TimeCase> {};

TEST_P(LayerTimeTest, ChildrenGetTheirLocalTimesAndOnlyTheLastVisibleStaysActive) {
    const TimeCase& c = GetParam();
    LayerScene s(LAYER_TYPE_MEDIA, c.items);
    // One update from a fresh scene, so the result depends on the time alone and not on an earlier
    // position.
    s.layer->update(c.time);
    for (size_t i = 0; i < c.visible.size(); ++i) EXPECT_EQ(s.children[i]->isVisible(), c.visible[i]) << i;
    EXPECT_EQ(s.activeModel(), c.active < 0 ? nullptr : s.children[c.active]);
    auto media = s.gl.context->getContentManager()->getMediaCache();
    for (size_t i = 0; i < c.cached.size(); ++i) EXPECT_EQ(s.inCache(media, i), c.cached[i]) << i;
}

// An item covers its start but not its end: of two 1000 ms items, 999 shows the first and 1000 the
// second. A layer updated by itself has no hold at its end, so a lone item is gone at 1000. Where
// no item is visible, nothing is cached and no model is active.
INSTANTIATE_TEST_SUITE_P(Cases, LayerTimeTest,
                         testing::Values(TimeCase{{{1000, 0}, {1000, 500}, {1000, 0}}, 1200, {false, false, false},
                                                  {false, false, false}, -1},
                                         TimeCase{{{1000, 0}, {1000, 0}}, 1000, {false, true}, {false, true}, 1},
                                         TimeCase{{{1000, 0}, {1000, 0}}, 999, {true, false}, {true, false}, 0},
                                         TimeCase{{{1000, 0}}, 1000, {false}, {false}, -1},
                                         TimeCase{{{1000, 0}, {1000, 0}}, 500, {true, false}, {true, false}, 0},
                                         TimeCase{{{1000, 0}, {1000, 200}}, 1100, {false, false}, {false, false}, -1},
                                         TimeCase{{{1000, 0}, {1000, 200}}, 1300, {false, true}, {false, true}, 1}));

// Which of the two caches a layer type loads into. The media flag doubles as the expectation for
// an active model, which only the media layer sets here.
struct CacheCase {
    LayerType type;
    bool media;
    bool decoration;
};

class LayerCacheTest : public testing::TestWithParam<CacheCase> {};

// Time 10 lies inside the single item, so a missing cache entry comes from the layer's type and
// not from an item being hidden.
TEST_P(LayerCacheTest, VisibleContentsGoToTheirLayerTypesCache) {
    LayerScene s(GetParam().type, {{1000, 0}});
    s.layer->update(10);
    auto contents = s.gl.context->getContentManager();
    EXPECT_EQ(s.inCache(contents->getMediaCache(), 0), GetParam().media);
    EXPECT_EQ(s.inCache(contents->getDecorationCache(), 0), GetParam().decoration);
    EXPECT_EQ(s.activeModel() != nullptr, GetParam().media);
}

INSTANTIATE_TEST_SUITE_P(Types, LayerCacheTest,
                         testing::Values(CacheCase{LAYER_TYPE_NONE, false, false},
                                         CacheCase{LAYER_TYPE_MEDIA, true, false},
                                         CacheCase{LAYER_TYPE_IMAGE, false, true},
                                         CacheCase{LAYER_TYPE_DOODLE, false, true},
                                         CacheCase{LAYER_TYPE_CAPTION, false, true}));

// A visible item whose content fails to load is told to the context's listener once, by the item's id, on media
// and decoration layers alike; an item shown after it is not.
class LayerFailureTest : public testing::TestWithParam<LayerType> {};

TEST_P(LayerFailureTest, AContentThatCannotBeLoadedIsItsItemsErrorOnce) {
    constexpr int kFailingItemId = 42;
    LayerScene s(GetParam(), {{1000, 0}, {1000, 0}});
    // Replaces the loadable content 1 of the first item only; the second item keeps its own and
    // must stay silent.
    s.children[0]->setContent(std::make_shared<FailingContent>(7));
    // The item id 42 differs from the content id 7 and from the model's name "I1", so reporting
    // either of those would fail the test.
    s.children[0]->setItemId(kFailingItemId);
    s.children[1]->setItemId(kFailingItemId + 1);
    std::vector<int> errors;
    s.gl.context->setItemErrorListener([&errors](int itemId) { errors.push_back(itemId); });
    // The first three times fall in the failing item (0 to 1000) and must give one error between
    // them; 1500 falls in the second item, whose content loads.
    for (long time : {0L, 500L, 999L, 1500L}) s.layer->update(time);
    EXPECT_EQ(errors, std::vector<int>{kFailingItemId});
}

INSTANTIATE_TEST_SUITE_P(Types, LayerFailureTest,
                         testing::Values(LAYER_TYPE_MEDIA, LAYER_TYPE_IMAGE, LAYER_TYPE_CAPTION));

TEST(LayerTest, InvisibleLayerOfTypeNoneLeavesItsChildrenAlone) {
    for (LayerType type : {LAYER_TYPE_NONE, LAYER_TYPE_MEDIA}) {
        LayerScene s(type, {{1000, 0}});
        s.layer->setVisibility(false);
        // Starts the child from a known hidden state. On the media layer the update has to show it
        // again although the layer itself is invisible; on the untyped layer the state must
        // survive the update.
        s.children[0]->setActive(false);
        s.layer->update(10);
        EXPECT_EQ(s.children[0]->isVisible(), type == LAYER_TYPE_MEDIA);
    }
}

// Layers in a group run side by side, unlike items in a layer. Were they laid end to end, the
// second and third would start at 1000 and 2000, and their items would be hidden at 999.
TEST(LayerTest, LayersOfAGroupAllGetTheGroupsTime) {
    GlScene gl(8, 8);
    auto group = Layer::create(gl.context, "G1");
    std::vector<std::shared_ptr<Model>> items;
    for (int k = 0; k < 3; ++k) {
        auto layer = Layer::create(gl.context, "L" + std::to_string(k));
        auto item = Model::create(gl.context, "I" + std::to_string(k));
        item->setDuration(1000);
        layer->attach(item, -1);
        group->attach(layer, -1);
        items.push_back(item);
    }
    group->update(999);  // the last millisecond of every item: at its end, 1000, it would leave it
    for (const auto& item : items) EXPECT_TRUE(item->isVisible()) << item->getName();
}

// A group of a media layer of clips laid end to end and an image layer of one caption from 0: at the timeline's
// end (the later of the two layers' ends) the items that end there stay on screen; one ending before it leaves at
// its end.
struct GroupEndCase {
    std::vector<long> clips;  // durations on the media layer
    long caption;             // duration on the image layer
    long time;
    std::vector<bool> clipsShown;
    bool captionShown;
};

class LayerGroupEndTest : public testing::TestWithParam<GroupEndCase> {};

// The update goes through the group because the end to hold at depends on both layers; a single
// layer knows only its own length. The models carry no content, as only their visibility is
// checked.
TEST_P(LayerGroupEndTest, ItemsEndingWithTheTimelineStayAtItsEnd) {
    const GroupEndCase& c = GetParam();
    GlScene gl(8, 8);
    auto group = Layer::create(gl.context, "G1");
    auto media = Layer::create(gl.context, "L1");
    auto images = Layer::create(gl.context, "L2");
    images->setLayerType(LAYER_TYPE_IMAGE);
    media->setLayerType(LAYER_TYPE_MEDIA);
    std::vector<std::shared_ptr<Model>> clips;
    for (long duration : c.clips) {
        // The size is taken before the push, so the names run C0, C1, ...
        clips.push_back(Model::create(gl.context, "C" + std::to_string(clips.size())));
        clips.back()->setDuration(duration);
        media->attach(clips.back(), -1);
    }
    auto caption = Model::create(gl.context, "caption");
    caption->setDuration(c.caption);
    images->attach(caption, -1);
    group->attach(media, -1);
    group->attach(images, -1);
    group->update(c.time);
    for (size_t i = 0; i < clips.size(); ++i) EXPECT_EQ(clips[i]->isVisible(), c.clipsShown[i]) << i;
    EXPECT_EQ(caption->isVisible(), c.captionShown);
}

// Two 1000 ms clips end at 2000. With a 1500 ms caption the timeline ends at 2000: the second clip
// is still shown then, the caption left at 1500, and at 2001 all are gone. With a 2500 ms caption
// the end moves to 2500, so the second clip leaves at 2000 as usual and the caption is the one
// held at 2500.
INSTANTIATE_TEST_SUITE_P(Cases, LayerGroupEndTest,
                         testing::Values(GroupEndCase{{1000, 1000}, 1500, 2000, {false, true}, false},
                                         GroupEndCase{{1000, 1000}, 1500, 1500, {false, true}, false},
                                         GroupEndCase{{1000, 1000}, 1500, 1000, {false, true}, true},
                                         GroupEndCase{{1000, 1000}, 1500, 2001, {false, false}, false},
                                         GroupEndCase{{1000, 1000}, 2000, 2000, {false, true}, true},
                                         GroupEndCase{{1000, 1000}, 2500, 2000, {false, false}, true},
                                         GroupEndCase{{1000, 1000}, 2500, 2500, {false, false}, true}));

// Makes a one-second fade from first to second without attaching it, so each test decides which
// layer holds it and when.
std::shared_ptr<FadeAnimation> makeFade(const std::shared_ptr<Context>& context, const std::shared_ptr<Model>& first,
                                        const std::shared_ptr<Model>& second) {
    auto fade = std::make_shared<FadeAnimation>(context);
    fade->setDuration(1000);
    // The two keys sit at 0 and at the full duration with linear easing, so the fade's value is
    // the elapsed share of it, for example 0.3 after 300 ms.
    fade->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
    fade->addKeyFrame(1.0f, 1000, ZUUtils::INTERPOLATION_LINEAR);
    fade->setTargets(first, second);
    return fade;
}

// The items meet at 5000, and the updates at 4800 and 5200 lie 200 ms to either side, inside the
// one-second fade.
TEST(LayerTest, TransitionNeighboursTakeTheirTargetsAndKeepBothContentsLoaded) {
    LayerScene s(LAYER_TYPE_MEDIA, {{5000, 0}, {5000, 0}});
    s.gl.context->getStorageManager()->initializeBuffers(8, 8, 2, DISPLAY_COLOR_SDR);
    auto fade = makeFade(s.gl.context, s.children[0], s.children[1]);
    // Attached through the general call on purpose: the layer has to recognize the transition and
    // file it in its own list, leaving the ordinary animations empty.
    s.layer->attachAnimation(fade);
    ASSERT_EQ(s.layer->getTransitionAnimationList().size(), 1u);
    EXPECT_TRUE(s.layer->getAnimations().empty());
    auto media = s.gl.context->getContentManager()->getMediaCache();

    s.layer->update(4800);  // the outgoing half on child 0
    EXPECT_EQ(fade->getTransitionTarget(), TRANSITION_TARGET_OUTGOING);
    // Child 1 starts only at 5000, but the fade already blends it in, so its content must be
    // loaded now. Its separate target pool keeps its picture apart from that of child 0.
    EXPECT_TRUE(s.inCache(media, 1));
    EXPECT_EQ(s.children[1]->getRenderTargetPoolType(), RENDER_TARGET_POOL_SECONDARY);
    ASSERT_TRUE(fade->isAnimating());
    auto list = std::make_shared<Node::NodeList>();
    s.layer->collectRenderModels(list);
    ASSERT_FALSE(list->empty());
    EXPECT_EQ(list->front(), fade->getTransitionModel());
    EXPECT_EQ(fade->getTransitionModel()->getWidth(), 8.0f);

    // Empties the cache so that the entries found below come from the update at 5200 and are not
    // left over from 4800.
    media->clear();
    s.layer->update(5200);  // the incoming half on child 1
    EXPECT_EQ(fade->getTransitionTarget(), TRANSITION_TARGET_INCOMING);
    EXPECT_TRUE(s.inCache(media, 0));
    EXPECT_TRUE(s.inCache(media, 1));
    EXPECT_EQ(s.activeModel(), s.children[1]);

    s.layer->update(7000);  // past the transition: its model is hidden and no longer listed first
    EXPECT_FALSE(fade->isAnimating());
    // Emptied so that the transition model listed by the earlier collection cannot still stand at
    // the front.
    list->clear();
    s.layer->collectRenderModels(list);
    // The empty check comes first because front() on an empty list is undefined.
    EXPECT_TRUE(list->empty() || list->front() != fade->getTransitionModel());
}

TEST(LayerTest, TransitionBuffersLastWhileAnyLayerHoldsATransition) {
    GlScene gl(8, 8);
    auto storage = gl.context->getStorageManager();
    storage->initializeBuffers(8, 8, 2, DISPLAY_COLOR_SDR);
    auto textures = gl.context->getTextureManager();
    auto first = Layer::create(gl.context, "L1");
    auto second = Layer::create(gl.context, "L2");
    auto a = Model::create(gl.context, "a"), b = Model::create(gl.context, "b");
    // The three fades share two models that belong to neither layer, so only the attached
    // transitions can keep the buffers alive.
    auto t1 = makeFade(gl.context, a, b), t2 = makeFade(gl.context, a, b), t3 = makeFade(gl.context, a, b);
    first->attachTransitionAnimation(t1);
    first->attachTransitionAnimation(t2);
    second->attachTransitionAnimation(t3);
    // Holders go from three to two, one and none. After t2 leaves, the first layer has no
    // transition, yet the texture must stay for t3: a release decided by one layer alone would
    // take it from the other.
    first->detachAnimation(t1);
    EXPECT_TRUE(textures->request2DTexture("TransitionTexture1"));  // one of two detached
    first->detachAnimation(t2);
    EXPECT_TRUE(textures->request2DTexture("TransitionTexture1"));  // the second layer still holds one
    second->detachAnimation(t3);
    // With the last holder gone the named texture can no longer be found.
    EXPECT_FALSE(textures->request2DTexture("TransitionTexture1"));
}

}  // namespace

}  // namespace scene_layer_test
