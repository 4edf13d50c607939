/*
 * Checks how edit-model elements are turned into the playback timeline's own objects. An element
 * is given an id, passed to convert(), and the result is read back from the context's item, layer,
 * content or animation manager under a key derived from that id. The tests lean on a two-step
 * protocol: the first conversion of an id registers an object, and a later conversion of the same
 * id copies the values over and marks what changed. That is why many tests call convert() twice
 * before checking values, and clear the dirty flags before checking that an unchanged element
 * stays clean.
 */
#include "ROVivazevazo/Common/CoreConverter.h"

#include <gtest/gtest.h>
#include <functional>
#include <platform/LogCapture.h>

#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputEmptyItem.h"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "editmodel/Content.h"
#include "editmodel/ElementFactory.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Region.h"
#include "editmodel/SlowVideoInfo.h"
#include "editmodel/TransitionAnimation.h"

namespace ro_vivazevazo_core_converter_test {

namespace {

using namespace ROVivazevazo;

constexpr const char* kTag = "MediaCoreConverter";

class Converter : public ::testing::Test {
protected:
    // Every test gets a fresh context, so ids reused between tests (5, for example) never meet
    // objects registered earlier. initialize() runs before the converter and managers are fetched.
    void SetUp() override {
        context = std::make_shared<MultimediaContext>();
        context->initialize();
        converter = context->getCoreConverter();
    }

    // The id is set through the base pointer before the cast. A T that does not match the created
    // element gives null, which callers here dereference without a check, so T has to agree with
    // the factory constant.
    template <typename T>
    std::shared_ptr<T> element(std::shared_ptr<ZUCore::Element> e, int id) {
        e->setId(id);
        return std::dynamic_pointer_cast<T>(e);
    }

    // Builds the same key that requestKey() gives for an item, so clip(1) looks up "I1". The
    // lookup is repeated on each call and yields null when no such item is registered.
    std::shared_ptr<InputMediaItem> clip(int id) { return context->getItemManager()->get("I" + std::to_string(id)); }

    std::shared_ptr<ZUCore::VideoItem> videoItem(int id) {
        auto item = element<ZUCore::VideoItem>(ZUCore::createItem(ZUCore::ITEM_VIDEO), id);
        // The duration equals the content span, 4000 - 1000 = 3000 ms, which describes a clip at
        // normal speed with no content set.
        item->setDurationMS(3000);
        item->setStartContentTimeMs(1000);
        item->setEndContentTimeMs(4000);
        item->setVolume(100);
        return item;
    }

    std::shared_ptr<MultimediaContext> context;
    std::shared_ptr<CoreConverter> converter;
};

TEST(CoreConverterKeys, Table) {
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_ITEM, 12), "I12");
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_LAYER, 12), "L12");
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_LAYERGROUP, 0), "G0");
    // Contents and animations get the bare number, so both kinds produce "12" for id 12. They do
    // not collide because they are held in separate managers; items, layers and groups carry a
    // letter.
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_CONTENT, 12), "12");
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_ANIMATION, 12), "12");
    EXPECT_EQ(CoreConverter::requestKey(ZUCore::ELEMENT_ITEM, -1), "I-1");
}

struct DispatchCase {
    const char* name;
    // A factory rather than a ready element, so that each run of a case converts a new object
    // instead of one shared through the static table.
    std::function<std::shared_ptr<ZUCore::Element>()> make;
    bool result;
    const char* key;  // registry key of what is made ("I5", "L5", "C5" content, "A5" animation), or null
    // Compared for items, layers and contents only. Rows for animations and for elements that make
    // nothing carry 0 as a filler.
    int kind;         // item kind or layer type made
};

class ConverterDispatch : public Converter, public ::testing::WithParamInterface<DispatchCase> {};

// Converts once, so only the creation step is exercised. The first letter of the key picks the
// manager to query; contents and animations are then fetched by the number 5, and the "C5" and
// "A5" strings serve merely as selectors.
TEST_P(ConverterDispatch, MakesTheTimelineObjectOfTheKind) {
    const auto& c = GetParam();
    auto e = c.make();
    e->setId(5);
    EXPECT_EQ(converter->convert(e), c.result);
    auto items = context->getItemManager();
    auto layers = context->getLayerManager();
    // A refused element must leave no trace, so all four managers are queried, not just the one
    // matching its kind.
    if (!c.key) {
        EXPECT_EQ(items->get("I5"), nullptr);
        EXPECT_EQ(layers->get("L5"), nullptr);
        EXPECT_EQ(context->getContentManager()->get(5), nullptr);
        EXPECT_EQ(context->getAnimationManager()->get(5), nullptr);
        return;
    }
    const std::string key = c.key;
    if (key[0] == 'I') {
        ASSERT_NE(items->get(key), nullptr);
        EXPECT_EQ(items->get(key)->getType(), c.kind);
        EXPECT_EQ(items->get(key)->getID(), 5);
    } else if (key[0] == 'L') {
        ASSERT_NE(layers->get(key), nullptr);
        EXPECT_EQ(layers->get(key)->getLayerType(), c.kind);
    } else if (key[0] == 'C') {
        ASSERT_NE(context->getContentManager()->get(5), nullptr);
        EXPECT_EQ(context->getContentManager()->get(5)->getContentType(), c.kind);
    } else {
        ASSERT_NE(context->getAnimationManager()->get(5), nullptr);
    }
}

