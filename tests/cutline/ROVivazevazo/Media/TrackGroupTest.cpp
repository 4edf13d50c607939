/*
 * Drives a portrait track group through preparation, frame output, seeking, editing requests and
 * release. The rig creates the group through the track factory and pulls frames by polling; most
 * tests prepare it, pull one frame so that it is running, and only then act. Results are read from
 * the frames, from captured log lines, or from the calls and parameter blocks recorded by the
 * client. Order is part of what is tested: each log search starts where the previous one hit, and
 * recorded entries are counted before an action to tell old ones from new.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "PortraitRig.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Media/Track/Group/TrackGroup.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "support/PortraitMedia.h"

namespace ROVivazevazo {
namespace track_group_test {
namespace {

using testing::PortraitRig;

// Copies the bytes out instead of casting the pointer, since a value inside a block need not be
// aligned for T. The caller must make sure that offset plus the size of T lies within the block.
template <typename T>
T at(const std::vector<uint8_t>& bytes, size_t offset) {
    T v{};
    memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

struct GroupRig : PortraitRig {
    explicit GroupRig(int graphicBuffers = 4, const std::string& path = testsupport::portraitClip())
        : PortraitRig(path) {
        // Set before the group is created, so that the group cannot see another count at any point
        // of its life.
        context->setNumOfGraphicBuffers(graphicBuffers);
        // The cast gives null if the factory returns nothing or another kind of track, which is
        // why the destructor checks the pointer.
        group = std::dynamic_pointer_cast<TrackGroup>(
            MediaTrack::Create(MediaTrack::kTypeTrackGroup, context, notices.task(), item));
    }
    // Runs while the metadata track and the base rig are still alive. Tests that release the group
    // themselves get a second release here, so releasing twice has to work.
    ~GroupRig() {
        if (group) group->release();
    }
    // Asks again until a frame is there, for up to 20 s, and returns null after that, so callers
    // assert on the result before using it. The unchecked cast relies on the group giving out
    // video chunks only.
    std::shared_ptr<VideoOutputChunk> pull() {
        std::shared_ptr<OutputChunk> chunk;
        testsupport::waitUntil([&] { return (chunk = group->getFrameOutput()) != nullptr; },
                               std::chrono::milliseconds(20000));
        return std::static_pointer_cast<VideoOutputChunk>(chunk);
    }
    // Constructed before the constructor body creates the group, and declared before the group so
    // that it is destroyed after it.
    testsupport::PortraitMetadataTrack meta;
    std::shared_ptr<TrackGroup> group;
};

// Index of the first line holding `text` at or after `from`, or the line count.
size_t lineOf(const std::vector<platform::LogLine>& lines, const std::string& text, size_t from = 0) {
    // A start at the line count finds nothing and returns the count again, so in a chain of
    // searches one missing line makes all the later ones fail too.
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].message.find(text) != std::string::npos) return i;
    }
    return lines.size();
}

TEST(TrackGroup, ReleaseBeforePrepareAndPullsWithoutAHandlerAreHarmless) {
    GroupRig rig;
    ASSERT_NE(rig.group, nullptr);
    EXPECT_EQ(rig.group->getFrameOutput(), nullptr);
    EXPECT_FALSE(rig.group->seekTo(0, kSeekExact));
    rig.group->release();
    EXPECT_EQ(rig.group->getTrackInfo(), nullptr);
}

// A file without the portrait layout: the main video track is missing, and the item fails instead of waiting.
TEST(TrackGroup, AMemberThatCannotPrepareFailsThePreparation) {
    // The buffer count is the rig's default, so the clip is the only difference from the tests
    // that prepare successfully.
    GroupRig rig(4, testsupport::testMedia("two_audio.mp4"));
    EXPECT_NE(rig.group->prepare(rig.item, -1), 0);
}

// The parameter is the number of graphic buffers, which decides whether the group keeps its first
// and last frames.
class TrackGroupFrames : public ::testing::TestWithParam<int> {};

TEST_P(TrackGroupFrames, InTimeOrderWithTheLayerAndTheirOwnFrameInformation) {
    const int buffers = GetParam();
    GroupRig rig(buffers);
    ASSERT_EQ(rig.group->prepare(rig.item, -1), 0);
    // Frames are dropped once looked at: the output queue lends only a few at a time.
    std::weak_ptr<VideoOutputChunk> first, last;
    std::vector<int64_t> times;
    std::vector<std::shared_ptr<PVFrameInfo>> infos;
    for (int i = 0; i < 5; ++i) {
        std::shared_ptr<VideoOutputChunk> chunk = rig.pull();
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->layerIndex, PortraitRig::kLayerId);
        EXPECT_EQ(chunk->flags, 0u);
        EXPECT_EQ(chunk->width, 672);
        ASSERT_NE(chunk->pvFrameInfo, nullptr);
        EXPECT_EQ(chunk->pvFrameInfo->mData.frameId, i);
        // Equal times show that the record belongs to this very frame and not to a neighbour.
        EXPECT_EQ(static_cast<int64_t>(chunk->pvFrameInfo->mData.timestamp), chunk->timeUs);
        // The earlier records are held in the vector, so none of their addresses can be reused and
        // a repeated pointer really means a shared record.
        for (const auto& seen : infos) EXPECT_NE(seen, chunk->pvFrameInfo) << "each frame has its own record";
        infos.push_back(chunk->pvFrameInfo);
        times.push_back(chunk->timeUs);
        // Weak pointers remember the frames without holding back their buffers.
        if (i == 0) first = chunk;
        last = chunk;
    }
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // Sorting alone would accept equal times; with no equal neighbours either, the times strictly
    // increase.
    EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end());
    if (buffers >= 2) {
        EXPECT_EQ(rig.group->getFirstFrameOutput(), first.lock());
        EXPECT_EQ(rig.group->getLastFrameOutput(), last.lock());
        // Without this check the two comparisons above could pass as null against null. It also
        // shows that the group itself still holds the first frame, as the test has let go of it.
        EXPECT_NE(first.lock(), nullptr);
    } else {
        EXPECT_EQ(rig.group->getFirstFrameOutput(), nullptr);
        EXPECT_EQ(rig.group->getLastFrameOutput(), nullptr);
    }
    // Input requests also queue the metadata samples into the client, from the item's start.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const auto calls = rig.client()->getCallLog();
        return std::find(calls.begin(), calls.end(), "queueInputMetadata 0 5") != calls.end();
    }));
}

// One value on each side of the limit of two buffers, so both branches of the test run.
INSTANTIATE_TEST_SUITE_P(GraphicBuffers, TrackGroupFrames, ::testing::Values(1, 4));

TEST(TrackGroup, SeekPausesSeeksTheMembersUpdatesThenFlushes) {
    GroupRig rig;
    ASSERT_EQ(rig.group->prepare(rig.item, -1), 0);
    ASSERT_NE(rig.pull(), nullptr);
    platform::ScopedLogCapture log;
    // The log also holds calls from preparation and playback, so the search for the flush below
    // starts after them.
    const size_t callsBefore = rig.client()->getCallLog().size();
    EXPECT_TRUE(rig.group->seekTo(500000, kSeekExact));
    const auto lines = log.lines();
    const size_t pause = lineOf(lines, "kWhatPause is called");
    // Each search begins at the line found before it, so finding all four proves their order and
    // not just their presence.
    const size_t seeks = lineOf(lines, "result = 1, count = 3", pause);
    const size_t update = lineOf(lines, "updateItem enter type", seeks);
    const size_t flush = lineOf(lines, "kWhatFlush flush is called", update);
    ASSERT_LT(pause, lines.size());
    EXPECT_LT(seeks, lines.size());
    EXPECT_LT(update, lines.size());
    EXPECT_LT(flush, lines.size());
    const auto calls = rig.client()->getCallLog();
    EXPECT_NE(std::find(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end(), "flush"), calls.end());
    std::shared_ptr<VideoOutputChunk> chunk = rig.pull();
    ASSERT_NE(chunk, nullptr);
    // The seek target is 500000 us, which is 500 ms; a frame from before it would mean that old
    // output survived the flush.
    EXPECT_GE(chunk->absoluteTimeMs, 500);
}

TEST(TrackGroup, ReleasePausesReleasesTheMembersThenEndsTheClient) {
    GroupRig rig;
    ASSERT_EQ(rig.group->prepare(rig.item, -1), 0);
    ASSERT_NE(rig.pull(), nullptr);
    // The registry no longer returns the client after the release, so a strong reference is taken
    // now to read its calls later.
    android::sp<android::ZebWrapper> client = rig.client();
    platform::ScopedLogCapture log;
    rig.group->release();
    const auto lines = log.lines();
    const size_t pause = lineOf(lines, "kWhatPause is called");
    const size_t members = lineOf(lines, "release count = 3", pause);
    ASSERT_LT(pause, lines.size());
    EXPECT_LT(members, lines.size());
    EXPECT_EQ(rig.client(), nullptr) << "the handler is gone from the registry";
    const auto calls = client->getCallLog();
    // Must stop the test on failure: with fewer than two calls the index below would wrap around.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "flush");
    EXPECT_EQ(calls.back(), "reset");
}

}  // namespace
}  // namespace track_group_test
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace track_group_test {
namespace {

// One request: fill writes the inner data, call hands the request to the group, and the last two
// fields are the first two integers expected in the block, at byte offsets 0 and 4.
struct RequestCase {
    const char* name;
    std::function<void(VUVurevoruvo::Task&)> fill;
    std::function<void(TrackGroup&, const std::shared_ptr<VUVurevoruvo::Task>&)> call;
    int32_t type;  // of the block sent, -1 for none
    int32_t firstValue;
};

class TrackGroupRequests : public ::testing::TestWithParam<RequestCase> {};

// The processor's request reaches the client as one block, or as none.
TEST_P(TrackGroupRequests, ForwardedFromTheDataTask) {
    const RequestCase c = GetParam();
    GroupRig rig;
    ASSERT_EQ(rig.group->prepare(rig.item, -1), 0);
    ASSERT_NE(rig.pull(), nullptr);  // the first notify's own blocks are sent by now
    platform::ScopedLogCapture log;
    const size_t before = rig.client()->getRecordedParameters().size();
    auto data = std::make_shared<VUVurevoruvo::Task>();
    c.fill(*data);
    auto request = std::make_shared<VUVurevoruvo::Task>();
    // The group expects the values one level down, under "data", not in the request itself.
    request->setTask("data", data);
    c.call(*rig.group, request);
    // A block the request does not send would come before this one.
    rig.group->deletePortraitVideoFrame(request);
    // The deletion sent as a fence always adds one block, so a case that sends its own needs two
    // new blocks and a silent case needs one. If 5 were recorded before, that means 7 or 6 in
    // total.
    const auto blocks = rig.parameters(before + (c.type >= 0 ? 2 : 1));
    ASSERT_GT(blocks.size(), before);
    const auto& first = blocks[before];
    // For a silent case the first new block has to be the fence, whose type is 7. Blocks keep
    // their order, so an unwanted one would stand in its place.
    if (c.type < 0) {
        EXPECT_EQ(at<int32_t>(first.block, 0), 7) << "only the fence's deletion was sent";
        if (std::string(c.name) == "FocusWithoutAPoint") {
            EXPECT_TRUE(log.containsSubstring("TrackGroup", "can't change portrait video focus"));
        }
        return;
    }
    EXPECT_EQ(at<int32_t>(first.block, 0), c.type);
    EXPECT_EQ(at<int32_t>(first.block, 4), c.firstValue);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, TrackGroupRequests,
    ::testing::Values(
        RequestCase{"FocusOnAPoint",
                    [](VUVurevoruvo::Task& d) {
                        d.setInt("focusX", 100);
                        d.setInt("focusY", 200);
                        d.setLong("seekTimeMs", 100);
                    },
                    [](TrackGroup& g, const std::shared_ptr<VUVurevoruvo::Task>& t) { g.changePortraitVideoFocus(t); }, 1,
                    100},
        RequestCase{"FocusOnAnObject",
                    [](VUVurevoruvo::Task& d) {
                        auto detection = std::make_shared<_detectionInfo>();
                        detection->id = 6;
                        d.setSharedPtr("detectionInfo", detection);
                        // A point coordinate is given along with the object, yet the block must
                        // carry the object's id 6 as type 2, not the coordinate 100.
                        d.setInt("focusX", 100);
                    },
                    [](TrackGroup& g, const std::shared_ptr<VUVurevoruvo::Task>& t) { g.changePortraitVideoFocus(t); }, 2,
                    6},
        RequestCase{"FocusWithoutAPoint", [](VUVurevoruvo::Task& d) { d.setInt("focusX", 100); },
                    [](TrackGroup& g, const std::shared_ptr<VUVurevoruvo::Task>& t) { g.changePortraitVideoFocus(t); },
                    -1, 0},
        RequestCase{"OneKeyFrameSendsNothing",
                    [](VUVurevoruvo::Task& d) { d.setSharedPtr("keyFrames", std::make_shared<_tag_KeyFrame>()); },
                    [](TrackGroup& g, const std::shared_ptr<VUVurevoruvo::Task>& t) { g.changePortraitVideoFrame(t); },
                    -1, 0},
        RequestCase{"KeyFrameList",
                    [](VUVurevoruvo::Task& d) {
                        auto list = std::make_shared<_tag_metaKeyFrame>();
                        *list = _tag_metaKeyFrame{};
                        // The list's count is the value expected right after type 6 in the block;
                        // the entries themselves stay zeroed.
                        list->count = 2;
                        d.setSharedPtr("keyFrameList", list);
                    },
                    [](TrackGroup& g, const std::shared_ptr<VUVurevoruvo::Task>& t) {
                        g.changePortraitVideoFrameList(t);
                    },
                    6, 2},
        RequestCase{"DeleteWithoutAnIdDeletesKeyFrameZero", [](VUVurevoruvo::Task&) {},
                    [](TrackGroup& g, const std::shared_ptr<VUVurevoruvo::Task>& t) { g.deletePortraitVideoFrame(t); },
                    7, 0}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST(TrackGroup, FormatChangesGoToTheMemberOfTheirTrackId) {
    GroupRig rig;
    ASSERT_EQ(rig.group->prepare(rig.item, -1), 0);
    android::sp<android::AMessage> format = new android::AMessage;
    // An id chosen to tell this change apart from those the members report.
    format->setInt32("trackId", 77);
    rig.group->notifyFormatChanged(format);
    // The members report their own format changes too: find this one.
    std::shared_ptr<VUVurevoruvo::Task> change;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const auto& t : rig.notices.waitFor(MediaTrack::kWhatFormatChanged, 0)) {
            // Set anew for each notice, so an id from an earlier one cannot be taken for a match.
            int32_t trackId = -1;
            if (t->findInt("trackId", &trackId) && trackId == 77) change = t;
        }
        return change != nullptr;
    }));
    std::shared_ptr<void> target;
    change->findSharedPtr("targetTrack", &target);
    // A void pointer keeps the address it was made from, and a base class may sit at another
    // address than the whole object, so the group is compared as a MediaTrack.
    EXPECT_EQ(target.get(), static_cast<MediaTrack*>(rig.group.get()));
    platform::ScopedLogCapture log;
    format->setInt32("trackId", 9);
    // Called directly instead of through a notification, so the log line is there as soon as the
    // call returns.
    rig.group->handleFormatChanged(format);
    EXPECT_TRUE(log.containsSubstring("TrackGroup", "invalid track id 9"));
}

}  // namespace
}  // namespace track_group_test
}  // namespace ROVivazevazo
