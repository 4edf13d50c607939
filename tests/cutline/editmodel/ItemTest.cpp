/*
 * Exercises the item kinds of the edit model: their defaults, how update merges a source item into
 * a stored one, and how items keep their animation ids. The update tests follow one path: fill a
 * source, prepare a stored item with old content, remember its container pointers, update, then
 * compare values and pointer identity. Pointer checks matter as much as value checks, since they
 * tell deep copies from shared objects. Later tests cover out-of-range tone types and animation
 * indexes, and the fixed-capacity records of the portrait video item.
 */
#include <functional>

#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "EditModelTestSupport.h"
#include "editmodel/Animation.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/FilterInfo.h"
#include "editmodel/Item.h"
#include "editmodel/Manager.h"
#include "editmodel/PortraitVideoInfo.h"
#include "editmodel/Region.h"
#include "editmodel/ZuCoreContext.h"

namespace item_test {

using namespace ZUCore;

namespace {

using editmodeltest::EditModelTest;

// Holds a factory instead of an item, so that each object is built inside the running test and not
// while the test cases are being registered.
struct ItemKindCase {
    std::function<std::shared_ptr<Item>()> make;
    ItemType type;
};

class ItemDefaults : public ::testing::TestWithParam<ItemKindCase> {};

// Checks the state that the kinds have in common right after construction. A value of -1 for
// parent or content means that no id is set, which is distinct from the valid id 0.
TEST_P(ItemDefaults, ItemFieldsStartEmpty) {
    std::shared_ptr<Item> item = GetParam().make();
    EXPECT_EQ(item->getType(), GetParam().type);
    EXPECT_EQ(item->getElementType(), ELEMENT_ITEM);
    EXPECT_EQ(item->getParent(), -1);
    EXPECT_EQ(item->getContent(), -1);
    EXPECT_EQ(item->getMeshType(), 0);
    EXPECT_TRUE(item->getAnimationList().empty());
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->getDuration(), 0);
    EXPECT_EQ(item->getPadding(), 0);
    // ASSERT stops the test here when the list is null, because the next line dereferences it. The
    // same pattern guards the option and map pointers further down.
    ASSERT_NE(item->getRegionList(), nullptr);
    EXPECT_TRUE(item->getRegionList()->empty());
    EXPECT_FALSE(item->isNotifyPcmInfo());
    EXPECT_EQ(item->getMatrix(), ZUMath::Matrix::IDENTITY);
    EXPECT_EQ(item->getScale(), ZUMath::Vector3(1.0f, 1.0f, 1.0f));
}

// A new item kind needs a row here, which pairs its constructor with the type it must report.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ItemDefaults,
    ::testing::Values(ItemKindCase{[] { return std::make_shared<VideoItem>(); }, ITEM_VIDEO},
                      ItemKindCase{[] { return std::make_shared<ImageItem>(); }, ITEM_IMAGE},
                      ItemKindCase{[] { return std::make_shared<CaptionItem>(); }, ITEM_CAPTION},
                      ItemKindCase{[] { return std::make_shared<DoodleItem>(); }, ITEM_DOODLE},
                      ItemKindCase{[] { return std::make_shared<AudioItem>(); }, ITEM_AUDIO},
                      ItemKindCase{[] { return std::make_shared<FragmentAudioItem>(); }, ITEM_FRAGMENT_AUDIO},
                      ItemKindCase{[] { return std::make_shared<ColorItem>(); }, ITEM_COLOR},
                      ItemKindCase{[] { return std::make_shared<EmptyItem>(); }, ITEM_EMPTY},
                      ItemKindCase{[] { return std::make_shared<PortraitVideoItem>(); }, ITEM_PORTRAIT_VIDEO}));

