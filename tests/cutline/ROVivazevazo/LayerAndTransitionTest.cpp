/*
 * Checks how transitions and media layers keep their books: where a transition starts and when it
 * is valid, how items are placed in a layer, and which changes mark a layer dirty for the video or
 * the audio processor. The tables follow one pattern: fill a layer, reset its dirty state, make
 * one change and compare the flags, so that the flags reflect that change alone. Items are built
 * without a multimedia context, as these rules don't depend on one.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"

namespace layer_and_transition_test {

namespace {

using namespace ROVivazevazo;

// The context is an empty weak_ptr. The times default to zero for tests in which just the id
// matters.
std::shared_ptr<InputVideoItem> videoItem(int id, int64_t absoluteMs = 0, int64_t durationMs = 0) {
    auto item = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    item->setID(id);
    item->updateAbsoluteTime(absoluteMs);
    item->setDuration(durationMs);
    return item;
}

// Reads the list under the layer's lock, so the caller must not hold that lock already.
std::vector<int> ids(InputMediaLayer& layer) {
    std::lock_guard<std::mutex> l(layer.getLock());
    std::vector<int> out;
    for (const auto& item : layer.getMediaItemList()) out.push_back(item->getID());
    return out;
}

// The transition doesn't keep its targets alive, so a caller that needs them later must hold them
// itself.
std::shared_ptr<TransitionAnimation> transition(int id, const std::shared_ptr<InputMediaItem>& first,
                                                const std::shared_ptr<InputMediaItem>& second, int64_t durationMs) {
    auto t = std::make_shared<TransitionAnimation>();
    t->setId(id);
    t->setTargets(first, second);
    t->setDurationMS(durationMs);
    return t;
}

struct StartCase {
    int64_t padding, absolute, duration, transition, start;
};

class TransitionStart : public ::testing::TestWithParam<StartCase> {};

// The start is the end of the first target minus half the transition, in whole milliseconds.
TEST_P(TransitionStart, CentredOnTheEndOfTheFirstTarget) {
    const auto& c = GetParam();
    auto first = videoItem(1, c.absolute, c.duration);
    first->setPadding(c.padding);
    auto t = transition(3, first, videoItem(2), c.transition);
    EXPECT_EQ(t->getStartTimeMS(), c.start);
}

// For 5000 and 999 the half is rounded down to 499, giving 4501. In the last row the item ends at
// 2000 + 3000 = 5000, and 5000 - 300 = 4700. The padding of 300 changes nothing.
INSTANTIATE_TEST_SUITE_P(Table, TransitionStart,
                         ::testing::Values(StartCase{0, 0, 5000, 1000, 4500}, StartCase{0, 0, 5000, 999, 4501},
                                           StartCase{300, 0, 5000, 1000, 4500},
                                           StartCase{0, 2000, 3000, 600, 4700}));

TEST(TransitionAnimation, WithoutTargets) {
    TransitionAnimation t;
    EXPECT_EQ(t.getAnimationType(), 1);
    EXPECT_EQ(Animation().getAnimationType(), 0);
    EXPECT_FALSE(t.isAttached());
    platform::ScopedLogCapture logs;
    // Without a first target there is no end to centre on, so the result falls back to 0 and a log
    // line tells it apart from a real start at 0.
    EXPECT_EQ(t.getStartTimeMS(), 0);
    EXPECT_TRUE(logs.contains("", "[ZU M/M] getStartTimeMS firstTarget is nullptr"));
    EXPECT_FALSE(t.isValid());
}

// The order of the targets counts: the pair (a, b) matches and (b, a) does not, nor does a pair
// with an empty second target.
TEST(TransitionAnimation, ValidityAndOrderedTargets) {
    auto a = videoItem(1);
    auto b = videoItem(2);
    auto t = transition(7, a, b, 1000);
    EXPECT_TRUE(t->isValid());
    EXPECT_TRUE(t->checkValidTargets(a, b));
    EXPECT_FALSE(t->checkValidTargets(b, a));
    EXPECT_FALSE(t->checkValidTargets(a, std::weak_ptr<InputMediaItem>()));

    // An item whose id is still -1 makes the transition invalid, although the object itself
    // exists.
    auto unset = videoItem(-1);
    EXPECT_FALSE(transition(8, a, unset, 1000)->isValid());

    // Drops the last owner of the second item. The transition then finds its target gone and logs
    // the id as -999.
    b.reset();
    platform::ScopedLogCapture logs;
    EXPECT_FALSE(t->isValid());
    EXPECT_TRUE(logs.contains("", "[ZU M/M] isValid transitionAnimation[7] is invalid firstTarget is item[1], "
                                  "secondTarget is item[-999]"));
    EXPECT_EQ(logs.lines().at(0).priority, 5);
}

// One insertion into a layer that holds 10, 11 and 12: the ids to add, the index, the resulting
// order and whether the layer becomes dirty.
struct AddCase {
    std::vector<int> add;
    int index;
    std::vector<int> expected;
    bool relationDirty;
};

class LayerAddItems : public ::testing::TestWithParam<AddCase> {};

TEST_P(LayerAddItems, InsertsBeforeTheIndexOrAppends) {
    const auto& c = GetParam();
    InputVideoLayer layer;
    layer.addMediaItem({videoItem(10), videoItem(11), videoItem(12)}, -1);
    // The first fill makes the layer dirty too; without this reset the row that adds nothing could
    // not show a clean layer.
    layer.resetDirty();
    MediaItemList items;
    for (int id : c.add) items.push_back(videoItem(id));
    layer.addMediaItem(items, c.index);
    EXPECT_EQ(ids(layer), c.expected);
    EXPECT_EQ(layer.isDirty(PROCESSOR_VIDEO), c.relationDirty);
}

// Index 1 puts the new items before 11 and keeps their own order. Index 3, the size of the list,
// and index -1 both append. Adding an empty list leaves the layer clean.
INSTANTIATE_TEST_SUITE_P(Table, LayerAddItems,
                         ::testing::Values(AddCase{{1, 2}, 1, {10, 1, 2, 11, 12}, true},
                                           AddCase{{1, 2}, 0, {1, 2, 10, 11, 12}, true},
                                           AddCase{{1, 2}, 3, {10, 11, 12, 1, 2}, true},
                                           AddCase{{1, 2}, -1, {10, 11, 12, 1, 2}, true},
                                           AddCase{{}, 1, {10, 11, 12}, false}));

TEST(InputMediaLayer, DefaultsAndVolume) {
    InputVideoLayer video;
    InputAudioLayer audio;
    EXPECT_EQ(video.getLayerType(), 0);
    EXPECT_EQ(audio.getLayerType(), 1);
    EXPECT_EQ(video.getParentID(), -1);
    EXPECT_EQ(video.getID(), -1);
    EXPECT_EQ(audio.getVolume(), 100);
    EXPECT_FALSE(audio.isDirty(PROCESSOR_AUDIO));
    audio.setID(2);
    platform::ScopedLogCapture logs;
    // A volume above the range is cut to 100 and logged, not rejected.
    audio.setVolume(300);
    EXPECT_EQ(audio.getVolume(), 100);
    EXPECT_TRUE(logs.contains("InputMediaLayer", "[ZU M/M] setVolume layer[2] volume 300 out of range, clamped to 100"));
    // Equal to the current volume, so nothing becomes dirty; the 40 below differs and does.
    audio.updateDirty(MediaLayerDirtyParam{100});
    EXPECT_FALSE(audio.isDirty(PROCESSOR_AUDIO));
    audio.updateDirty(MediaLayerDirtyParam{40});
    EXPECT_TRUE(audio.isDirty(PROCESSOR_AUDIO));
    audio.resetDirty();
    EXPECT_FALSE(audio.isDirty(PROCESSOR_AUDIO));
}

// A failed removal must leave the layer clean, or an unknown id would trigger needless work;
// removing an item that is there marks it dirty.
TEST(InputMediaLayer, RemovingAnUnknownItemIsLogged) {
    InputAudioLayer layer;
    layer.setID(4);
    layer.addMediaItem({videoItem(1)}, -1);
    layer.resetDirty();
    platform::ScopedLogCapture logs;
    layer.removeMediaItem(9);
    EXPECT_TRUE(logs.contains("InputMediaLayer",
                              "[ZU M/M] removeMediaItem fail to remove item. item[9] doesn't exist on layer[4]"));
    EXPECT_FALSE(layer.isDirty(PROCESSOR_AUDIO));
    layer.removeMediaItem(1);
    EXPECT_TRUE(ids(layer).empty());
    EXPECT_TRUE(layer.isDirty(PROCESSOR_AUDIO));
}

// The dirty matrix of a video layer.
struct MatrixCase {
    // Becomes part of the test's name, so it must be unique within the table and made of letters,
    // digits or underscores.
    const char* name;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing.
    void (*change)(InputVideoLayer&, InputVideoItem&, InputPortraitVideoItem&);
    // Expected answers after the change: isDirty for video, isDirty for audio, and needUpdate for
    // video. For audio, needUpdate is expected to be false in each row.
    bool dirtyVideo, dirtyAudio, needUpdate;
};

class VideoLayerDirty : public ::testing::TestWithParam<MatrixCase> {};

// The layer holds one ordinary and one portrait item, so a change to either kind can be tried.
TEST_P(VideoLayerDirty, Matrix) {
    const auto& c = GetParam();
    InputVideoLayer layer;
    auto video = videoItem(1);
    auto portrait = std::make_shared<InputPortraitVideoItem>(std::weak_ptr<MultimediaContext>());
    portrait->setID(2);
    layer.addMediaItem({video, portrait}, -1);
    layer.resetDirty();
    c.change(layer, *video, *portrait);
    EXPECT_EQ(layer.isDirty(PROCESSOR_VIDEO), c.dirtyVideo);
    EXPECT_EQ(layer.isDirty(PROCESSOR_AUDIO), c.dirtyAudio);
    EXPECT_EQ(layer.needUpdate(PROCESSOR_VIDEO), c.needUpdate);
    EXPECT_FALSE(layer.needUpdate(PROCESSOR_AUDIO));
    // Resetting the layer must reach down into its items: the special shot flag set on the item is
    // cleared as well.
    layer.resetDirty();
    EXPECT_FALSE(layer.isDirty(PROCESSOR_AUDIO));
    EXPECT_FALSE(video->isDirtyOnSpecialShot());
}

// Volume changes, on the item or on the layer, concern audio alone. A changed list or a special
// shot concerns both processors. Portrait bits don't make the layer dirty but ask for an update of
// the video side.
INSTANTIATE_TEST_SUITE_P(
    Table, VideoLayerDirty,
    ::testing::Values(
        MatrixCase{"Nothing", [](InputVideoLayer&, InputVideoItem&, InputPortraitVideoItem&) {}, false, false, false},
        MatrixCase{"ItemVolume",
                   [](InputVideoLayer&, InputVideoItem& v, InputPortraitVideoItem&) {
                       MediaItemDirtyParam p;
                       p.media.volume = 50;
                       v.updateDirty(p);
                   },
                   false, true, false},
        MatrixCase{"List",
                   [](InputVideoLayer& l, InputVideoItem&, InputPortraitVideoItem&) { l.removeMediaItem(1); }, true,
                   true, false},
        MatrixCase{"SpecialShot",
                   [](InputVideoLayer&, InputVideoItem& v, InputPortraitVideoItem&) { v.setDirtyOnSpecialShot(true); },
                   true, true, false},
        MatrixCase{"PortraitBits",
                   [](InputVideoLayer&, InputVideoItem&, InputPortraitVideoItem& p) { p.setDirtyonPortraitVideo(2); },
                   false, false, true},
        MatrixCase{"LayerVolume",
                   [](InputVideoLayer& l, InputVideoItem&, InputPortraitVideoItem&) {
                       l.updateDirty(MediaLayerDirtyParam{10});
                   },
                   false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a video layer, which separates the processors, an audio layer reports a dirty item to
// whichever processor asks, the video one included.
TEST(InputMediaLayer, AudioLayerCountsEveryItemChange) {
    InputAudioLayer layer;
    auto item = std::make_shared<InputAudioItem>(std::weak_ptr<MultimediaContext>());
    layer.addMediaItem({item}, -1);
    layer.resetDirty();
    EXPECT_FALSE(layer.isDirty(PROCESSOR_VIDEO));
    item->setDirty(true);
    EXPECT_TRUE(layer.isDirty(PROCESSOR_VIDEO));
    EXPECT_TRUE(layer.isDirty(PROCESSOR_AUDIO));
}

TEST(InputMediaLayer, TransitionLookUps) {
    InputVideoLayer layer;
    auto a = videoItem(1);
    auto b = videoItem(2);
    auto c = videoItem(3);
    layer.addMediaItem({a, b, c}, -1);
    auto ab = transition(10, a, b, 500);
    auto bc = transition(11, b, c, 500);
    layer.attachTransitionAnimation(ab);
    layer.attachTransitionAnimation(bc);
    EXPECT_TRUE(ab->isAttached());
    EXPECT_EQ(layer.findTransitionAnimation(a, b), ab);
    EXPECT_EQ(layer.findTransitionAnimation(b, a), nullptr);
    EXPECT_EQ(layer.findTransitionAnimation(nullptr, b), nullptr);
    // The item is looked up by its role: b is the first target of bc and the second target of ab,
    // so the two searches give different transitions. Item c starts no transition and yields null.
    EXPECT_EQ(layer.findFirstTransitionAnimation(b), bc);
    EXPECT_EQ(layer.findSecondTransitionAnimation(b), ab);
    EXPECT_EQ(layer.findFirstTransitionAnimation(c), nullptr);
    EXPECT_EQ(layer.findFirstTransitionAnimation(nullptr), nullptr);

    auto invalid = transition(12, c, videoItem(-1), 500);
    // An invalid transition still enters the list, as the count below shows, but the lookups pass
    // over it.
    layer.attachTransitionAnimation(invalid);
    EXPECT_EQ(layer.findFirstTransitionAnimation(c), nullptr);

    // Attaching the same transition again adds a second entry, so the list holds ab, bc, the
    // invalid one and ab: four in all.
    layer.attachTransitionAnimation(ab);
    {
        std::lock_guard<std::mutex> l(layer.getLock());
        EXPECT_EQ(layer.getTransitionAnimationList().size(), 4u);
    }
    // A single detach removes both entries of ab, leaving bc and the invalid transition.
    layer.detachTransitionAnimation(ab);
    EXPECT_FALSE(ab->isAttached());
    EXPECT_EQ(layer.findTransitionAnimation(a, b), nullptr);
    std::lock_guard<std::mutex> l(layer.getLock());
    EXPECT_EQ(layer.getTransitionAnimationList().size(), 2u);
}

}  // namespace

}  // namespace layer_and_transition_test
