/*
 * Builds small timelines from layers and items and checks how the player model attaches, looks up,
 * times, silences and removes them. Each model test works on a new context: helpers register
 * elements with the context's managers, the model is then told to attach them by number, and the
 * results are read back from the model, the managers or the elements themselves. Tests that expect
 * a rejected call or a failed look-up to be logged capture the log around it. The last tests check
 * the managers, the context and the export settings without the fixture.
 */
#include "ROVivazevazo/Storage/PlayerModel.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"

namespace player_model_test {

namespace {

using namespace ROVivazevazo;

class PlayerModelFixture : public ::testing::Test {
protected:
    // The model is fetched only after initialize, and every test starts with an empty timeline
    // because gtest builds a new fixture for each.
    void SetUp() override {
        context = std::make_shared<MultimediaContext>();
        context->initialize();
        model = context->getPlayerModel();
    }

    // Registers the layer under "L" plus its id without attaching it. attachElement receives only
    // numbers, so a layer must be registered here before the model can find it.
    std::shared_ptr<InputVideoLayer> layer(int id) {
        auto l = std::make_shared<InputVideoLayer>();
        l->setID(id);
        context->getLayerManager()->add("L" + std::to_string(id), l);
        return l;
    }

    // Registers the item under "I" plus its id; it belongs to no layer until attachElement(2, ...)
    // names it.
    std::shared_ptr<InputMediaItem> item(int id, int64_t padding, int64_t duration) {
        auto i = std::make_shared<InputVideoItem>(context);
        i->setID(id);
        i->setPadding(padding);
        i->setDuration(duration);
        context->getItemManager()->add("I" + std::to_string(id), i);
        return i;
    }

    static std::shared_ptr<std::vector<int>> ids(std::vector<int> v) {
        return std::make_shared<std::vector<int>>(std::move(v));
    }

    // Layer 1 in the group holding items 11 (0,1000), 12 (500,2000), 13 (0,1500).
    std::shared_ptr<InputVideoLayer> timeline() {
        auto l = layer(1);
        item(11, 0, 1000);
        item(12, 500, 2000);
        item(13, 0, 1500);
        // In these calls 3 puts layers into group 0 and 2 puts items into the layer named by the
        // second argument; position -1 appends. EXPECT is used because ASSERT needs a function
        // returning void.
        EXPECT_TRUE(model->attachElement(3, 0, ids({1}), -1));
        EXPECT_TRUE(model->attachElement(2, 1, ids({11, 12, 13}), -1));
        model->updateAbsoluteTime();
        return l;
    }