// Covers the defaults that are particular to a kind. They are easy to mix up: a video or audio
// item starts at volume 0, while a fragment audio item starts at 100 with its outro enabled.
TEST(ItemKinds, OwnDefaults) {
    VideoItem video;
    EXPECT_EQ(video.getVolume(), 0);
    EXPECT_EQ(video.getFilter(), -1);
    // The intensity starts at 100 although no filter is chosen yet, so setting a filter id alone
    // gives a filter at full strength.
    EXPECT_FLOAT_EQ(video.getFilterIntensity(), 100.0f);
    EXPECT_FLOAT_EQ(video.getOpacity(), 1.0f);
    for (int tone = 0; tone < 10; ++tone) {
        EXPECT_EQ(video.getToneIntensity(static_cast<ToneType>(tone)), 0);
    }
    EXPECT_EQ(video.getFadeInDuration() + video.getFadeOutDuration(), 0);
    EXPECT_FALSE(video.isEnableFRC());
    EXPECT_FALSE(video.isEnableDeflicker());
    ASSERT_NE(video.getFilterOption(), nullptr);
    EXPECT_FLOAT_EQ(video.getFilterOption()->getContrast(), 0.0f);
    ASSERT_NE(video.getAudioSegmentMap(), nullptr);
    EXPECT_TRUE(video.getAudioSegmentMap()->empty());
    ASSERT_NE(video.getSpeakerIDInfoMap(), nullptr);
    EXPECT_TRUE(video.getSpeakerIDInfoMap()->empty());

    PortraitVideoItem portrait;
    EXPECT_EQ(portrait.getBlurStrength(), -1);
    // Unlike the maps of a video item, these two records start as null, so a reader must test them
    // before use.
    EXPECT_EQ(portrait.getPVFrameInfo(), nullptr);
    EXPECT_EQ(portrait.getPVKeyFrameList(), nullptr);

    FragmentAudioItem fragment;
    EXPECT_EQ(fragment.getVolume(), 100);
    EXPECT_TRUE(fragment.isEnableOutro());
    EXPECT_FALSE(fragment.isEnableAnimation());
    EXPECT_EQ(fragment.getBodyFragmentCount(), 0);

    ColorItem color;
    // Four channels that each start at 1 add up to 4, which is opaque white.
    EXPECT_FLOAT_EQ(color.getColor().r + color.getColor().g + color.getColor().b + color.getColor().a, 4.0f);
    EXPECT_FLOAT_EQ(color.getOpacity(), 1.0f);

    ImageItem image;
    EXPECT_EQ(image.getFilter(), -1);
    EXPECT_FLOAT_EQ(image.getFilterIntensity(), 100.0f);
    EXPECT_FLOAT_EQ(image.getOpacity(), 1.0f);
    ASSERT_NE(image.getFilterOption(), nullptr);

    AudioItem audio;
    EXPECT_EQ(audio.getVolume(), 0);
    ASSERT_NE(audio.getAudioSegmentMap(), nullptr);
    ASSERT_NE(audio.getSpeakerIDInfoMap(), nullptr);
}

// Works on the base class so that one set of values serves each kind. The literals are repeated in
// expectItemUpdated, so a change here needs the same change there.
void fillItem(Item& item) {
    item.setId(30);
    item.setName("clip");
    item.setParent(4);
    item.setContent(8);
    item.setMeshType(MESH_SPHERE);
    item.setVisibility(false);
    item.setDurationMS(3000);
    item.setPaddingMS(250);
    item.setNotifyPcmInfo(true);
    item.setWidth(640.0f);
    item.setPosition(ZUMath::Vector3(1.0f, 2.0f, 3.0f));
    // The two regions differ in end time and speed, so a copy that swapped them or duplicated one
    // would fail the comparison in expectItemUpdated.
    auto regions = std::make_shared<RegionList>();
    regions->push_back(std::make_shared<Region>(0, 500, 2.0f, true));
    regions->push_back(std::make_shared<Region>(500, 900, 0.5f, false));
    item.setRegionList(regions);
}