using ZUCore::createAnimation;
using ZUCore::createContent;
using ZUCore::createItem;
using ZUCore::createLayer;

// Image, colour and empty items share kind 3: they all become the same sort of timeline item. The
// last argument turns the name field into the test name, so names must be unique and free of
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ConverterDispatch,
    ::testing::Values(
        DispatchCase{"VideoItem", [] { return createItem(ZUCore::ITEM_VIDEO); }, true, "I5", 0},
        DispatchCase{"ImageItem", [] { return createItem(ZUCore::ITEM_IMAGE); }, true, "I5", 3},
        DispatchCase{"ColorItem", [] { return createItem(ZUCore::ITEM_COLOR); }, true, "I5", 3},
        DispatchCase{"EmptyItem", [] { return createItem(ZUCore::ITEM_EMPTY); }, true, "I5", 3},
        DispatchCase{"AudioItem", [] { return createItem(ZUCore::ITEM_AUDIO); }, true, "I5", 1},
        DispatchCase{"FragmentItem", [] { return createItem(ZUCore::ITEM_FRAGMENT_AUDIO); }, true, "I5", 2},
        DispatchCase{"PortraitItem", [] { return createItem(ZUCore::ITEM_PORTRAIT_VIDEO); }, true, "I5", 4},
        DispatchCase{"CaptionItem", [] { return createItem(ZUCore::ITEM_CAPTION); }, false, nullptr, 0},
        DispatchCase{"DoodleItem", [] { return createItem(ZUCore::ITEM_DOODLE); }, false, nullptr, 0},
        DispatchCase{"MediaLayer", [] { return createLayer(ZUCore::LAYER_MEDIA); }, true, "L5", 0},
        DispatchCase{"AudioLayer", [] { return createLayer(ZUCore::LAYER_AUDIO); }, true, "L5", 1},
        DispatchCase{"ImageLayer", [] { return createLayer(ZUCore::LAYER_IMAGE); }, false, nullptr, 0},
        DispatchCase{"CaptionLayer", [] { return createLayer(ZUCore::LAYER_CAPTION); }, false, nullptr, 0},
        DispatchCase{"VideoContent", [] { return createContent(ZUCore::CONTENT_VIDEO); }, true, "C5", 1},
        DispatchCase{"AnimatedImage", [] { return createContent(ZUCore::CONTENT_ANIMATED_IMAGE); }, true, "C5", 4},
        DispatchCase{"CaptionContent", [] { return createContent(ZUCore::CONTENT_CAPTION); }, false, nullptr, 0},
        DispatchCase{"DoodleContent", [] { return createContent(ZUCore::CONTENT_DOODLE); }, false, nullptr, 0},
        DispatchCase{"Transition", [] { return createAnimation(ZUCore::ANIMATION_TRANSITION); }, true, "A5", 0},
        DispatchCase{"AlphaAnimation", [] { return createAnimation(ZUCore::ANIMATION_ALPHA); }, false, nullptr, 0},
        DispatchCase{"LayerGroup", [] { return std::static_pointer_cast<ZUCore::Element>(std::make_shared<ZUCore::LayerGroup>()); },
                     false, nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Converter, VideoItemCreateThenUpdate) {
    auto content = element<ZUCore::Video>(createContent(ZUCore::CONTENT_VIDEO), 70);
    content->setIsSlowMotion(true);
    content->setRecordingMode(7);
    // The 960 here and the 1200 to 2400 range set below are expected back from the clip's ZMF
    // data, which shows that the item's update pulls slow-motion details from its content.
    auto slow = std::make_shared<ZUCore::SlowVideoInfo>(4, 960, 30);
    slow->setSuperSlowTime(1200, 2400);
    content->setSlowVideoInfo(slow);
    // The content goes through both steps before the item does, because the item finds it by id 70
    // during its own update. Converted later, it would not be there to supply the recording mode
    // and slow-motion data.
    converter->convert(content);
    converter->convert(content);

    auto item = videoItem(1);
    item->setContent(70);
    item->setRegionList(std::make_shared<ZUCore::RegionList>(
        ZUCore::RegionList{std::make_shared<ZUCore::Region>(0, 1000, 0.5f, false)}));
    converter->convert(item);
    auto created = std::dynamic_pointer_cast<InputVideoItem>(clip(1));
    ASSERT_NE(created, nullptr);
    // The source already says 3000 ms, yet the new clip reads 0: creation registers the object
    // without copying its duration. The next conversion brings it to 3000 ms, or 3000000 us.
    EXPECT_EQ(created->getDuration(), 0);
    converter->convert(item);
    EXPECT_TRUE(created->isDirty());
    EXPECT_EQ(created->getDurationUs(), 3000000);
    EXPECT_EQ(created->getStartContentTimeMs(), 1000);
    EXPECT_EQ(created->getEndContentTimeMs(), 4000);
    EXPECT_EQ(created->getContentID(), 70);
    EXPECT_TRUE(created->isSlowMotion());
    EXPECT_EQ(created->getRecordingMode(), 7);
    ASSERT_NE(created->getZmfData(), nullptr);
    EXPECT_EQ(created->getZmfData()->getCapturedFrameRate(), 960);
    EXPECT_EQ(created->getZmfData()->getSuperSlowStartTimeMs(), 1200);
    EXPECT_EQ(created->getZmfData()->getSuperSlowEndTimeMs(), 2400);
    ASSERT_EQ(created->getRegionList()->size(), 1u);
    EXPECT_FLOAT_EQ(created->getRegionList()->at(0)->getSpeed(), 0.5f);
    EXPECT_EQ(created->getRegionList()->at(0)->getTargetFrameRate(), 30);
    EXPECT_TRUE(created->getRegionList()->at(0)->isFirstEntry());
    EXPECT_EQ(created->getRotation().size(), 3u);

    // Cleared by hand so that the flag raised by the previous update cannot be mistaken for a new
    // change.
    created->setDirty(false);
    converter->convert(item);
    EXPECT_FALSE(created->isDirty());
    EXPECT_FALSE(created->isDirtyOnSpecialShot());
}

// In contrast to the general dirty flag, nothing is reset by the test here. Turning FRC on makes
// the next update report a special-shot change, and the one after it, finding no difference, drops
// the flag by itself.
TEST_F(Converter, SpecialShotIsRecomputedByEveryUpdate) {
    auto item = videoItem(2);
    converter->convert(item);
    converter->convert(item);
    auto c = clip(2);
    item->setEnableFRC(true);
    converter->convert(item);
    EXPECT_TRUE(c->isDirtyOnSpecialShot());
    EXPECT_TRUE(c->isFRCOn());
    converter->convert(item);
    EXPECT_FALSE(c->isDirtyOnSpecialShot());
}

TEST_F(Converter, MissingContentIsLogged) {
    auto item = videoItem(3);
    item->setContent(99);
    converter->convert(item);
    // Capture begins after the creating conversion, so the message has to come from the update,
    // where the content is looked up. A missing content is not a failure: convert() still returns
    // true and the clip's content stays null.
    platform::ScopedLogCapture logs;
    EXPECT_TRUE(converter->convert(item));
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert content is null"));
    EXPECT_EQ(clip(3)->getContent(), nullptr);
}

TEST_F(Converter, UnchangedFragmentAndEmptyItemsStayClean) {
    auto fragment = element<ZUCore::FragmentAudioItem>(createItem(ZUCore::ITEM_FRAGMENT_AUDIO), 4);
    fragment->setDurationMS(9000);
    fragment->setVolume(80);
    // An image item stands in for the empty kind, since the dispatch table maps both to kind 3.
    auto empty = element<ZUCore::Item>(createItem(ZUCore::ITEM_IMAGE), 5);
    empty->setDurationMS(2000);
    // Both list entries need one common pointer type for the braced list to be deduced, hence the
    // cast of the fragment to Item.
    for (const auto& e : {std::static_pointer_cast<ZUCore::Item>(fragment), empty}) {
        converter->convert(e);
        converter->convert(e);
    }
    EXPECT_EQ(clip(4)->getStartContentTimeMs(), 0);
    EXPECT_EQ(clip(4)->getVolume(), 80);
    EXPECT_EQ(clip(5)->getDuration(), 2000);
    clip(4)->setDirty(false);
    clip(5)->setDirty(false);
    converter->convert(std::static_pointer_cast<ZUCore::Item>(fragment));
    converter->convert(empty);
    EXPECT_FALSE(clip(4)->isDirty());
    EXPECT_FALSE(clip(5)->isDirty());
    // Going from 80 to 60 in volume alone is enough to mark the fragment dirty, which proves that
    // the clean result above came from a comparison and not from updates being ignored.
    fragment->setVolume(60);
    converter->convert(std::static_pointer_cast<ZUCore::Item>(fragment));
    EXPECT_TRUE(clip(4)->isDirty());
}

TEST_F(Converter, PortraitItemGetsKeyFramesAndBits) {
    auto item = element<ZUCore::PortraitVideoItem>(createItem(ZUCore::ITEM_PORTRAIT_VIDEO), 6);
    auto keyFrames = std::make_shared<ZUCore::_tag_metaKeyFrame>();
    *keyFrames = ZUCore::_tag_metaKeyFrame{};
    keyFrames->count = 2;
    item->setPVKeyFrameList(keyFrames);
    item->setPVFrameInfo(std::make_shared<ZUCore::PVFrameInfo>());
    item->setBlurStrength(3);
    converter->convert(item);
    converter->convert(item);
    auto portrait = std::dynamic_pointer_cast<InputPortraitVideoItem>(clip(6));
    ASSERT_NE(portrait, nullptr);
    EXPECT_EQ(portrait->getBlurStrength(), 3);
    EXPECT_EQ(portrait->getPVKeyFrameList()->count, 2);
    EXPECT_EQ(portrait->getDirtyonPortraitVideo(), 0);
    // With a count of 2, index 1 is the last key frame in use. It is edited through the test's own
    // pointer without calling setPVKeyFrameList() again, and the blur goes from 3 to 5 before the
    // same conversion. The expected 3 has the two lowest bits set, so both changes must be
    // accumulated rather than the later one replacing the earlier.
    keyFrames->keyFrames[1].endFrameNum = 40;
    item->setBlurStrength(5);
    converter->convert(item);
    EXPECT_EQ(portrait->getDirtyonPortraitVideo(), 3);
}

// Creation leaves the stored volume at 100 although the source says 40. The second conversion sees
// 40 against 100, marks the audio processor dirty and stores 40; the third compares 40 with 40 and
// stays clean. Storing the volume before comparing would hide the change from the audio side.
TEST_F(Converter, LayerVolumeIsComparedThenStored) {
    auto layer = element<ZUCore::MediaLayer>(createLayer(ZUCore::LAYER_MEDIA), 8);
    layer->setVolume(40);
    converter->convert(std::static_pointer_cast<ZUCore::Layer>(layer));
    auto stored = context->getLayerManager()->get("L8");
    EXPECT_EQ(stored->getVolume(), 100);
    EXPECT_FALSE(stored->isDirty(PROCESSOR_AUDIO));
    converter->convert(std::static_pointer_cast<ZUCore::Layer>(layer));
    EXPECT_TRUE(stored->isDirty(PROCESSOR_AUDIO));
    EXPECT_EQ(stored->getVolume(), 40);
    stored->resetDirty();
    converter->convert(std::static_pointer_cast<ZUCore::Layer>(layer));
    EXPECT_FALSE(stored->isDirty(PROCESSOR_AUDIO));
}

TEST_F(Converter, TransitionBeforeAndAfterItsClips) {
    auto t = element<ZUCore::TransitionAnimation>(createAnimation(ZUCore::ANIMATION_TRANSITION), 20);
    t->setTargets(11, 12);
    t->setDuration(1000);
    // Creation succeeds even though clips 11 and 12 do not exist yet. Only the update resolves the
    // targets, so the second call returns false and logs -1 for both.
    EXPECT_TRUE(converter->convert(t));
    platform::ScopedLogCapture logs;
    EXPECT_FALSE(converter->convert(t));
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert Animation target is invalid : id =  20 first target[-1], second "
                                    "target[-1]"));
    auto stored = std::dynamic_pointer_cast<TransitionAnimation>(context->getAnimationManager()->get(20));
    ASSERT_NE(stored, nullptr);
    // The duration is copied even by the update that failed on its targets, so a false result does
    // not mean the stored transition was left untouched.
    EXPECT_EQ(stored->getDurationMS(), 1000);
    EXPECT_FALSE(stored->isValid());
    // One conversion per clip is enough, as the transition needs its targets to be registered, not
    // updated. Converting the transition again then makes the same stored object valid.
    converter->convert(videoItem(11));
    converter->convert(videoItem(12));
    EXPECT_TRUE(converter->convert(t));
    EXPECT_TRUE(stored->isValid());
    EXPECT_TRUE(stored->checkValidTargets(clip(11), clip(12)));
    EXPECT_TRUE(converter->remove(t));
}

}  // namespace

}  // namespace ro_vivazevazo_core_converter_test