    std::shared_ptr<MultimediaContext> context;
    std::shared_ptr<PlayerModel> model;
};

TEST_F(PlayerModelFixture, AbsoluteTimesAndLastItem) {
    auto l = timeline();
    auto items = context->getItemManager();
    EXPECT_EQ(items->get("I11")->getAbsoluteTime(), 0);
    // Padding counts as part of an item's own span: item 12 starts at 1000 ms, where item 11 ends,
    // and item 13 at 1000 + 500 + 2000 = 3500 ms.
    EXPECT_EQ(items->get("I12")->getAbsoluteTimeUs(), 1000000);
    EXPECT_EQ(items->get("I13")->getAbsoluteTime(), 3500);
    EXPECT_FALSE(items->get("I11")->isLastItem());
    EXPECT_FALSE(items->get("I12")->isLastItem());
    EXPECT_TRUE(items->get("I13")->isLastItem());
    EXPECT_EQ(items->get("I12")->getParent().lock(), l);
}

// A time on the timeline and the list index expected there; -1 means no item.
struct TimeCase {
    int64_t timeMs;
    int index;
};

// WithParamInterface adds only the parameter, since the fixture already derives from
// ::testing::Test.
class ItemByTime : public PlayerModelFixture, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(ItemByTime, HalfOpenSpansAndTheLastEnd) {
    auto l = timeline();
    EXPECT_EQ(model->getTargetItemIndexOnTimestamp(l, GetParam().timeMs), GetParam().index);
}

// The spans are 0 to 1000, 1000 to 3500 and 3500 to 5000. A shared boundary belongs to the later
// item, so 1000 gives index 1 even though it lies in item 12's padding. Only the last item
// includes its end: 5000 still gives 2, while 5001 gives -1.
INSTANTIATE_TEST_SUITE_P(Table, ItemByTime,
                         ::testing::Values(TimeCase{0, 0}, TimeCase{999, 0}, TimeCase{1000, 1}, TimeCase{3499, 1},
                                           TimeCase{3500, 2}, TimeCase{5000, 2}, TimeCase{5001, -1}));

TEST_F(PlayerModelFixture, NextItemAndEmptySpans) {
    auto l = timeline();
    // An item id of -1 asks for the layer's first item. The answer is -1 both after the last item
    // and for an unknown layer.
    EXPECT_EQ(model->getNextItemBy(1, -1), 11);
    EXPECT_EQ(model->getNextItemBy(1, 12), 13);
    EXPECT_EQ(model->getNextItemBy(1, 13), -1);
    EXPECT_EQ(model->getNextItemBy(9, -1), -1);
    // A zero-length item inserted at index 1 covers no time, so 1000 skips it and finds item 12,
    // now at index 2.
    item(14, 0, 0);
    model->attachElement(2, 1, ids({14}), 1);
    EXPECT_EQ(model->getTargetItemIndexOnTimestamp(l, 1000), 2);
}

TEST_F(PlayerModelFixture, AttachTwiceAndDetach) {
    auto l = layer(5);
    model->attachElement(3, 0, ids({5}), 0);
    model->resetDirty();
    EXPECT_FALSE(model->isDirty());
    platform::ScopedLogCapture logs;
    // A different layer under a key already in use must be refused: the first layer stays, its
    // parent is unchanged and the model isn't marked dirty.
    model->attachMediaLayer("L5", layer(6), 0);
    EXPECT_TRUE(logs.contains("PlayerModel", "[ZU M/M] attachMediaLayer Error during attach layer. MediaLayer key[L5] "
                                             "already exists."));
    EXPECT_EQ(model->getMediaLayer("L5"), l);
    EXPECT_EQ(l->getParentID(), 0);
    EXPECT_FALSE(model->isDirty());
    model->detachElement(3, 5);
    EXPECT_TRUE(model->isDirty());
    EXPECT_EQ(l->getParentID(), -1);
    EXPECT_EQ(model->getMediaLayer("L5"), nullptr);
}

TEST_F(PlayerModelFixture, AttachToUnknownLayerOrItems) {
    EXPECT_FALSE(model->attachElement(2, 42, ids({1}), -1));
    auto l = layer(2);
    item(21, 0, 100);
    // Unknown item ids are skipped rather than failing the call: 20 was never registered, so only
    // 21 lands in the layer. An unknown target layer, as above, does return false.
    EXPECT_TRUE(model->attachElement(2, 2, ids({20, 21}), -1));
    std::lock_guard<std::mutex> lock(l->getLock());
    // ASSERT stops the test here if the list is empty, before the index below would read past its
    // end.
    ASSERT_EQ(l->getMediaItemList().size(), 1u);
    EXPECT_EQ(l->getMediaItemList()[0]->getID(), 21);
}

TEST_F(PlayerModelFixture, MovingAnItemLeavesItsOldLayer) {
    auto a = layer(1);
    auto b = layer(2);
    auto i = item(7, 0, 100);
    model->attachElement(2, 1, ids({7}), -1);
    // Attaching to a second layer moves the item: it must leave the first layer's list and point
    // to the new parent, never sitting in both.
    model->attachElement(2, 2, ids({7}), -1);
    EXPECT_EQ(i->getParent().lock(), b);
    std::lock_guard<std::mutex> la(a->getLock());
    EXPECT_TRUE(a->getMediaItemList().empty());
    std::lock_guard<std::mutex> lb(b->getLock());
    EXPECT_EQ(b->getMediaItemList().size(), 1u);
}

TEST_F(PlayerModelFixture, RemoveAttachedLayerAndItem) {
    auto l = timeline();
    model->removeItem(12);
    EXPECT_EQ(context->getItemManager()->get("I12"), nullptr);
    model->removeLayer(1);
    EXPECT_EQ(model->getMediaLayer("L1"), nullptr);
    EXPECT_EQ(context->getLayerManager()->get("L1"), nullptr);
    std::lock_guard<std::mutex> lock(l->getLock());
    ASSERT_EQ(l->getMediaItemList().size(), 2u);
    // The test still holds the layer through l, so the parents can't have expired by its
    // destruction; removeLayer must have cleared the links. The layer keeps its two remaining
    // items.
    for (const auto& i : l->getMediaItemList()) EXPECT_TRUE(i->getParent().expired());
}

TEST_F(PlayerModelFixture, DirtyAfterResetFollowsChanges) {
    timeline();
    EXPECT_TRUE(model->isDirty());
    model->resetDirty();
    EXPECT_FALSE(model->isDirty());
    EXPECT_FALSE(model->needUpdate());
    // Changing an item directly, without going through the model, must still make the model report
    // dirty.
    context->getItemManager()->get("I12")->setDirty(true);
    EXPECT_TRUE(model->isDirty());
}

TEST_F(PlayerModelFixture, TransitionLookUps) {
    auto l = timeline();
    auto t = std::make_shared<TransitionAnimation>();
    t->setId(30);
    // The 1000 ms transition is centred on the cut between items 11 and 12 at 1000 ms, so it
    // covers 500 up to but not including 1500.
    t->setDurationMS(1000);
    t->setTargets(context->getItemManager()->get("I11"), context->getItemManager()->get("I12"));
    EXPECT_FALSE(model->checkAnimationExisting(1, 600));
    l->attachTransitionAnimation(t);
    EXPECT_TRUE(model->checkAnimationExisting(1, 500));
    EXPECT_FALSE(model->checkAnimationExisting(1, 1500));
    EXPECT_EQ(model->getTargetAnimationAt(1, 1499), t);
    EXPECT_EQ(model->getTargetAnimationAt(1, 1500), nullptr);
    EXPECT_EQ(model->getTargetAnimationByItemId(1, 11, 12), t);
    // The pair is ordered: the outgoing item comes first, and swapping the ids finds nothing.
    EXPECT_EQ(model->getTargetAnimationByItemId(1, 12, 11), nullptr);
    platform::ScopedLogCapture logs;
    EXPECT_EQ(model->getTargetAnimationAt(4, 0), nullptr);
    EXPECT_TRUE(logs.contains("PlayerModel", "[ZU M/M] findLayerByKey cannot find layer[4] in playerModel"));
}

TEST_F(PlayerModelFixture, VolumeOptimize) {
    timeline();
    auto items = context->getItemManager();
    auto silent = std::make_shared<AudioSegmentMap>();
    auto segment = std::make_shared<AudioSegment>();
    auto region = std::make_shared<AudioRegion>();
    // The item's only segment holds a single region at volume 0, so the item is effectively
    // silent.
    region->setVolume(0.0f);
    segment->setRegionList(std::make_shared<AudioRegionList>(AudioRegionList{region}));
    (*silent)["voice"] = segment;
    items->get("I11")->setAudioSegmentMap(silent);
    items->get("I12")->setVolume(70);
    EXPECT_TRUE(model->isAudioSegmentExist());

    model->volumeOptimize();
    // The item shares this map with the test, so the emptying done by volumeOptimize shows here.
    // The silent item drops to volume 0, while item 12, without segments, keeps its 70.
    EXPECT_TRUE(silent->empty());
    EXPECT_EQ(items->get("I11")->getVolume(), 0);
    EXPECT_EQ(items->get("I12")->getVolume(), 70);
    EXPECT_FALSE(model->isAudioSegmentExist());

    // With the audio track disabled, item 12 is muted too, whatever its own volume.
    context->getExportInfo()->setEnableAudioTrack(false);
    model->volumeOptimize();
    EXPECT_EQ(items->get("I12")->getVolume(), 0);
    EXPECT_EQ(items->get("I13")->getVolume(), 0);
}

TEST(ItemManager, KeepsTheFirstEntry) {
    ItemManager items{{}};
    auto a = std::make_shared<InputMediaItem>();
    auto b = std::make_shared<InputMediaItem>();
    platform::ScopedLogCapture logs;
    items.add("I7", a);
    // A second add under the same key is ignored, so the first entry stays until it is removed.
    // Removing a missing key returns false.
    items.add("I7", b);
    EXPECT_EQ(items.get("I7"), a);
    EXPECT_TRUE(logs.contains("MediaItemManager", "[ZU M/M] add item [I7] is added."));
    EXPECT_TRUE(items.remove("I7"));
    EXPECT_FALSE(items.remove("I7"));
    EXPECT_EQ(items.get("I7"), nullptr);
    AnimationManager animations{{}};
    EXPECT_EQ(animations.get(3), nullptr);
}

TEST(MultimediaContext, RewritableOnlyInExportView) {
    auto context = std::make_shared<MultimediaContext>();
    // The question must be answerable before initialize too, and it stays false afterwards with
    // default export settings.
    EXPECT_FALSE(context->isRewritable());
    context->initialize();
    EXPECT_NE(context->getPlayerModel(), nullptr);
    EXPECT_NE(context->getItemManager(), nullptr);
    EXPECT_NE(context->getLayerManager(), nullptr);
    EXPECT_NE(context->getAnimationManager(), nullptr);
    ASSERT_NE(context->getExportInfo(), nullptr);
    EXPECT_FALSE(context->isRewritable());
    EXPECT_EQ(context->getExportInfo()->getExportFd(), -1);
    EXPECT_TRUE(context->getExportInfo()->getEnableAudioTrack());
}

TEST(ExportInfo, TrackDescriptionsKeepTheFirstEntry) {
    ExportInfo info{{}};
    EXPECT_EQ(info.getVideoTrackInfo(ExportInfo::OUTPUT), nullptr);
    auto first = std::make_shared<VideoTrackInfo>();
    info.setVideoTrackInfo(ExportInfo::OUTPUT, first);
    // The second description for OUTPUT is dropped, leaving one list entry. INPUT is a separate
    // slot and stays null.
    info.setVideoTrackInfo(ExportInfo::OUTPUT, std::make_shared<VideoTrackInfo>());
    EXPECT_EQ(info.getVideoTrackInfo(ExportInfo::OUTPUT), first);
    EXPECT_EQ(info.getVideoTrackInfo(ExportInfo::INPUT), nullptr);
    EXPECT_EQ(info.getVideoTrackInfoList()->size(), 1u);
    EXPECT_EQ(info.getAudioTrackInfo(ExportInfo::INPUT), nullptr);
}

}  // namespace

}  // namespace player_model_test