// The item part of every kind's update: copied fields, a new panel equal to the other's, the own region list
// refilled with new regions, and the animation list untouched.
void expectItemUpdated(Item& stored, const Item& source, const std::shared_ptr<RegionList>& storedRegions,
                       const std::vector<int>& storedAnimations) {
    EXPECT_EQ(stored.getId(), 30);
    EXPECT_EQ(stored.getName(), "clip");
    EXPECT_EQ(stored.getParent(), 4);
    EXPECT_EQ(stored.getContent(), 8);
    EXPECT_EQ(stored.getMeshType(), MESH_SPHERE);
    EXPECT_FALSE(stored.isVisible());
    EXPECT_EQ(stored.getDuration(), 3000);
    EXPECT_EQ(stored.getPadding(), 250);
    EXPECT_TRUE(stored.isNotifyPcmInfo());
    // Different pointers but equal contents: the panel must be a copy, or moving one item would
    // also move the other.
    EXPECT_NE(stored.getPanel(), source.getPanel());
    EXPECT_FLOAT_EQ(stored.getWidth(), 640.0f);
    EXPECT_EQ(stored.getPosition(), ZUMath::Vector3(1.0f, 2.0f, 3.0f));
    // The list object itself must survive the update, since code that holds this pointer has to
    // see the new regions.
    EXPECT_EQ(stored.getRegionList(), storedRegions);
    // The stored item began with one stale region and the source has two. A refill gives 2, while
    // appending without clearing would give 3. A failed ASSERT leaves this helper only, and the
    // calling test goes on.
    ASSERT_EQ(storedRegions->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The regions are compared by address first and by value after, to prove that they were
        // copied and not shared.
        EXPECT_NE((*storedRegions)[i], (*source.getRegionList())[i]);
        EXPECT_EQ((*storedRegions)[i]->getEndTime(), (*source.getRegionList())[i]->getEndTime());
        EXPECT_EQ((*storedRegions)[i]->getSpeed(), (*source.getRegionList())[i]->getSpeed());
    }
    // The source carries no animations, so a list that still reads 70, 71 shows that update did
    // not overwrite it with the empty one.
    EXPECT_EQ(stored.getAnimationList(), storedAnimations);
}

// Fixture for the update tests. It supplies a stored item that already has content of its own,
// because updating a fresh item could not show what is kept and what is replaced.
class ItemUpdate : public EditModelTest {
protected:
    // Gives the stored item two attached animations and a stale region.
    template <typename K>
    std::shared_ptr<K> prepareStored() {
        auto stored = std::make_shared<K>();
        for (int id : {70, 71}) {
            auto animation = std::make_shared<AlphaAnimation>();
            animation->setId(id);
            stored->attachAnimation(animation);
        }
        // This region must be gone after the update. It makes a refill that forgets to clear the
        // list visible.
        stored->getRegionList()->push_back(std::make_shared<Region>());
        return stored;
    }
};

