/*
 * Checks the input media items' defaults, setters, content look-ups, change detection and cloning.
 * Small helpers build the inputs, and parameter tables run one test body over many cases. The
 * change tests share one path: an item is filled with known values and its dirty flag is cleared,
 * a parameter block that differs in at most one field goes to updateDirty, and the resulting flags
 * are read. A fresh item is dirty, so the flag has to be cleared before a change can be seen.
 * Where log lines are counted or expected, the capture must exist before the call that writes
 * them.
 */
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <functional>

#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputEmptyItem.h"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace input_media_item_test {

namespace {

using namespace ROVivazevazo;

// An unmatched kind, such as the -1 used in the tables, falls to the default branch and gives the
// plain base item. The other items get an empty context pointer, so they must be constructible
// without a live context. The base pointer return lets one test body cover every kind.
std::shared_ptr<InputMediaItem> makeItem(int kind) {
    switch (kind) {
        case INPUT_ITEM_VIDEO: return std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
        case INPUT_ITEM_AUDIO: return std::make_shared<InputAudioItem>(std::weak_ptr<MultimediaContext>());
        case INPUT_ITEM_FRAGMENT_AUDIO:
            return std::make_shared<InputFragmentAudioItem>(std::weak_ptr<MultimediaContext>());
        case INPUT_ITEM_EMPTY: return std::make_shared<InputEmptyItem>(std::weak_ptr<MultimediaContext>());
        case INPUT_ITEM_PORTRAIT_VIDEO:
            return std::make_shared<InputPortraitVideoItem>(std::weak_ptr<MultimediaContext>());
        default: return std::make_shared<InputMediaItem>();
    }
}

// The outer index becomes the segment key and each inner number becomes one region's volume. For
// example {{0.0f}, {0.0f, 0.5f}} gives "s0" with one region and "s1" with two. An empty inner
// vector still yields a segment, whose region list is empty and not null.
std::shared_ptr<AudioSegmentMap> segmentMap(std::vector<std::vector<float>> segments) {
    auto map = std::make_shared<AudioSegmentMap>();
    int i = 0;
    for (const auto& volumes : segments) {
        auto s = std::make_shared<AudioSegment>();
        s->setKey("s" + std::to_string(i));
        auto list = std::make_shared<AudioRegionList>();
        for (float v : volumes) {
            auto r = std::make_shared<AudioRegion>();
            r->setVolume(v);
            list->push_back(r);
        }
        s->setRegionList(list);
        (*map)[s->getKey()] = s;
        i++;
    }
    return map;
}

// One row of expected constructor results for a kind of item.
struct DefaultsCase {
    int kind;  // -1: a plain InputMediaItem
    // The value getType() must report, which is not the same thing as the kind passed to makeItem:
    // a plain item and an empty item both report 3.
    int type;
    int volume;
    const char* log;  // constructor line, or null
};

class MediaItemDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(MediaItemDefaults, FreshItem) {
    const auto& c = GetParam();
    // The capture starts before makeItem because the line under test is written by the
    // constructor.
    platform::ScopedLogCapture logs;
    auto item = makeItem(c.kind);
    EXPECT_EQ(item->getType(), c.type);
    EXPECT_EQ(item->getVolume(), c.volume);
    EXPECT_EQ(item->getID(), -1);
    // New items start dirty; any test that wants to observe a change has to call setDirty(false)
    // first.
    EXPECT_TRUE(item->isDirty());
    EXPECT_TRUE(item->isLastItem());
    EXPECT_EQ(item->getPadding(), 0);
    EXPECT_EQ(item->getDuration(), 0);
    EXPECT_EQ(item->getDurationUs(), 0);
    EXPECT_EQ(item->getStartContentTimeUs(), 0);
    EXPECT_EQ(item->getEndContentTimeUs(), 0);
    EXPECT_EQ(item->getAbsoluteTimeUs(), 0);
    EXPECT_EQ(item->getFadeInDuration(), 0);
    EXPECT_FALSE(item->isSlowMotion());
    EXPECT_FALSE(item->isFRCOn());
    EXPECT_FALSE(item->isDirtyOnSpecialShot());
    EXPECT_EQ(item->getContent(), nullptr);
    EXPECT_EQ(item->getZmfData(), nullptr);
    EXPECT_EQ(item->getPcmBuffer(), nullptr);
    // The containers exist from the start and are merely empty, so callers can iterate them
    // without a null check, unlike the content, ZMF data and PCM buffer, which start as null.
    ASSERT_NE(item->getRegionList(), nullptr);
    EXPECT_TRUE(item->getRegionList()->empty());
    ASSERT_NE(item->getAudioSegmentMap(), nullptr);
    EXPECT_TRUE(item->getAudioSegmentMap()->empty());
    EXPECT_FLOAT_EQ(item->getAudioSegmentMap()->max_load_factor(), 1.0f);
    ASSERT_NE(item->getSpeakerIDInfoMap(), nullptr);
    EXPECT_TRUE(item->getTrackInfoList()->empty());
    EXPECT_TRUE(item->getParent().expired());
    if (c.log) {
        EXPECT_TRUE(logs.contains(nullptr, c.log));
    } else {
        // Without an expected line the constructor must write nothing at all, which is stricter
        // than one particular line being absent.
        EXPECT_TRUE(logs.lines().empty());
    }
}

// Fragment audio is the one kind that starts at volume 0; the others start at 100. It also writes
// the InputAudioItem line, and the portrait item writes the InputVideoItem line, so a log line
// alone does not identify the kind.
INSTANTIATE_TEST_SUITE_P(Kinds, MediaItemDefaults,
                         ::testing::Values(DefaultsCase{-1, 3, 100, nullptr},
                                           DefaultsCase{INPUT_ITEM_VIDEO, 0, 100, "[ZU M/M] InputVideoItem"},
                                           DefaultsCase{INPUT_ITEM_AUDIO, 1, 100, "[ZU M/M] InputAudioItem"},
                                           DefaultsCase{INPUT_ITEM_FRAGMENT_AUDIO, 2, 0, "[ZU M/M] InputAudioItem"},
                                           DefaultsCase{INPUT_ITEM_EMPTY, 3, 100, "[ZU M/M] InputEmptyItem enter."},
                                           DefaultsCase{INPUT_ITEM_PORTRAIT_VIDEO, 4, 100,
                                                        "[ZU M/M] InputVideoItem"}));

// A new portrait item has no key frame list. That is a normal state that updateDirty has to cope
// with, as the NoStoredList row of PortraitBits shows.
TEST(InputMediaItem, PortraitDefaults) {
    // The inner braces stand for an empty context pointer, the same argument makeItem passes.
    InputPortraitVideoItem item{{}};
    EXPECT_EQ(item.getBlurStrength(), -1);
    EXPECT_EQ(item.getDirtyonPortraitVideo(), 0);
    EXPECT_EQ(item.getPVKeyFrameList(), nullptr);
    EXPECT_EQ(item.getPVDetectionInfo(), nullptr);
}

// Times are set in milliseconds and each microsecond getter must follow with a factor of 1000, so
// a duration of 1500 reads back as 1500000.
TEST(InputMediaItem, MicrosecondTwinsAndAdjustedEnd) {
    InputMediaItem item;
    item.setDuration(1500);
    item.setStartContentTimeMs(2000);
    item.setEndContentTimeMs(9000);
    item.updateAbsoluteTime(700);
    EXPECT_EQ(item.getDurationUs(), 1500000);
    EXPECT_EQ(item.getStartContentTimeUs(), 2000000);
    EXPECT_EQ(item.getEndContentTimeUs(), 9000000);
    EXPECT_EQ(item.getAbsoluteTime(), 700);
    EXPECT_EQ(item.getAbsoluteTimeUs(), 700000);
    // The adjusted end equals start plus duration, 2000 + 1500 = 3500, and not the stored end of
    // 9000.
    EXPECT_EQ(item.getAdjustedEndContentTimeMs(), 3500);
    EXPECT_EQ(item.getAdjustedEndContentTimeUs(), 3500000);
}

// Two separate items are equal as soon as their IDs match, whatever else they hold.
TEST(InputMediaItem, EqualityNeedsSetEqualIds) {
    InputMediaItem a, b;
    a.setID(7);
    b.setID(7);
    EXPECT_TRUE(a == b);
    b.setID(8);
    EXPECT_FALSE(a == b);
    // Both items keep the default ID of -1, which never counts as a match. Even c == c is false,
    // so the operator cannot serve as an identity test for items without an ID.
    InputMediaItem c, d;
    EXPECT_FALSE(c == d);
    EXPECT_FALSE(c == c);
    EXPECT_TRUE(a == a);
}

// With no content set, every kind must answer with fixed fallbacks: -1 for the content ID, 4 for
// the content type, an empty path and zero for offset and length.
TEST(InputMediaItem, AnswersWithoutContent) {
    for (int kind : {-1, 0, 1, 2, 3, 4}) {
        auto item = makeItem(kind);
        EXPECT_EQ(item->getContentID(), -1);
        EXPECT_EQ(item->getContentType(), 4);
        EXPECT_EQ(item->getFilePath(), "");
        EXPECT_EQ(item->getFileOffset(), 0);
        EXPECT_EQ(item->getFileLength(), 0);
    }
    auto content = std::make_shared<Video>();
    content->setID(5);
    content->setFilePath("/media/v.mp4");
    content->setFileOffset(10);
    content->setFileLength(20);
    // Even the empty item forwards these getters once it has content. The content type of 1 comes
    // from the Video object, since the item's own type is 3.
    InputEmptyItem empty{{}};
    empty.setContent(content);
    EXPECT_EQ(empty.getContentID(), 5);
    EXPECT_EQ(empty.getContentType(), 1);
    EXPECT_EQ(empty.getFilePath(), "/media/v.mp4");
    EXPECT_EQ(empty.getFileOffset(), 10);
    EXPECT_EQ(empty.getFileLength(), 20);
}

TEST(InputMediaItem, VolumeOutsideTheRangeIsClampedWithALog) {
    InputAudioItem item{{}};
    item.setID(3);
    // Started after construction so that the constructor's line is not counted; the size check at
    // the end expects just the two clamp messages.
    platform::ScopedLogCapture logs;
    item.setVolume(150);
    EXPECT_EQ(item.getVolume(), 100);
    item.setVolume(-5);
    EXPECT_EQ(item.getVolume(), 0);
    // A value inside 0 to 100 is stored as it is and writes no log line.
    item.setVolume(42);
    EXPECT_EQ(item.getVolume(), 42);
    EXPECT_TRUE(logs.contains("InputMediaItem", "[ZU M/M] setVolume item[3] volume 150 out of range, clamped to 100"));
    EXPECT_TRUE(logs.contains("InputMediaItem", "[ZU M/M] setVolume item[3] volume -5 out of range, clamped to 0"));
    EXPECT_EQ(logs.lines().size(), 2u);
}

// The segments are in the form segmentMap takes, and valid is the answer expected from
// checkValidExtraVolume.
struct ExtraVolumeCase {
    const char* name;
    std::vector<std::vector<float>> segments;
    bool valid;
};

class ExtraVolume : public ::testing::TestWithParam<ExtraVolumeCase> {};

TEST_P(ExtraVolume, AnyRegionAboveZeroIsAudible) {
    InputMediaItem item;
    item.setAudioSegmentMap(segmentMap(GetParam().segments));
    EXPECT_EQ(item.checkValidExtraVolume(), GetParam().valid);
}

// An empty map counts as valid, but a map whose segments have no regions does not. Otherwise one
// region above zero is enough: {0.0} and {0.0, 0.5} pass because of the single 0.5 in the second
// segment.
INSTANTIATE_TEST_SUITE_P(Table, ExtraVolume,
                         ::testing::Values(ExtraVolumeCase{"EmptyMap", {}, true},
                                           ExtraVolumeCase{"OnlyZero", {{0.0f, 0.0f}, {0.0f}}, false},
                                           ExtraVolumeCase{"NoRegions", {{}, {}}, false},
                                           ExtraVolumeCase{"OneHalf", {{0.0f}, {0.0f, 0.5f}}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The message names the key of the segment that settled the answer, here "s0" from segmentMap, and
// prints the volume with six decimals.
TEST(InputMediaItem, ExtraVolumeLogsTheAudibleSegment) {
    InputMediaItem item;
    item.setAudioSegmentMap(segmentMap({{0.5f}}));
    platform::ScopedLogCapture logs;
    EXPECT_TRUE(item.checkValidExtraVolume());
    EXPECT_TRUE(logs.contains(nullptr, "[ZU M/M] checkValidExtraVolume AudioSegmentMapVolume Exist Key:s0, Value:0.500000"));
}

// An item holding the values of baseParam(), clean.
MediaItemDirtyParam baseParam() {
    MediaItemDirtyParam p;
    p.padding = 100;
    p.duration = 3000;
    // The values are positional and follow the declaration order of the struct, so reordering its
    // fields would silently change what the tests store. The times agree with each other: start
    // 500 plus duration 3000 gives end 3500. The volume of 80 lies inside the range, so adding one
    // is not hidden by clamping.
    p.media = {500, 3500, 80, 200, 300, false, false};
    // The two flags start as true and false, so outro() and animation() below each flip one of
    // them to its opposite.
    p.fragment = {60, true, false, 4};
    return p;
}

// Copies the values of baseParam into a new item, so that updateDirty with an unchanged block
// finds nothing to report. A field added to the comparison needs a matching setter here, or the
// rows that expect no change may fail.
std::shared_ptr<InputMediaItem> cleanItem(int kind) {
    auto item = makeItem(kind);
    const MediaItemDirtyParam p = baseParam();
    item->setPadding(p.padding);
    item->setDuration(p.duration);
    item->setStartContentTimeMs(p.media.startContentTime);
    item->setEndContentTimeMs(p.media.endContentTime);
    item->setFadeInDuration(p.media.fadeInDuration);
    item->setFadeOutDuration(p.media.fadeOutDuration);
    // Fragment audio takes its volume from the fragment part of the block, while the other kinds
    // take it from the media part. Storing the wrong one would make the unchanged case look dirty.
    if (auto fragment = std::dynamic_pointer_cast<InputFragmentAudioItem>(item)) {
        item->setVolume(p.fragment.volume);
        fragment->setEnableOutro(p.fragment.enableOutro);
        fragment->setEnableAnimation(p.fragment.enableAnimation);
        fragment->setBodyFragmentCount(p.fragment.bodyFragmentCount);
    } else {
        item->setVolume(p.media.volume);
    }
    // Comes last, after all the setters, because the item was dirty from construction.
    item->setDirty(false);
    return item;
}

// One row of the change table: change edits a fresh copy of the base block, and the two flags are
// what the item must report after updateDirty.
struct DirtyCase {
    const char* name;
    int kind;
    std::function<void(MediaItemDirtyParam&)> change;
    bool dirty;
    // Expected isDirtyOnSpecialShot(), which is tracked apart from the plain dirty flag.
    bool specialShot;
};

class ItemDirty : public ::testing::TestWithParam<DirtyCase> {};

TEST_P(ItemDirty, EachComparedFieldAlone) {
    const auto& c = GetParam();
    auto item = cleanItem(c.kind);
    MediaItemDirtyParam p = baseParam();
    // The block gets its own empty map, a different object from the item's empty one. The rows
    // without a change must still come out clean, so the maps are compared by what they hold and
    // not by pointer. It is set before the change runs, so map() and nullMap() can replace it.
    p.audioSegmentMap = std::make_shared<AudioSegmentMap>();
    c.change(p);
    item->updateDirty(p);
    EXPECT_EQ(item->isDirty(), c.dirty);
    EXPECT_EQ(item->isDirtyOnSpecialShot(), c.specialShot);
}

// Each of these edits one field of the block and leaves the rest equal to the item, so a dirty
// result can be traced to that field.
void none(MediaItemDirtyParam&) {}
void padding(MediaItemDirtyParam& p) { p.padding++; }
void duration(MediaItemDirtyParam& p) { p.duration++; }
void map(MediaItemDirtyParam& p) { p.audioSegmentMap = segmentMap({{50.0f}}); }
// A null map against the item's empty one is not a change, and the two NullMap rows expect a clean
// item.
void nullMap(MediaItemDirtyParam& p) { p.audioSegmentMap = nullptr; }
void start(MediaItemDirtyParam& p) { p.media.startContentTime++; }
void end(MediaItemDirtyParam& p) { p.media.endContentTime++; }
void volume(MediaItemDirtyParam& p) { p.media.volume++; }
void fadeIn(MediaItemDirtyParam& p) { p.media.fadeInDuration++; }
void fadeOut(MediaItemDirtyParam& p) { p.media.fadeOutDuration++; }
void deflicker(MediaItemDirtyParam& p) { p.media.deflicker = true; }
void frc(MediaItemDirtyParam& p) { p.media.frc = true; }
// 500 is compared as the clamped 100, which still differs from the stored 80, so the item becomes
// dirty.
void loudMedia(MediaItemDirtyParam& p) { p.media.volume = 500; }
void fragmentVolume(MediaItemDirtyParam& p) { p.fragment.volume++; }
void outro(MediaItemDirtyParam& p) { p.fragment.enableOutro = false; }
void animation(MediaItemDirtyParam& p) { p.fragment.enableAnimation = true; }
void bodyCount(MediaItemDirtyParam& p) { p.fragment.bodyFragmentCount++; }

// The rows show which part of the block each kind looks at. The empty item reacts to padding,
// duration and the segment map, and ignores the media part. Audio also reacts to start, end,
// volume and fades. Video raises only the special shot flag for deflicker and frc. Fragment audio
// uses the fragment part and ignores the media start time.
INSTANTIATE_TEST_SUITE_P(
    Table, ItemDirty,
    ::testing::Values(
        DirtyCase{"EmptySame", INPUT_ITEM_EMPTY, none, false, false},
        DirtyCase{"EmptyNullMap", INPUT_ITEM_EMPTY, nullMap, false, false},
        DirtyCase{"EmptyPadding", INPUT_ITEM_EMPTY, padding, true, false},
        DirtyCase{"EmptyDuration", INPUT_ITEM_EMPTY, duration, true, false},
        DirtyCase{"EmptyMap", INPUT_ITEM_EMPTY, map, true, false},
        DirtyCase{"EmptyIgnoresTails", INPUT_ITEM_EMPTY, start, false, false},
        DirtyCase{"AudioSame", INPUT_ITEM_AUDIO, none, false, false},
        DirtyCase{"AudioStart", INPUT_ITEM_AUDIO, start, true, false},
        DirtyCase{"AudioEnd", INPUT_ITEM_AUDIO, end, true, false},
        DirtyCase{"AudioVolume", INPUT_ITEM_AUDIO, volume, true, false},
        DirtyCase{"AudioFadeIn", INPUT_ITEM_AUDIO, fadeIn, true, false},
        DirtyCase{"AudioFadeOut", INPUT_ITEM_AUDIO, fadeOut, true, false},
        DirtyCase{"AudioMap", INPUT_ITEM_AUDIO, map, true, false},
        DirtyCase{"AudioIgnoresFlags", INPUT_ITEM_AUDIO, deflicker, false, false},
        DirtyCase{"VideoSame", INPUT_ITEM_VIDEO, none, false, false},
        DirtyCase{"VideoPadding", INPUT_ITEM_VIDEO, padding, true, false},
        DirtyCase{"VideoStart", INPUT_ITEM_VIDEO, start, true, false},
        DirtyCase{"VideoEnd", INPUT_ITEM_VIDEO, end, true, false},
        DirtyCase{"VideoVolume", INPUT_ITEM_VIDEO, volume, true, false},
        DirtyCase{"VideoFadeOut", INPUT_ITEM_VIDEO, fadeOut, true, false},
        DirtyCase{"VideoDeflicker", INPUT_ITEM_VIDEO, deflicker, false, true},
        DirtyCase{"VideoFrc", INPUT_ITEM_VIDEO, frc, false, true},
        DirtyCase{"VideoClampedVolumeIsTheStoredOne", INPUT_ITEM_VIDEO, loudMedia, true, false},
        DirtyCase{"PortraitStart", INPUT_ITEM_PORTRAIT_VIDEO, start, true, false},
        DirtyCase{"PortraitFrc", INPUT_ITEM_PORTRAIT_VIDEO, frc, false, true},
        DirtyCase{"FragmentSame", INPUT_ITEM_FRAGMENT_AUDIO, none, false, false},
        DirtyCase{"FragmentNullMap", INPUT_ITEM_FRAGMENT_AUDIO, nullMap, false, false},
        DirtyCase{"FragmentVolume", INPUT_ITEM_FRAGMENT_AUDIO, fragmentVolume, true, false},
        DirtyCase{"FragmentOutro", INPUT_ITEM_FRAGMENT_AUDIO, outro, true, false},
        DirtyCase{"FragmentAnimation", INPUT_ITEM_FRAGMENT_AUDIO, animation, true, false},
        DirtyCase{"FragmentBodyCount", INPUT_ITEM_FRAGMENT_AUDIO, bodyCount, true, false},
        DirtyCase{"FragmentIgnoresMediaTail", INPUT_ITEM_FRAGMENT_AUDIO, start, false, false},
        DirtyCase{"FragmentDuration", INPUT_ITEM_FRAGMENT_AUDIO, duration, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The incoming volume is clamped before it is compared: 250 becomes 100 and equals the stored 100,
// so nothing has changed. Comparing the raw value would leave the item dirty after every update
// with a loud block.
TEST(InputMediaItem, VolumeAboveTheRangeMatchesAClampedItem) {
    auto item = cleanItem(INPUT_ITEM_AUDIO);
    item->setVolume(100);
    item->setDirty(false);
    MediaItemDirtyParam p = baseParam();
    p.media.volume = 250;
    item->updateDirty(p);
    EXPECT_FALSE(item->isDirty());
}

// An item is dirty when either its own flag or its content's flag is set, so a change made
// directly on the content shows through.
TEST(InputMediaItem, DirtyStateFollowsTheContent) {
    auto content = std::make_shared<Audio>();
    InputAudioItem item{{}};
    item.setContent(content);
    item.setDirty(false);
    EXPECT_FALSE(content->isDirty());
    EXPECT_FALSE(item.isDirty());
    content->setDirty(true);
    EXPECT_TRUE(item.isDirty());
    // Setting the item's flag clears the content's flag even when the new value is true. From here
    // on the item is dirty on its own account.
    item.setDirty(true);
    EXPECT_FALSE(content->isDirty());
    EXPECT_TRUE(item.isDirty());
}

// The entry line carries the item's ID, so the ID has to be set before the update.
TEST(InputMediaItem, AudioUpdateLogsEntry) {
    InputAudioItem item{{}};
    item.setID(12);
    platform::ScopedLogCapture logs;
    item.updateDirty(MediaItemDirtyParam());
    EXPECT_TRUE(logs.contains("InputAudioItem", "[ZU M/M] updateDirty enter InputAudioItem[12]"));
}

// Fills every slot of the array whatever count is, so lists built with the same endFrame differ
// only in their count. The count is stored as given and may exceed the number of slots, which the
// oversized test relies on.
std::shared_ptr<_tag_metaKeyFrame> keyFrames(int count, int endFrame = 30) {
    auto list = std::make_shared<_tag_metaKeyFrame>();
    *list = _tag_metaKeyFrame{};
    for (int i = 0; i < _tag_metaKeyFrame::kMaxKeyFrameCount; i++) {
        list->keyFrames[i] = ZUCore::_tag_KeyFrame{i, 0, endFrame, 0, 1000, 1000, 2, 0};
    }
    list->count = count;
    return list;
}

// Describes the stored state and the incoming block. In bits, 1 stands for a changed blur
// strength, 2 for a changed key frame list and 3 for both.
struct PortraitCase {
    const char* name;
    bool storedList;
    int paramCount;
    int paramBlur;
    int paramEndFrame;
    int bits;
};

class PortraitBits : public ::testing::TestWithParam<PortraitCase> {};

TEST_P(PortraitBits, AddsBitsOnlyWithBothLists) {
    const auto& c = GetParam();
    InputPortraitVideoItem item{{}};
    item.setBlurStrength(3);
    // The stored list has 2 frames ending at frame 30, and the stored blur is 3; the rows below
    // are read against these values.
    if (c.storedList) item.setPVKeyFrameList(keyFrames(2));
    item.setDirty(false);
    PortraitVideoItemDirtyParam p;
    p.keyFrameList = keyFrames(c.paramCount, c.paramEndFrame);
    p.blurStrength = c.paramBlur;
    platform::ScopedLogCapture logs;
    item.updateDirty(p);
    EXPECT_EQ(item.getDirtyonPortraitVideo(), c.bits);
    // The portrait bits are kept apart from the plain dirty flag, which stays false even when both
    // bits are set. Code that checks only isDirty() would miss these changes.
    EXPECT_FALSE(item.isDirty());
    // The line is written for a result of 0 as well.
    EXPECT_TRUE(logs.contains(nullptr, "[ZU M/M] updateDirty mIsDirtyonPortraitVideo = " + std::to_string(c.bits)));
}

// In NoStoredList both the blur (9 against 3) and the end frame (31 against 30) differ, yet the
// result is 0 because there is no stored list to compare with. In Both, a count of 1 against 2
// gives 2 and a blur of 4 against 3 gives 1, together 3.
INSTANTIATE_TEST_SUITE_P(Table, PortraitBits,
                         ::testing::Values(PortraitCase{"NoStoredList", false, 2, 9, 31, 0},
                                           PortraitCase{"Same", true, 2, 3, 30, 0},
                                           PortraitCase{"Blur", true, 2, 9, 30, 1},
                                           PortraitCase{"FrameIdEnd", true, 2, 3, 31, 2},
                                           PortraitCase{"Length", true, 3, 3, 30, 2},
                                           PortraitCase{"Both", true, 1, 4, 30, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts are capped at the number of slots before they are compared, which keeps reads inside the
// array. Stored 5000 therefore equals 1000 and 1200, all capped to 1000, while 999 is below the
// cap and counts as a change.
TEST(InputPortraitVideoItem, OversizedCountsCompareOnlyTheSlots) {
    InputPortraitVideoItem item{{}};
    item.setPVKeyFrameList(keyFrames(5000));
    EXPECT_FALSE(item.isKeyFrameListChanged(keyFrames(1000)));
    EXPECT_FALSE(item.isKeyFrameListChanged(keyFrames(1200)));
    EXPECT_TRUE(item.isKeyFrameListChanged(keyFrames(999)));
}

TEST(InputPortraitVideoItem, BitsAreClearedOnlyBySetter) {
    InputPortraitVideoItem item{{}};
    item.setPVKeyFrameList(keyFrames(1));
    PortraitVideoItemDirtyParam p;
    p.keyFrameList = keyFrames(2);
    item.updateDirty(p);
    // Clearing the plain flag leaves the portrait bits alone, so whoever handles them must also
    // call setDirtyonPortraitVideo(0).
    item.setDirty(false);
    EXPECT_EQ(item.getDirtyonPortraitVideo(), 2);
    item.setDirtyonPortraitVideo(0);
    EXPECT_EQ(item.getDirtyonPortraitVideo(), 0);
}

TEST(InputVideoItem, SpecialShotOnlyFromDeflickerOrFrc) {
    InputVideoItem item{{}};
    item.setDirty(false);
    MediaItemDirtyParam p;
    // Matches the volume of 100 a new item has, so the volume comparison cannot set the plain flag
    // checked at the end.
    p.media.volume = 100;
    item.updateDirty(p);
    EXPECT_FALSE(item.isDirtyOnSpecialShot());
    // Only the item's side is switched on, so it now differs from the block, where deflicker is
    // still false.
    item.setDeflickerOn(true);
    item.updateDirty(p);
    EXPECT_TRUE(item.isDirtyOnSpecialShot());
    // Reset by hand so that the next check shows the result of the next update and not a leftover
    // from this one.
    item.setDirtyOnSpecialShot(false);
    p.media.deflicker = true;
    item.updateDirty(p);
    EXPECT_FALSE(item.isDirtyOnSpecialShot());
    EXPECT_FALSE(item.isDirty());
}

// Only the first three values are kept, so the 40 is dropped. A shorter vector is rejected as a
// whole: the previous rotation stays and a line with the item's ID is logged.
TEST(InputVideoItem, RotationNeedsThreeValues) {
    InputVideoItem item{{}};
    item.setID(4);
    item.setRotation({10.0f, 20.0f, 30.0f, 40.0f});
    EXPECT_EQ(item.getRotation(), (std::vector<float>{10.0f, 20.0f, 30.0f}));
    platform::ScopedLogCapture logs;
    item.setRotation({1.0f, 2.0f});
    EXPECT_EQ(item.getRotation(), (std::vector<float>{10.0f, 20.0f, 30.0f}));
    EXPECT_TRUE(logs.contains("InputVideoItem", "[ZU M/M] setRotation item[4] needs 3 rotation values, got 2; rotation kept"));
}

// Pins down what a clone shares with its source, what it copies and what it leaves out.
TEST(InputMediaItem, CloneOfAVideoItem) {
    auto item = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    item->setID(9);
    item->setDuration(4000);
    item->setVolume(55);
    item->setFrcOn(true);
    item->setDeflickerOn(true);
    item->setDirtyOnSpecialShot(true);
    item->setContent(std::make_shared<Video>());
    item->setAudioSegmentMap(segmentMap({{10.0f}}));
    item->setPcmBuffer(std::make_shared<VUVurevoruvo::TaskBuffer>(64u));
    item->setZMFData(std::make_shared<ZMFData>(1, 0, 30, 7));
    item->setRegionList(std::make_shared<RegionList>(RegionList{std::make_shared<Region>(0, 1000, 0.5f)}));
    auto video = std::make_shared<VideoTrackInfo>();
    video->mIsVideo = true;
    video->mTrackID = 1;
    video->mWidth = 1920;
    item->addTrackInfo(video);
    auto audio = std::make_shared<AudioTrackInfo>();
    audio->mTrackID = 2;
    audio->mBitrate = 128000;
    item->addTrackInfo(audio);
    // The clone is expected to be clean, so the source has to be clean before it is copied.
    item->setDirty(false);

    auto copy = item->clone();
    EXPECT_EQ(copy->getType(), 0);
    // The clone is a plain InputMediaItem that only carries the source's type number 0. Casting it
    // by that number to InputVideoItem would be wrong.
    EXPECT_EQ(dynamic_cast<InputVideoItem*>(copy.get()), nullptr);
    // The special shot flag was set on the source but is not carried over, while the frc setting
    // is.
    EXPECT_FALSE(copy->isDirtyOnSpecialShot());
    EXPECT_TRUE(copy->isFRCOn());
    EXPECT_FALSE(copy->isDirty());
    EXPECT_EQ(copy->getID(), 9);
    EXPECT_EQ(copy->getDurationUs(), 4000000);
    EXPECT_EQ(copy->getVolume(), 55);
    EXPECT_TRUE(*copy == *item);
    // These five are shared pointers to the same objects, so a change made through the clone is
    // visible in the source as well.
    EXPECT_EQ(copy->getContent(), item->getContent());
    EXPECT_EQ(copy->getAudioSegmentMap(), item->getAudioSegmentMap());
    EXPECT_EQ(copy->getSpeakerIDInfoMap(), item->getSpeakerIDInfoMap());
    EXPECT_EQ(copy->getPcmBuffer(), item->getPcmBuffer());
    EXPECT_EQ(copy->getZmfData(), item->getZmfData());
    // Regions are copied deeply: both the list and each entry are new objects, so editing the
    // clone's regions leaves the source's alone.
    ASSERT_NE(copy->getRegionList(), item->getRegionList());
    ASSERT_EQ(copy->getRegionList()->size(), 1u);
    EXPECT_NE(copy->getRegionList()->at(0), item->getRegionList()->at(0));
    EXPECT_EQ(copy->getRegionList()->at(0)->getEndTime(), 1000);
    EXPECT_FLOAT_EQ(copy->getRegionList()->at(0)->getSpeed(), 0.5f);
    EXPECT_EQ(copy->getRegionList()->at(0)->getTargetFrameRate(), 30);
    EXPECT_TRUE(copy->getRegionList()->at(0)->isFirstEntry());
    ASSERT_NE(copy->getTrackInfoList(), item->getTrackInfoList());
    // Track descriptions are copied one by one and keep their concrete type, so the casts succeed
    // and fields such as the width survive. The copy does not share the original's colour aspect
    // either.
    auto copiedVideo = std::dynamic_pointer_cast<VideoTrackInfo>(copy->getVideoTrackInfo());
    ASSERT_NE(copiedVideo, nullptr);
    EXPECT_NE(copiedVideo, video);
    EXPECT_EQ(copiedVideo->mWidth, 1920);
    EXPECT_NE(copiedVideo->mColorAspect, video->mColorAspect);
    auto copiedAudio = std::dynamic_pointer_cast<AudioTrackInfo>(copy->getAudioTrackInfo());
    ASSERT_NE(copiedAudio, nullptr);
    EXPECT_EQ(copiedAudio->mBitrate, 128000);
}

TEST(InputMediaItem, TrackDescriptionLookUps) {
    InputMediaItem item;
    EXPECT_EQ(item.getTrackInfo(0), nullptr);
    EXPECT_EQ(item.getVideoTrackInfo(), nullptr);
    EXPECT_EQ(item.getAudioTrackInfo(), nullptr);
    // mIsVideo is left at its default here, and getAudioTrackInfo still has to find this entry.
    auto audio = std::make_shared<AudioTrackInfo>();
    audio->mTrackID = 1;
    auto video = std::make_shared<VideoTrackInfo>();
    video->mTrackID = 0;
    video->mIsVideo = true;
    auto second = std::make_shared<VideoTrackInfo>();
    second->mTrackID = 0;
    second->mIsVideo = true;
    item.addTrackInfo(audio);
    item.addTrackInfo(video);
    item.addTrackInfo(second);
    // Look-up goes by mTrackID and not by position: the audio track was added first, yet ID 0
    // gives the video. Of the two tracks with ID 0 the first one added wins, and ID 2 gives null
    // although the list has three entries.
    EXPECT_EQ(item.getTrackInfo(0), video);
    EXPECT_EQ(item.getTrackInfo(1), audio);
    EXPECT_EQ(item.getTrackInfo(2), nullptr);
    EXPECT_EQ(item.getVideoTrackInfo(), video);
    EXPECT_EQ(item.getAudioTrackInfo(), audio);
}

// Callers can use the results without null checks: paths are empty strings, durations are 0, and
// both lists are real but empty objects.
TEST(InputFragmentAudioItem, ContentAccessorsWithoutContentAnswerEmptyValues) {
    InputFragmentAudioItem item{{}};
    item.setID(21);
    platform::ScopedLogCapture logs;
    EXPECT_EQ(item.getIntroPath(), "");
    EXPECT_EQ(item.getOutroPath(), "");
    ASSERT_NE(item.getBodyPathList(), nullptr);
    EXPECT_TRUE(item.getBodyPathList()->empty());
    EXPECT_EQ(item.getIntroDuration(), 0);
    EXPECT_EQ(item.getOutroDuration(), 0);
    ASSERT_NE(item.getBodyDurationList(), nullptr);
    EXPECT_TRUE(item.getBodyDurationList()->empty());
    EXPECT_TRUE(logs.contains("InputAudioItem", "[ZU M/M] getIntroDuration item[21] has no fragment audio content"));

    // Content of the wrong kind is treated like no content, so a plain Audio object gives 0 here.
    item.setContent(std::make_shared<Audio>());
    EXPECT_EQ(item.getOutroDuration(), 0);

    auto content = std::make_shared<FragmentAudio>();
    content->setIntroPath("/bgm/intro.m4a");
    content->setIntroDuration(2500);
    content->setBodyDurations(std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{1000, 2000}));
    item.setContent(content);
    EXPECT_EQ(item.getIntroPath(), "/bgm/intro.m4a");
    EXPECT_EQ(item.getIntroDuration(), 2500);
    // The list is handed out as the content's own object and not as a copy, so callers share it
    // with the content.
    EXPECT_EQ(item.getBodyDurationList(), content->getBodyDurationList());
}

}  // namespace

}  // namespace input_media_item_test
