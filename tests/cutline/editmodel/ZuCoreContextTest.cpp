/*
 * Tests the context that owns an edit project, from its creation by the first getInstance call to
 * its release, along with the factory functions that make elements and copyElement, which detaches
 * one from the project. Elements refer to each other mostly by integer id (children, parent,
 * animation lists) and are looked up through the managers, while shared pointers decide how long
 * they live. Ids therefore have to be set before elements are attached, and a context pointer must
 * be fetched again after release. The last test builds a project of many linked elements and
 * checks that nothing in it outlives the release.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "EditModelTestSupport.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/Animation.h"
#include "editmodel/BitmapBuffer.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/ElementFactory.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/Filter.h"
#include "editmodel/FrcSupportInfo.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/PortraitVideoInfo.h"
#include "editmodel/PreviewInfo.h"
#include "editmodel/Region.h"
#include "editmodel/SlowVideoInfo.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreContext.h"

namespace zu_core_context_test {

using namespace ZUCore;

namespace {

using Context = editmodeltest::EditModelTest;

TEST_F(Context, GetInstanceBuildsOneEmptyProject) {
    // The capture has to exist before the first getInstance call, because the message checked
    // below is logged while the managers are being constructed.
    platform::ScopedLogCapture log;
    ZuCoreContext* context = ZuCoreContext::getInstance();
    EXPECT_EQ(ZuCoreContext::getInstance(), context);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] AnimationManager::AnimationManager is created"));
    EXPECT_EQ(context->getElementType(), ELEMENT_CONTEXT);
    // The manager types are compared with plain numbers, so reordering the enumerators fails here.
    EXPECT_EQ(context->getContentManager()->getType(), 0);
    EXPECT_EQ(context->getItemManager()->getType(), 1);
    EXPECT_EQ(context->getAnimationManager()->getType(), 2);
    EXPECT_EQ(context->getFilterManager()->getType(), 3);
    EXPECT_EQ(context->getLayerManager()->getType(), 4);
    EXPECT_EQ(context->getPreviewInfo()->getColorType(), CONTENT_COLOR_SDR);
    EXPECT_EQ(context->getExportInfo()->getFd(), -1);
    EXPECT_EQ(context->getAnalyzeInfo()->getElement(), nullptr);
    EXPECT_NE(context->getFrcSupportInfo(VIEW_MODE_EXPORT), nullptr);
    // The layer group is not registered in any manager.
    EXPECT_EQ(context->getLayerManager()->get(0), nullptr);
}

// After release the next getInstance starts from scratch: root group id 0 named "LayerGroup", nothing stored.
TEST_F(Context, ReleaseGivesAFreshProject) {
    ZuCoreContext* context = ZuCoreContext::getInstance();
    auto group = std::make_shared<LayerGroup>();
    group->setId(5);
    group->setName("fromJava");
    context->getLayerGroup()->update(group);
    EXPECT_EQ(context->getLayerGroup()->getId(), 5);
    auto layer = context->getLayerManager()->create(1, LAYER_MEDIA, "");
    context->getLayerGroup()->attach(std::static_pointer_cast<Layer>(layer));
    context->getItemManager()->create(2, ITEM_VIDEO, "");
    context->getExportInfo()->setWidth(1280);
    // A weak pointer lets the test see the group die without keeping it alive. It also shows that
    // update copied into the context's own group: had the context adopted the local one, that
    // variable would still hold it.
    std::weak_ptr<LayerGroup> oldGroup = context->getLayerGroup();

    ZuCoreContext::release();
    ZuCoreContext::release();  // nothing to release: no effect
    EXPECT_TRUE(oldGroup.expired());
    // The pointer obtained before the release is dangling by now, so it is fetched again before
    // any use.
    context = ZuCoreContext::getInstance();
    EXPECT_EQ(context->getLayerGroup()->getId(), 0);
    EXPECT_EQ(context->getLayerGroup()->getName(), "LayerGroup");
    EXPECT_TRUE(context->getLayerGroup()->getChildren().empty());
    EXPECT_TRUE(context->getLayerManager()->getMap().empty());
    EXPECT_TRUE(context->getItemManager()->getMap().empty());
    EXPECT_EQ(context->getExportInfo()->getWidth(), 0);
}

TEST_F(Context, ExportInfoCanBeReplacedByAFreshRecord) {
    ZuCoreContext* context = ZuCoreContext::getInstance();
    std::shared_ptr<ExportInfo> held = context->getExportInfo();
    auto fresh = std::make_shared<ExportInfo>(1920, 1080, 7);
    context->setExportInfo(fresh);
    EXPECT_EQ(context->getExportInfo(), fresh);
    EXPECT_EQ(held->getWidth(), 0);  // a reader of the former record is not disturbed
    platform::ScopedLogCapture log;
    // Null is refused and logged, and the current record stays, so a caller of getExportInfo does
    // not end up with null this way.
    context->setExportInfo(nullptr);
    EXPECT_EQ(context->getExportInfo(), fresh);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] setExportInfo exportInfo is nullptr"));
}

TEST(ElementFactories, EveryKindByValue) {
    for (int type = 0; type <= 7; ++type) {
        // Casting from a plain number ties each kind to its numeric value, and the dynamic cast
        // shows that the object made really derives from Content.
        auto content = std::dynamic_pointer_cast<Content>(createContent(static_cast<ContentType>(type)));
        ASSERT_NE(content, nullptr) << type;
        EXPECT_EQ(content->getType(), type);
        EXPECT_EQ(content->getId(), 0);
    }
    // One past the last kind gives null, not a default object, so the result has to be checked
    // when the number comes from outside.
    EXPECT_EQ(createContent(static_cast<ContentType>(8)), nullptr);
    for (int type = 0; type <= 8; ++type) {
        auto item = std::dynamic_pointer_cast<Item>(createItem(static_cast<ItemType>(type)));
        ASSERT_NE(item, nullptr) << type;
        EXPECT_EQ(item->getType(), type);
    }
    EXPECT_EQ(createItem(static_cast<ItemType>(-1)), nullptr);
    for (int type = 0; type <= 4; ++type) {
        auto layer = std::dynamic_pointer_cast<Layer>(createLayer(static_cast<LayerType>(type)));
        ASSERT_NE(layer, nullptr) << type;
        EXPECT_EQ(layer->getType(), type);
        // This works only if the object is already owned by a shared pointer, so the factory must
        // not hand out one built around a bare member or stack object.
        EXPECT_EQ(layer->shared_from_this(), layer);
    }
    EXPECT_EQ(createLayer(static_cast<LayerType>(5)), nullptr);
    // Animation kinds are counted from 1 here, and ANIMATION_NONE produces no object.
    for (int type = 1; type <= 10; ++type) {
        auto animation = std::dynamic_pointer_cast<Animation>(createAnimation(static_cast<AnimationType>(type)));
        ASSERT_NE(animation, nullptr) << type;
        EXPECT_EQ(animation->getAnimationType(), type);
    }
    EXPECT_EQ(createAnimation(ANIMATION_NONE), nullptr);
    EXPECT_EQ(createAnimation(static_cast<AnimationType>(11)), nullptr);
    for (int type = 1; type <= 4; ++type) {
        auto transition =
            std::dynamic_pointer_cast<TransitionAnimation>(createTransition(static_cast<TransitionType>(type)));
        ASSERT_NE(transition, nullptr) << type;
        EXPECT_EQ(transition->getTransitionType(), type);
        // The four transition kinds share a single animation type, so they can be told apart only
        // by getTransitionType.
        EXPECT_EQ(transition->getAnimationType(), ANIMATION_TRANSITION);
    }
    EXPECT_EQ(createTransition(TRANSITION_NONE), nullptr);
}

// A copy for an engine: equal to the stored element, with the lists update never copies, and not moved by later
// changes to the stored element.
TEST_F(Context, CopiesOfStoredElementsAreIndependent) {
    auto layer = std::make_shared<MediaLayer>();
    layer->setId(3);
    layer->setVolume(60);
    auto item = std::make_shared<VideoItem>();
    item->setId(8);
    // Attaching links both sides by id: the layer lists 8 and the item gets parent 3. Both ids are
    // set beforehand because the lists store the number, not the object.
    layer->attach(item);
    auto scale = std::make_shared<ScaleAnimation>();
    scale->setId(4);
    scale->getKeyFrameList()->push_back(std::make_shared<KeyFrame<std::shared_ptr<ZUMath::Vector3>>>());
    item->attachAnimation(scale);
    layer->attachAnimation(scale);
    auto fade = std::make_shared<FadeAnimation>();
    fade->setId(5);
    layer->attachTransitionAnimation(fade);

    // The dynamic cast proves that the copy keeps its concrete class and is not cut down to the
    // Element base.
    auto layerCopy = std::dynamic_pointer_cast<MediaLayer>(copyElement(layer));
    ASSERT_NE(layerCopy, nullptr);
    EXPECT_EQ(layerCopy->getId(), 3);
    EXPECT_EQ(layerCopy->getVolume(), 60);
    EXPECT_EQ(layerCopy->getChildren(), std::vector<int>{8});
    EXPECT_EQ(layerCopy->getAnimationList(), std::vector<int>{4});
    EXPECT_EQ(layerCopy->getTransitionAnimationList(), std::list<int>{5});
    // The panel is held by pointer, so different pointers show that the copy has one of its own.
    EXPECT_NE(layerCopy->getPanel(), layer->getPanel());
    // The copy must refer to itself here; handing back the source would let later code change the
    // stored layer through the copy.
    EXPECT_EQ(layerCopy->shared_from_this(), layerCopy);

    auto itemCopy = std::dynamic_pointer_cast<VideoItem>(copyElement(item));
    ASSERT_NE(itemCopy, nullptr);
    EXPECT_EQ(itemCopy->getParent(), 3);
    EXPECT_EQ(itemCopy->getAnimationList(), std::vector<int>{4});

    auto scaleCopy = std::dynamic_pointer_cast<ScaleAnimation>(copyElement(scale));
    ASSERT_NE(scaleCopy, nullptr);
    EXPECT_NE(scaleCopy->getKeyFrameList(), scale->getKeyFrameList());
    EXPECT_EQ(scaleCopy->getKeyFrameCount(), 1);

    // The stored element changes in place; the copies do not.
    auto parsed = std::make_shared<ScaleAnimation>();
    parsed->setId(4);
    // The parsed animation has no key frames, so the stored count falls from 1 to 0; a shared list
    // would have emptied the copy too.
    scale->update(parsed);
    EXPECT_EQ(scale->getKeyFrameCount(), 0);
    EXPECT_EQ(scaleCopy->getKeyFrameCount(), 1);
    // The stored link between layer 3 and item 8 is cut, yet both copies still name it. A copy is
    // a snapshot, and its ids may refer to links that no longer exist.
    layer->detach(item);
    EXPECT_EQ(layerCopy->getChildren(), std::vector<int>{8});
    EXPECT_EQ(itemCopy->getParent(), 3);

    auto slide = std::make_shared<SlideAnimation>();
    slide->setSlideType(static_cast<SlideType>(3));
    slide->setTargets(1, 2);
    auto slideCopy = std::dynamic_pointer_cast<SlideAnimation>(copyElement(slide));
    ASSERT_NE(slideCopy, nullptr);
    EXPECT_EQ(slideCopy->getSlideType(), 3);
    EXPECT_EQ(slideCopy->getSecondTarget(), 2);

    auto doodle = std::make_shared<DoodleItem>();
    auto stroke = std::make_shared<DoodleStroke>();
    doodle->addStroke(stroke);
    auto doodleCopy = std::dynamic_pointer_cast<DoodleItem>(copyElement(doodle));
    ASSERT_NE(doodleCopy, nullptr);
    EXPECT_NE(doodleCopy->getStrokeList(), doodle->getStrokeList());
    ASSERT_EQ(doodleCopy->getStrokeListSize(), 1u);
    // One added stroke puts the current index at 0, and the copy has to carry that index along
    // with the list.
    EXPECT_EQ(doodleCopy->getCurrentStrokeIndex(), 0);
    // The source now has two strokes while the copy stays at one, so the two lists do not share
    // storage.
    doodle->addStroke(std::make_shared<DoodleStroke>());
    EXPECT_EQ(doodleCopy->getStrokeListSize(), 1u);

    auto group = ZuCoreContext::getInstance()->getLayerGroup();
    group->attach(layer);
    auto groupCopy = std::dynamic_pointer_cast<LayerGroup>(copyElement(group));
    ASSERT_NE(groupCopy, nullptr);
    EXPECT_EQ(groupCopy->getName(), "LayerGroup");
    EXPECT_EQ(groupCopy->getChildren(), std::vector<int>{3});

    auto filter = std::make_shared<Filter>();
    filter->setId(2);
    filter->setAiGrainStyle(3);
    auto filterCopy = std::dynamic_pointer_cast<Filter>(copyElement(filter));
    ASSERT_NE(filterCopy, nullptr);
    EXPECT_EQ(filterCopy->getAiGrainStyle(), 3);

    auto portrait = std::make_shared<PortraitVideo>();
    portrait->setFilePath("p.mp4");
    auto portraitCopy = std::dynamic_pointer_cast<PortraitVideo>(copyElement(portrait));
    ASSERT_NE(portraitCopy, nullptr);
    EXPECT_EQ(portraitCopy->getFilePath(), "p.mp4");

    // A plain Element can be copied even with type ELEMENT_CONTEXT, in contrast to the manager
    // tried below.
    auto bare = std::make_shared<Element>(ELEMENT_CONTEXT);
    bare->setId(3);
    auto bareCopy = copyElement(bare);
    ASSERT_NE(bareCopy, nullptr);
    EXPECT_EQ(bareCopy->getElementType(), ELEMENT_CONTEXT);
    EXPECT_EQ(bareCopy->getId(), 3);

    platform::ScopedLogCapture log;
    // A manager and a null pointer both give null, so callers have to test the result before using
    // it.
    EXPECT_EQ(copyElement(ZuCoreContext::getInstance()->getItemManager()), nullptr);
    EXPECT_EQ(copyElement(nullptr), nullptr);
    EXPECT_TRUE(log.containsSubstring("ZuCore", "cannot be copied"));
}

// Builds a project from every element kind, with the cross links an edit session makes, then releases it: the
// sanitizer build reports any leak, and no element the test kept a weak reference to may survive.
TEST_F(Context, ProjectOfEveryKindIsTornDownCompletely) {
    // A weak pointer to void accepts a shared pointer of any class, so one list can watch every
    // kind without owning it.
    std::vector<std::weak_ptr<void>> watched;
    {
        // The block ends before the release so that these local shared pointers are gone by then;
        // one still in scope would keep its object alive and fail the final check.
        ZuCoreContext* context = ZuCoreContext::getInstance();
        auto contents = context->getContentManager();
        auto items = context->getItemManager();
        auto layers = context->getLayerManager();
        auto animations = context->getAnimationManager();
        auto filters = context->getFilterManager();

        int id = 1;
        for (int type = 0; type <= 7; ++type) {
            auto content = std::static_pointer_cast<Content>(contents->create(id, static_cast<ContentType>(type), ""));
            // The element gets the id it was registered under, and only then does the counter
            // advance, so kinds 0 to 7 end up as contents 1 to 8.
            content->setId(id++);
            watched.push_back(content);
        }
        auto video = std::static_pointer_cast<Video>(contents->get(1));
        video->setSlowVideoInfo(std::make_shared<SlowVideoInfo>(1, 240, 30));
        auto segment = std::make_shared<AudioSegment>();
        segment->setKey("voice");
        segment->setRegionList(std::make_shared<AudioRegionList>(AudioRegionList{std::make_shared<AudioRegion>()}));
        (*video->getAudioSegmentMap())["voice"] = segment;
        // The test keeps no pointer to the 64 bytes and does not free them, so that is left to the
        // buffer object.
        std::static_pointer_cast<Image>(contents->get(2))->setBuffer(std::make_shared<BitmapBuffer>(new uint8_t[64]()));

        for (int type = 0; type <= 4; ++type) {
            auto layer = std::static_pointer_cast<Layer>(layers->create(100 + type, static_cast<LayerType>(type), ""));
            layer->setId(100 + type);
            context->getLayerGroup()->attach(layer);
            watched.push_back(layer);
        }
        for (int type = 0; type <= 8; ++type) {
            auto item = std::static_pointer_cast<Item>(items->create(200 + type, static_cast<ItemType>(type), ""));
            item->setId(200 + type);
            // Nine items share eight contents: kind 7 gets content 8, and kind 8 wraps round to
            // content 1, which item 200 already uses.
            item->setContent(1 + type % 8);
            item->getRegionList()->push_back(std::make_shared<Region>(0, 100, 2.0f, false));
            // Items are dealt out over five layers, so item 201 goes to layer 101, item 204 to
            // layer 104 and item 205 back to layer 100. The removals at the end rely on this
            // spread.
            std::static_pointer_cast<Layer>(layers->get(100 + type % 5))->attach(item);
            watched.push_back(item);
        }
        // Static pointer casts check nothing at run time. This one holds because item 208 was
        // created as kind 8; renumbering the kinds would make it undefined behaviour.
        auto portraitItem = std::static_pointer_cast<PortraitVideoItem>(items->get(208));
        portraitItem->setPVFrameInfo(std::make_shared<PVFrameInfo>());
        portraitItem->setPVKeyFrameList(std::make_shared<_tag_metaKeyFrame>());
        const float embedding[4] = {1, 2, 3, 4};
        (*portraitItem->getSpeakerIDInfoMap())["spk"] = std::make_shared<SpeakerIDInfo>(embedding, 4, "spk");

        auto doodleItem = std::static_pointer_cast<DoodleItem>(items->get(203));
        // The loop gave this item content 1 + 3 % 8 = 4, so it is pointed at content 5 before
        // saveDoodle runs.
        doodleItem->setContent(5);  // the Doodle content
        auto stroke = std::make_shared<DoodleStroke>();
        stroke->addPoint(std::make_shared<DoodlePoint>(1, 2, 0.5f, 0, 0, 10));
        doodleItem->addStroke(stroke);
        doodleItem->saveDoodle();
        watched.push_back(stroke);

        for (int type = 1; type <= 10; ++type) {
            auto animation = std::static_pointer_cast<Animation>(
                animations->create(300 + type, static_cast<AnimationType>(type), ""));
            animation->setId(300 + type);
            // Kinds 1 to 8 go to items 201 to 208, kind 9 wraps to item 200, and kind 10 joins
            // kind 1 on item 201.
            std::static_pointer_cast<Item>(items->get(200 + type % 9))->attachAnimation(animation);
            // The same animation is also attached through its manager, one more link that the
            // release has to let go.
            animations->attachAnimation(animation);
            watched.push_back(animation);
        }
        auto scale = std::static_pointer_cast<ScaleAnimation>(animations->get(308));
        scale->getKeyFrameList()->push_back(std::make_shared<KeyFrame<std::shared_ptr<ZUMath::Vector3>>>());
        auto transform = std::static_pointer_cast<TransformAnimation>(animations->get(301));
        auto matrixFrame = std::make_shared<KeyFrame<std::shared_ptr<float>>>();
        // The pointer type is plain float although the memory is an array, so the array deleter
        // must be named; the default one would call delete instead of delete[].
        matrixFrame->value = std::shared_ptr<float>(new float[16](), std::default_delete<float[]>());
        transform->getKeyFrameList()->push_back(matrixFrame);
        for (int type = 1; type <= 4; ++type) {
            auto transition = std::static_pointer_cast<TransitionAnimation>(
                createTransition(static_cast<TransitionType>(type)));
            transition->setId(400 + type);
            transition->setTargets(200, 201);
            transition->getKeyFrameList()->push_back(std::make_shared<KeyFrame<float>>());
            // Transitions come straight from the factory, so they are registered by hand. Without
            // this step the manager would not find them by id.
            animations->add(transition->getId(), transition);
            std::static_pointer_cast<Layer>(layers->get(100))->attachTransitionAnimation(transition);
            watched.push_back(transition);
        }
        // Animation 309 is already attached to item 200, so here one animation is linked from two
        // elements.
        context->getLayerGroup()->attachAnimation(std::static_pointer_cast<Animation>(animations->get(309)));

        auto filter = std::static_pointer_cast<Filter>(filters->create(500, static_cast<FilterType>(0), ""));
        filter->setId(500);
        watched.push_back(filter);
        // The analysis record holds item 200 through a pointer of its own, outside the item
        // manager, so emptying the managers alone would not free that item.
        context->getAnalyzeInfo()->setElement(items->get(200));
        context->getExportInfo()->createOriginalInfo();
        context->getExportInfo()->createReferenceInfo();
        watched.push_back(context->getLayerGroup());

        // Cascades run over the links just made: no list keeps the id of a removed item, and the items of a
        // removed layer have no parent.
        items->remove(201);
        // The reference stays valid after the temporary shared pointer is gone because the manager
        // still holds layer 101, the layer item 201 was attached to.
        const std::vector<int>& children = std::static_pointer_cast<Layer>(layers->get(101))->getChildren();
        EXPECT_EQ(std::find(children.begin(), children.end(), 201), children.end());
        layers->remove(104);
        // Item 204 was in the removed layer 104. It stays in its manager and only loses its
        // parent, which becomes -1.
        EXPECT_EQ(std::static_pointer_cast<Item>(items->get(204))->getParent(), -1);
    }
    ZuCoreContext::release();
    // A failure prints the position in the order of insertion: 0 to 7 are contents, 8 to 12
    // layers, 13 to 21 items, 22 the stroke, 23 to 32 animations, 33 to 36 transitions, 37 the
    // filter and 38 the root group. Two elements holding shared pointers to each other would show
    // up here, since neither count could reach zero.
    for (size_t i = 0; i < watched.size(); ++i) {
        EXPECT_TRUE(watched[i].expired()) << "element " << i << " survived the release";
    }
}

}  // namespace

}  // namespace zu_core_context_test