// Walks through the richest kind. Scalars are compared by value; the option, segments and speaker
// records are also changed or compared by address, to prove that nothing reachable from the source
// is still shared.
TEST_F(ItemUpdate, VideoItemCopiesAndDeepCopies) {
    auto source = std::make_shared<VideoItem>();
    fillItem(*source);
    source->setVolume(80);
    source->setStartContentTimeMs(2000);
    source->setEndContentTimeMs(6000);
    source->setFilter(5);
    source->setFilterIntensity(55.0f);
    source->setFilterOption(std::make_shared<FilterOption>(1.0f, 2.0f, 3.0f, 4.0f));
    source->setOpacity(0.5f);
    source->setToneIntensity(static_cast<ToneType>(9), 33);
    source->setEnableDeflicker(true);
    source->setEnableFRC(true);
    source->setFadeInDuration(100);
    source->setFadeOutDuration(200);
    auto segment = std::make_shared<AudioSegment>();
    segment->setKey("voice");
    // The region inside the segment keeps its initial volume, which is the 100 expected after the
    // source is changed further down.
    segment->setRegionList(std::make_shared<AudioRegionList>(AudioRegionList{std::make_shared<AudioRegion>()}));
    (*source->getAudioSegmentMap())["voice"] = segment;
    const float embedding[3] = {0.1f, 0.2f, 0.3f};
    (*source->getSpeakerIDInfoMap())["spk"] = std::make_shared<SpeakerIDInfo>(embedding, 3, "spk");

    auto stored = prepareStored<VideoItem>();
    // These pointers must be taken before the update. Afterwards there would be nothing to compare
    // with, and a replaced container would go unnoticed.
    const auto regions = stored->getRegionList();
    const auto segments = stored->getAudioSegmentMap();
    const auto speakers = stored->getSpeakerIDInfoMap();
    const std::vector<int> animations = stored->getAnimationList();
    stored->update(source);

    expectItemUpdated(*stored, *source, regions, animations);
    EXPECT_EQ(stored->getVolume(), 80);
    EXPECT_EQ(stored->getStartContentTimeMs(), 2000);
    EXPECT_EQ(stored->getEndContentTimeMs(), 6000);
    // The adjusted end follows the item's duration and not the stored end: start 2000 plus
    // duration 3000 from fillItem gives 5000, although the end content time is 6000. The region
    // speeds of 2 and 0.5 do not shift this result.
    EXPECT_EQ(stored->getAdjustedEndContentTimeMs(), 5000);
    EXPECT_EQ(stored->getFilter(), 5);
    EXPECT_FLOAT_EQ(stored->getFilterIntensity(), 55.0f);
    EXPECT_FLOAT_EQ(stored->getOpacity(), 0.5f);
    EXPECT_EQ(stored->getToneIntensity(static_cast<ToneType>(9)), 33);
    EXPECT_TRUE(stored->isEnableDeflicker());
    EXPECT_TRUE(stored->isEnableFRC());
    EXPECT_EQ(stored->getFadeInDuration(), 100);
    EXPECT_EQ(stored->getFadeOutDuration(), 200);
    // Filter option: a copy of its own.
    EXPECT_NE(stored->getFilterOption(), source->getFilterOption());
    // Writing to the source after the update is the real test of the copy: the stored contrast has
    // to stay at 1 while the source moves to -9.
    source->getFilterOption()->setContrast(-9.0f);
    EXPECT_FLOAT_EQ(stored->getFilterOption()->getContrast(), 1.0f);
    // Maps: the own objects, holding new copies.
    EXPECT_EQ(stored->getAudioSegmentMap(), segments);
    ASSERT_EQ(segments->count("voice"), 1u);
    EXPECT_NE(segments->at("voice"), segment);
    // Reaches three levels down, through segment, region list and region. A copy that stopped at
    // the segment would share the region and read 3 here instead of 100.
    segment->getRegionList()->front()->setVolume(3.0f);
    EXPECT_FLOAT_EQ(segments->at("voice")->getRegionList()->front()->getVolume(), 100.0f);
    EXPECT_EQ(stored->getSpeakerIDInfoMap(), speakers);
    ASSERT_EQ(speakers->count("spk"), 1u);
    EXPECT_NE(speakers->at("spk"), source->getSpeakerIDInfoMap()->at("spk"));
    // The float buffers must differ as well. Two records over one buffer would let a change or
    // release in one affect the other.
    EXPECT_NE(speakers->at("spk")->getData(), source->getSpeakerIDInfoMap()->at("spk")->getData());
    EXPECT_EQ(speakers->at("spk")->getCount(), 3);
    EXPECT_FLOAT_EQ(speakers->at("spk")->getData()[2], 0.3f);
}

// The frame info and the key frame list are handled differently from the filter option: update
// takes over the pointers. After it, source and stored item refer to the same records, so a later
// write through one is seen by the other.
TEST_F(ItemUpdate, PortraitVideoItemSharesItsRecords) {
    auto source = std::make_shared<PortraitVideoItem>();
    fillItem(*source);
    source->setVolume(10);
    auto frameInfo = std::make_shared<PVFrameInfo>();
    auto keyFrames = std::make_shared<_tag_metaKeyFrame>();
    source->setPVFrameInfo(frameInfo);
    source->setPVKeyFrameList(keyFrames);
    source->setBlurStrength(7);
    auto stored = prepareStored<PortraitVideoItem>();
    const auto regions = stored->getRegionList();
    const std::vector<int> animations = stored->getAnimationList();
    stored->update(source);
    expectItemUpdated(*stored, *source, regions, animations);
    // The type belongs to the stored object and has to read as portrait video after the update,
    // not as the plain video type.
    EXPECT_EQ(stored->getType(), ITEM_PORTRAIT_VIDEO);
    EXPECT_EQ(stored->getVolume(), 10);
    EXPECT_EQ(stored->getPVFrameInfo(), frameInfo);
    EXPECT_EQ(stored->getPVKeyFrameList(), keyFrames);
    EXPECT_EQ(stored->getBlurStrength(), 7);
}

// Follows the video path for an image: the scalars are copied and the filter option becomes a
// separate object with equal contents. The tone value is negative to show that the sign survives.
TEST_F(ItemUpdate, ImageItemCopiesAndGetsItsOwnFilterOption) {
    auto source = std::make_shared<ImageItem>();
    fillItem(*source);
    source->setFilter(2);
    source->setFilterIntensity(20.0f);
    source->setOpacity(0.25f);
    source->setToneIntensity(static_cast<ToneType>(0), -5);
    source->setFilterOption(std::make_shared<FilterOption>(0.0f, 0.5f, 0.0f, 0.0f));
    auto stored = prepareStored<ImageItem>();
    const auto regions = stored->getRegionList();
    const std::vector<int> animations = stored->getAnimationList();
    stored->update(source);
    expectItemUpdated(*stored, *source, regions, animations);
    EXPECT_EQ(stored->getFilter(), 2);
    EXPECT_FLOAT_EQ(stored->getFilterIntensity(), 20.0f);
    EXPECT_FLOAT_EQ(stored->getOpacity(), 0.25f);
    EXPECT_EQ(stored->getToneIntensity(static_cast<ToneType>(0)), -5);
    EXPECT_NE(stored->getFilterOption(), source->getFilterOption());
    EXPECT_FLOAT_EQ(stored->getFilterOption()->getSaturation(), 0.5f);
}

// Runs the same update steps for five kinds in turn. The variables regions and animations are
// reused, so they must be read again from each new stored item before its update, or the
// comparison would run against the previous kind.
TEST_F(ItemUpdate, ColorAudioFragmentCaptionAndEmptyItems) {
    auto color = std::make_shared<ColorItem>();
    fillItem(*color);
    color->setColor(Color4(0.1f, 0.2f, 0.3f, 0.4f));
    color->setOpacity(0.6f);
    auto storedColor = prepareStored<ColorItem>();
    auto regions = storedColor->getRegionList();
    std::vector<int> animations = storedColor->getAnimationList();
    storedColor->update(color);
    expectItemUpdated(*storedColor, *color, regions, animations);
    EXPECT_FLOAT_EQ(storedColor->getColor().b, 0.3f);
    EXPECT_FLOAT_EQ(storedColor->getOpacity(), 0.6f);

    auto audio = std::make_shared<AudioItem>();
    fillItem(*audio);
    audio->setVolume(90);
    audio->setStartContentTimeMs(1);
    audio->setEndContentTimeMs(2);
    audio->setFadeInDuration(3);
    audio->setFadeOutDuration(4);
    auto segment = std::make_shared<AudioSegment>();
    segment->setKey("k");
    (*audio->getAudioSegmentMap())["k"] = segment;
    // A single float can serve as the array because the count passed with it is 1.
    const float value = 1.0f;
    (*audio->getSpeakerIDInfoMap())["s"] = std::make_shared<SpeakerIDInfo>(&value, 1, "s");
    auto storedAudio = prepareStored<AudioItem>();
    regions = storedAudio->getRegionList();
    animations = storedAudio->getAnimationList();
    const auto audioSegments = storedAudio->getAudioSegmentMap();
    storedAudio->update(audio);
    expectItemUpdated(*storedAudio, *audio, regions, animations);
    EXPECT_EQ(storedAudio->getVolume(), 90);
    EXPECT_EQ(storedAudio->getStartContentTimeMs(), 1);
    EXPECT_EQ(storedAudio->getEndContentTimeMs(), 2);
    EXPECT_EQ(storedAudio->getFadeInDuration(), 3);
    EXPECT_EQ(storedAudio->getFadeOutDuration(), 4);
    // As with video items, the map object stays and its entries are replaced by new copies.
    EXPECT_EQ(storedAudio->getAudioSegmentMap(), audioSegments);
    ASSERT_EQ(audioSegments->count("k"), 1u);
    EXPECT_NE(audioSegments->at("k"), segment);
    ASSERT_EQ(storedAudio->getSpeakerIDInfoMap()->count("s"), 1u);

    auto fragment = std::make_shared<FragmentAudioItem>();
    fillItem(*fragment);
    fragment->setVolume(30);
    // The outro flag starts as true and the animation flag as false, so each is set to its
    // opposite. Otherwise a missed copy would pass.
    fragment->setEnableOutro(false);
    fragment->setEnableAnimation(true);
    fragment->setBodyFragmentCount(4);
    auto storedFragment = prepareStored<FragmentAudioItem>();
    regions = storedFragment->getRegionList();
    animations = storedFragment->getAnimationList();
    storedFragment->update(fragment);
    expectItemUpdated(*storedFragment, *fragment, regions, animations);
    EXPECT_EQ(storedFragment->getVolume(), 30);
    EXPECT_FALSE(storedFragment->isEnableOutro());
    EXPECT_TRUE(storedFragment->isEnableAnimation());
    EXPECT_EQ(storedFragment->getBodyFragmentCount(), 4);

    // Captions and empty items are checked for the item part only, which still covers the panel,
    // regions and animation list.
    auto caption = std::make_shared<CaptionItem>();
    fillItem(*caption);
    auto storedCaption = prepareStored<CaptionItem>();
    regions = storedCaption->getRegionList();
    animations = storedCaption->getAnimationList();
    storedCaption->update(caption);
    expectItemUpdated(*storedCaption, *caption, regions, animations);

    auto empty = std::make_shared<EmptyItem>();
    fillItem(*empty);
    auto storedEmpty = prepareStored<EmptyItem>();
    regions = storedEmpty->getRegionList();
    animations = storedEmpty->getAnimationList();
    storedEmpty->update(empty);
    expectItemUpdated(*storedEmpty, *empty, regions, animations);
}

// Tone types come from Java ordinals; only 0 to 9 name one of the ten slots.
struct ToneCase {
    int toneType;
    bool valid;
};

class ItemToneIntensity : public ::testing::TestWithParam<ToneCase> {};

// Video and image items must treat a bad tone type alike: the setter stores nothing and the getter
// returns 0. A cast integer may hold a value that no enumerator has, so the range has to be
// checked at run time.
TEST_P(ItemToneIntensity, StoresInsideAndRefusesOutside) {
    const ToneCase c = GetParam();
    VideoItem video;
    ImageItem image;
    platform::ScopedLogCapture log;
    video.setToneIntensity(static_cast<ToneType>(c.toneType), 42);
    image.setToneIntensity(static_cast<ToneType>(c.toneType), 42);
    EXPECT_EQ(video.getToneIntensity(static_cast<ToneType>(c.toneType)), c.valid ? 42 : 0);
    EXPECT_EQ(image.getToneIntensity(static_cast<ToneType>(c.toneType)), c.valid ? 42 : 0);
    // The two log checks take the setter of one class and the getter of the other. For a valid
    // type neither message may appear.
    EXPECT_EQ(log.containsSubstring("ZuUtils", "VideoItem::setToneIntensity invalid tone type"), !c.valid);
    EXPECT_EQ(log.containsSubstring("ZuUtils", "ImageItem::getToneIntensity invalid tone type"), !c.valid);
    // Reads the slots with valid types only. The total is 42 when the value was stored once, and 0
    // when a refused write left the slots untouched.
    int sum = 0;
    for (int tone = 0; tone < 10; ++tone) {
        sum += video.getToneIntensity(static_cast<ToneType>(tone));
    }
    EXPECT_EQ(sum, c.valid ? 42 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemToneIntensity,
                         ::testing::Values(ToneCase{0, true}, ToneCase{9, true}, ToneCase{10, false},
                                           ToneCase{11, false}, ToneCase{-1, false}));

using ItemAnimations = EditModelTest;

// Traces the list through attach and detach: ids 10, 11, 10 go in, and detaching the first
// animation removes the entry at index 0, leaving 11, 10. Duplicates are accepted here, unlike
// layers in a layer group.
TEST_F(ItemAnimations, AttachTwiceListsTwiceAndDetachTakesTheFirst) {
    auto item = std::make_shared<VideoItem>();
    item->setId(5);
    auto first = std::make_shared<AlphaAnimation>();
    first->setId(10);
    // Starts from a different target type, so that the later ELEMENT_ITEM can come only from
    // attachAnimation and not from the default.
    first->setFirstTargetType(ELEMENT_LAYER);
    auto second = std::make_shared<ScaleAnimation>();
    second->setId(11);
    item->attachAnimation(first);
    item->attachAnimation(second);
    item->attachAnimation(first);
    EXPECT_EQ(item->getAnimationList(), (std::vector<int>{10, 11, 10}));
    EXPECT_EQ(first->getFirstTarget(), 5);
    EXPECT_EQ(first->getFirstTargetType(), ELEMENT_ITEM);

    platform::ScopedLogCapture log;
    item->detachAnimation(first);
    EXPECT_EQ(item->getAnimationList(), (std::vector<int>{11, 10}));
    // Detaching resets the target id to -1 even though id 10 is still listed once. The target type
    // is left as it was.
    EXPECT_EQ(first->getFirstTarget(), -1);
    EXPECT_EQ(first->getFirstTargetType(), ELEMENT_ITEM);
    EXPECT_TRUE(
        log.contains("ZuUtils", "[ZUCore] Item::detachAnimation animationId 10 is removed from animation list"));
    EXPECT_EQ(item->getAnimationIndex(10), 1);
    EXPECT_EQ(item->getAnimation(0), 11);
}

// The target 99 stands for an attachment elsewhere. Detaching from an item that does not list the
// animation must not clear it, so the reset has to depend on the id being found.
TEST_F(ItemAnimations, DetachOfAnUnlistedAnimationChangesNothing) {
    auto item = std::make_shared<ImageItem>();
    auto animation = std::make_shared<AlphaAnimation>();
    animation->setId(3);
    animation->setFirstTarget(99);
    platform::ScopedLogCapture log;
    item->detachAnimation(animation);
    EXPECT_EQ(animation->getFirstTarget(), 99);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Item::detachAnimation fail to detach the animation. No animationId "
                                        "exists in animation list."));
    // The lookup reports -1 and writes a log line of its own, separate from the one written by the
    // failed detach.
    EXPECT_EQ(item->getAnimationIndex(3), -1);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Item::getAnimationIndex fail to get the animation index. No "
                                        "animationId exists in animation list."));
}

struct IndexCase {
    int index;
    int id;
};

class ItemGetAnimation : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ItemGetAnimation, GivesTheIdOrMinusOne) {
    EmptyItem item;
    for (int id : {40, 41, 42}) {
        auto animation = std::make_shared<AlphaAnimation>();
        animation->setId(id);
        item.attachAnimation(animation);
    }
    // Opened after the attach calls, so that the empty log below speaks for getAnimation alone: a
    // bad index gives -1 silently, while getAnimationIndex logs its failure.
    platform::ScopedLogCapture log;
    EXPECT_EQ(item.getAnimation(GetParam().index), GetParam().id);
    EXPECT_TRUE(log.lines().empty());
}

// With three ids listed, 2 is the last valid index and 3 equals the size, which is the first one
// to be refused.
INSTANTIATE_TEST_SUITE_P(Cases, ItemGetAnimation,
                         ::testing::Values(IndexCase{0, 40}, IndexCase{2, 42}, IndexCase{3, -1}, IndexCase{-1, -1}));

// The item stores ids and not pointers, so clearAnimations depends on the animation manager to
// reach the objects. The one found there gets its target reset to -1; the other keeps target 2,
// although the list is emptied for both.
TEST_F(ItemAnimations, ClearResetsRegisteredAnimationsAndDropsTheRest) {
    std::shared_ptr<AnimationManager> manager = ZuCoreContext::getInstance()->getAnimationManager();
    auto item = std::make_shared<VideoItem>();
    // The id must be set before attaching, because attachAnimation writes the item's current id
    // into the animation.
    item->setId(2);
    auto registered = std::make_shared<AlphaAnimation>();
    registered->setId(1);
    manager->add(1, registered);
    auto unregistered = std::make_shared<AlphaAnimation>();
    unregistered->setId(9);
    item->attachAnimation(registered);
    item->attachAnimation(unregistered);
    item->clearAnimations();
    EXPECT_TRUE(item->getAnimationList().empty());
    EXPECT_EQ(registered->getFirstTarget(), -1);
    EXPECT_EQ(unregistered->getFirstTarget(), 2);
}

// The key-frame list record has 1000 slots; a longer Java list must not write past them.
TEST(PortraitVideoKeyFrames, ListStopsAtItsCapacity) {
    // The record embeds its 1000 key frames, so allocating it on the heap keeps a large object off
    // the test's stack.
    auto list = std::make_shared<_tag_metaKeyFrame>();
    EXPECT_EQ(list->count, 0);
    _tag_KeyFrame keyFrame{};
    // Each id equals its slot index, which lets the check of slot 999 prove both the order and the
    // last position.
    for (int i = 0; i < _tag_metaKeyFrame::kMaxKeyFrameCount; ++i) {
        keyFrame.id = i;
        ASSERT_TRUE(list->addKeyFrame(keyFrame));
    }
    EXPECT_EQ(list->count, 1000);
    EXPECT_EQ(list->keyFrames[999].id, 999);
    platform::ScopedLogCapture log;
    // The record is full, so this one must be refused: addKeyFrame returns false, logs the dropped
    // id and leaves the count at 1000.
    keyFrame.id = 1000;
    EXPECT_FALSE(list->addKeyFrame(keyFrame));
    EXPECT_EQ(list->count, 1000);
    EXPECT_EQ(list->validCount(), 1000);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] addKeyFrame key frame list is full (1000), key frame 1000 dropped"));

    // The count is a public field that can hold any number. validCount limits it to the range 0 to
    // 1000, so 5000 reads as 1000 and -3 as 0, and a loop bounded by it stays inside the array.
    list->count = 5000;
    EXPECT_EQ(list->validCount(), 1000);
    list->count = -3;
    EXPECT_EQ(list->validCount(), 0);
    // Adding starts from the limited count and not from the raw one: -3 is taken as 0, the frame
    // is stored, and the count becomes 1 instead of -2.
    EXPECT_TRUE(list->addKeyFrame(keyFrame));
    EXPECT_EQ(list->count, 1);
}

// Looks at entries far into the arrays, such as slot 999, because zeroing just the leading fields
// would leave those with indeterminate values.
TEST(PortraitVideoKeyFrames, NewRecordsAreZeroFilled) {
    PVFrameInfo info;
    EXPECT_EQ(info.mData.frameId, 0);
    EXPECT_EQ(info.mData.timestamp, 0);
    EXPECT_EQ(info.mData.detectionInfo[19].objectType, 0);
    auto list = std::make_shared<_tag_metaKeyFrame>();
    EXPECT_EQ(list->keyFrames[999].endTime, 0);
}

TEST(SpeakerIDInfo, CopiesItsValues) {
    float values[2] = {1.0f, 2.0f};
    SpeakerIDInfo info(values, 2, "a");
    // Changing the caller's array after construction shows that the record holds its own values,
    // so the array may go out of scope.
    values[0] = 9.0f;
    EXPECT_FLOAT_EQ(info.getData()[0], 1.0f);
    SpeakerIDInfo copy(info);
    EXPECT_NE(copy.getData(), info.getData());
    EXPECT_EQ(copy.getKey(), "a");
    EXPECT_FLOAT_EQ(copy.getData()[1], 2.0f);
    platform::ScopedLogCapture log;
    // A negative count is turned into 0 before it can be used as a size. The copy made from this
    // record must also cope with having no values.
    SpeakerIDInfo invalid(values, -4, "b");
    EXPECT_EQ(invalid.getCount(), 0);
    SpeakerIDInfo invalidCopy(invalid);
    EXPECT_EQ(invalidCopy.getCount(), 0);
}

}  // namespace

}  // namespace item_test
