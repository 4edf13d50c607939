/*
 * Tests the tracks that make their own output, image frames and silent audio, by pulling
 * getFrameOutput() and checking times, frame counts and the end-of-stream chunk. Small builders
 * set up items on a timeline; a track is prepared with one, in some tests moved by seekTo(), and
 * then drained until it returns null. Notices from a track travel as a Task to Observer's handler,
 * and fence() holds the test until they have arrived. Item and chunk times are in milliseconds,
 * while seeks are given in microseconds.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "cutline/MessageTestUtil.h"
#include "ROVivazevazo/Media/Track/ImageTrack.h"
#include "ROVivazevazo/Media/Track/SilentTrack.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/Item/Region.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {
namespace generated_track_test {
namespace {

using testsupport::RecordingHandler;

// Records the "type" of every notification; fence() waits until everything posted before it arrived.
struct Observer {
    std::mutex lock;
    std::vector<int32_t> types;
    std::shared_ptr<RecordingHandler> handler =
        std::make_shared<RecordingHandler>([this](const std::shared_ptr<VUVurevoruvo::Task>& t) {
            int32_t type = 0;
            // The 'fnce' task carries no "type", so it counts as a delivery but is not recorded.
            if (!t->findInt("type", &type)) return;
            std::lock_guard<std::mutex> l(lock);
            types.push_back(type);
        });
    std::shared_ptr<VUVurevoruvo::Looper> looper = std::make_shared<VUVurevoruvo::Looper>();
    // Fences sent so far. Each one is itself a message the handler receives, so the wait in
    // fence() has to add them all.
    size_t posted = 0;
    Observer() {
        looper->setName("TrackObserver");
        looper->registerHandler(handler);
        looper->start(false, false, 0);
    }
    ~Observer() {
        looper->stop();
        looper->unregisterHandler(handler->id());
    }
    std::shared_ptr<VUVurevoruvo::Task> task() { return std::make_shared<VUVurevoruvo::Task>('pTnf', handler); }
    // The types seen so far, after all earlier posts were delivered (`expected` earlier notifications).
    std::vector<int32_t> fence(size_t expected) {
        std::make_shared<VUVurevoruvo::Task>('fnce', handler)->post();
        // Both counts run from the start: a third call with expected 5 waits for 5 notices plus 3
        // fences, 8 messages. The returned list is cumulative too, because types is never emptied.
        EXPECT_TRUE(handler->waitForCount(expected + ++posted));
        std::lock_guard<std::mutex> l(lock);
        return types;
    }
};

// Puts two items on one layer, so that item has a successor to prepare and, on request, a 400 ms
// transition into it. Only item gets a position, padding and duration.
struct ImageRig {
    std::shared_ptr<InputVideoLayer> layer = std::make_shared<InputVideoLayer>();
    std::shared_ptr<InputVideoItem> item = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    std::shared_ptr<InputVideoItem> next = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    ImageRig(int64_t absoluteMs, int64_t paddingMs, int64_t durationMs, bool withTransition) {
        layer->setID(7);
        item->setID(1);
        item->updateAbsoluteTime(absoluteMs);
        item->setPadding(paddingMs);
        item->setDuration(durationMs);
        next->setID(2);
        layer->addMediaItem({item, next}, -1);
        item->setParent(layer);
        next->setParent(layer);
        if (withTransition) {
            auto t = std::make_shared<TransitionAnimation>();
            t->setId(3);
            t->setTargets(item, next);
            t->setDurationMS(400);
            layer->attachTransitionAnimation(t);
        }
    }
};

TEST(ImageTrack, ThousandMsItemGivesThirtyOneFramesThenEndOfStream) {
    ImageRig rig(2000, 0, 1000, false);
    Observer observer;
    auto track = std::make_shared<ImageTrack>(std::weak_ptr<MultimediaContext>(), observer.task());
    ASSERT_EQ(track->prepare(rig.item, -1), 0);
    std::vector<int64_t> times;
    const OutputChunk* first = nullptr;
    std::shared_ptr<OutputChunk> chunk;
    while ((chunk = track->getFrameOutput()) && chunk->flags == OutputChunk::kFlagPadding) {
        if (!first) first = chunk.get();
        // The previous chunk is still held during the call, so an equal address means reuse and
        // not a new allocation in freed memory.
        EXPECT_EQ(first, chunk.get()) << "the same frame chunk is handed out again";
        EXPECT_EQ(chunk->layerIndex, 7);
        EXPECT_EQ(static_cast<VideoOutputChunk*>(chunk.get())->bufferItem, nullptr);
        times.push_back(chunk->absoluteTimeMs - 2000);
    }
    // Frames are 33 ms apart: frame 30 falls at 30 * 33 = 990, and the next would fall at 1023,
    // past the 1000 ms item.
    ASSERT_EQ(times.size(), 31u);
    EXPECT_EQ(times.front(), 0);
    EXPECT_EQ(times.back(), 990);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->flags, static_cast<uint32_t>(OutputChunk::kFlagEos));
    EXPECT_EQ(chunk->absoluteTimeMs, 0);
    EXPECT_EQ(track->getFrameOutput(), nullptr);
    EXPECT_EQ(observer.fence(1), (std::vector<int32_t>{MediaTrack::kWhatPrepareNextItem}))
        << "no transition leaves the item: no 'mPtr'";
}

TEST(ImageTrack, TransitionNoticesAfterSeeks) {
    ImageRig rig(0, 0, 3000, true);
    Observer observer;
    auto track = std::make_shared<ImageTrack>(std::weak_ptr<MultimediaContext>(), observer.task());
    ASSERT_EQ(track->prepare(rig.item, -1), 0);
    ASSERT_NE(track->getFrameOutput(), nullptr);
    EXPECT_EQ(observer.fence(1), (std::vector<int32_t>{MediaTrack::kWhatPrepareNextItem}));
    // 200 ms before the end: both notices on the first pull.
    ASSERT_TRUE(track->seekTo(2800000, kDefaultSeekMode));
    ASSERT_NE(track->getFrameOutput(), nullptr);
    EXPECT_EQ(observer.fence(3), (std::vector<int32_t>{'mPsd', 'mPsd', 'mPtr'}));
    // A seek back into the item sends it again, once.
    ASSERT_TRUE(track->seekTo(2900000, kDefaultSeekMode));
    // Draining to the end shows that later frames do not repeat the notices: the list grows from 3
    // to 5, by one of each kind.
    while (track->getFrameOutput()) {
    }
    EXPECT_EQ(observer.fence(5), (std::vector<int32_t>{'mPsd', 'mPsd', 'mPtr', 'mPsd', 'mPtr'}));
}

TEST(ImageTrack, FirstAndLastFramesLeaveOutThePadding) {
    ImageRig rig(1000, 300, 2000, false);
    auto track = std::make_shared<ImageTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    ASSERT_EQ(track->prepare(rig.item, -1), 0);
    // With its padding the item covers 1000 to 3300. These calls give 1000 and 1000 + 2000 = 3000,
    // without the 300 ms.
    EXPECT_EQ(track->getFirstFrameOutput()->absoluteTimeMs, 1000);
    EXPECT_EQ(track->getLastFrameOutput()->absoluteTimeMs, 3000);
    EXPECT_EQ(track->getLastFrameOutput()->flags, static_cast<uint32_t>(OutputChunk::kFlagPadding));
    int64_t last = -1;
    while (auto chunk = track->getFrameOutput()) {
        // The end-of-stream chunk also passes through this loop and must not overwrite last with
        // its own time.
        if (chunk->flags == OutputChunk::kFlagPadding) last = chunk->absoluteTimeMs;
    }
    // 69 * 33 = 2277 gives 3277, while the next step, 2310, would give 3310 and pass 3300.
    EXPECT_EQ(last, 1000 + 69 * 33) << "the last frame due before the padded end";
}

// Content runs from startMs for durationMs, the same length as on the timeline, so the item plays
// at normal speed until a test adds regions. Padding comes on top of the duration.
std::shared_ptr<InputAudioItem> silentItem(int64_t absoluteMs, int64_t paddingMs, int64_t startMs,
                                           int64_t durationMs) {
    auto item = std::make_shared<InputAudioItem>(std::weak_ptr<MultimediaContext>());
    item->setContent(std::make_shared<Audio>());
    item->setID(4);
    item->setStartContentTimeMs(startMs);
    item->setEndContentTimeMs(startMs + durationMs);
    item->setDuration(durationMs);
    item->setPadding(paddingMs);
    item->updateAbsoluteTime(absoluteMs);
    return item;
}

struct SilentTotal {
    int64_t frames = 0;
    int blocks = 0;
    int64_t firstTimeUs = -1;
    int64_t firstAbsoluteMs = -1;
    std::shared_ptr<AudioOutputChunk> eos;
};

SilentTotal pullAll(SilentTrack& track) {
    SilentTotal total;
    while (auto out = track.getFrameOutput()) {
        auto chunk = std::static_pointer_cast<AudioOutputChunk>(out);
        if (chunk->flags == OutputChunk::kFlagEos) {
            total.eos = chunk;
            // Goes on after the end-of-stream chunk until null, so a block sent after it would
            // still be counted.
            continue;
        }
        EXPECT_EQ(chunk->flags, static_cast<uint32_t>(OutputChunk::kFlagPadding));
        EXPECT_EQ(chunk->mBuffer->size() % SilentTrack::kBytesPerFrame, 0u);
        for (size_t i = 0; i < chunk->mBuffer->size(); ++i) EXPECT_EQ(chunk->mBuffer->data()[i], 0);
        // The first block shows where the stream starts: "timeUs" is a time in the content,
        // absoluteTimeMs a time on the timeline.
        if (total.blocks++ == 0) {
            chunk->mMeta->findInt64("timeUs", &total.firstTimeUs);
            total.firstAbsoluteMs = chunk->absoluteTimeMs;
        }
        total.frames += static_cast<int64_t>(chunk->mBuffer->size()) / SilentTrack::kBytesPerFrame;
    }
    return total;
}

struct SilentCase {
    int64_t durationMs;
    float regionSpeed;  // 0: no region
};
class SilentTotals : public ::testing::TestWithParam<SilentCase> {};

// The blocks add up to the item's timeline length, with or without speed regions.
TEST_P(SilentTotals, EqualTheAdjustedDuration) {
    const SilentCase& c = GetParam();
    auto item = silentItem(0, 0, 0, c.durationMs);
    if (c.regionSpeed > 0) {
        auto regions = std::make_shared<RegionList>();
        // At speed 0.5, 1000 ms of timeline uses 500 ms of content; at 2.0 it uses 2000 ms. The
        // content end set by silentItem() has to follow, or it would not match the region.
        const auto contentMs = static_cast<int64_t>(c.durationMs * c.regionSpeed);
        regions->push_back(std::make_shared<Region>(0, contentMs, c.regionSpeed));
        item->setRegionList(regions);
        item->setEndContentTimeMs(contentMs);
    }
    auto track = std::make_shared<SilentTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    ASSERT_EQ(track->prepare(item, -1), 0);
    ASSERT_TRUE(track->seekTo(0, kDefaultSeekMode));
    const SilentTotal total = pullAll(*track);
    EXPECT_EQ(total.frames, c.durationMs * SilentTrack::kSampleRateHz / 1000);
    ASSERT_NE(total.eos, nullptr);
    EXPECT_EQ(track->getFrameOutput(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentTotals,
                         ::testing::Values(SilentCase{1000, 0}, SilentCase{1000, 0.5f}, SilentCase{1000, 2.0f},
                                           SilentCase{21, 0}, SilentCase{7777, 0}));

TEST(SilentTrack, EndOfStreamChunkAndFormatAnnouncedOnce) {
    Observer observer;
    auto item = silentItem(5000, 200, 0, 1000);
    auto track = std::make_shared<SilentTrack>(std::weak_ptr<MultimediaContext>(), observer.task());
    ASSERT_EQ(track->prepare(item, -1), 0);
    // Prepared a second time on purpose: the format notice must not be sent again.
    ASSERT_EQ(track->prepare(item, -1), 0);
    EXPECT_EQ(observer.fence(1), (std::vector<int32_t>{MediaTrack::kWhatFormatChanged}));
    auto content = item->getContent();
    EXPECT_EQ(content->getSampleRate(), 48000);
    EXPECT_EQ(content->getChannelCount(), 2);
    EXPECT_EQ(content->getPcmSize(), 2);
    ASSERT_TRUE(track->seekTo(5200000, kDefaultSeekMode));
    const SilentTotal total = pullAll(*track);
    ASSERT_NE(total.eos, nullptr);
    EXPECT_EQ(total.eos->absoluteTimeMs, 0);
    EXPECT_EQ(total.eos->mBuffer->size(), 0u);
    int64_t absoluteTimeUs = 0, timeUs = -1;
    EXPECT_TRUE(total.eos->mMeta->findInt64("absoluteTimeUs", &absoluteTimeUs));
    EXPECT_TRUE(total.eos->mMeta->findInt64("timeUs", &timeUs));
    // 5000 + 200 of padding + 1000 of duration = 6200 ms. The end position is in the metadata
    // only, as absoluteTimeMs is 0 here.
    EXPECT_EQ(absoluteTimeUs, 6200000);
    EXPECT_EQ(timeUs, 0);
}

TEST(SilentTrack, SeekIntoThePaddingStartsAtTheContentStart) {
    auto item = silentItem(1000, 500, 3000, 2000);
    auto track = std::make_shared<SilentTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    ASSERT_EQ(track->prepare(item, -1), 0);
    // Content starts at 1000 + 500 = 1500, so 1200 is inside the padding and the track starts at
    // content time 3000 with all 2000 ms left.
    ASSERT_TRUE(track->seekTo(1200000, kDefaultSeekMode));
    SilentTotal total = pullAll(*track);
    EXPECT_EQ(total.firstTimeUs, 3000000);
    EXPECT_EQ(total.frames, 2000 * 48);
    ASSERT_TRUE(track->seekTo(2500000, kDefaultSeekMode));
    total = pullAll(*track);
    // 2500 is 1000 ms past the start at 1500, so content time is 3000 + 1000. The block's absolute
    // time is 2500 - 500, as it leaves out the padding.
    EXPECT_EQ(total.firstTimeUs, 4000000);
    EXPECT_EQ(total.firstAbsoluteMs, 2000);
    EXPECT_EQ(total.frames, 1000 * 48);
}

TEST(SilentTrack, DroppedBlocksAreHandedOutAgain) {
    auto item = silentItem(0, 0, 0, 10000);
    auto track = std::make_shared<SilentTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    ASSERT_EQ(track->prepare(item, -1), 0);
    ASSERT_TRUE(track->seekTo(0, kDefaultSeekMode));
    auto held = track->getFrameOutput();
    // The returned pointer is let go at the end of this statement, so the block is free again
    // while held still keeps the first. The address is only compared, never read through.
    const OutputChunk* dropped = track->getFrameOutput().get();
    EXPECT_NE(dropped, held.get());
    EXPECT_EQ(track->getFrameOutput().get(), dropped) << "a dropped block comes back";
    EXPECT_EQ(track->getFrameOutput().get(), dropped);
    held.reset();
}

TEST(MediaTrackFactory, MakesTheGeneratedTracks) {
    EXPECT_NE(std::dynamic_pointer_cast<ImageTrack>(MediaTrack::Create(MediaTrack::kTypeImage, {}, nullptr, nullptr)),
              nullptr);
    EXPECT_NE(
        std::dynamic_pointer_cast<SilentTrack>(MediaTrack::Create(MediaTrack::kTypeSilent, {}, nullptr, nullptr)),
        nullptr);
}

TEST(MediaTrack, RefusesItemsWithUnusableSpeeds) {
    auto item = silentItem(0, 0, 0, 1000);
    auto regions = std::make_shared<RegionList>();
    // Timeline length is content length divided by speed, so a speed of 0 gives no usable length
    // and prepare() has to refuse the item.
    regions->push_back(std::make_shared<Region>(0, 1000, 0.0f));
    item->setRegionList(regions);
    auto track = std::make_shared<SilentTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    EXPECT_EQ(track->prepare(item, -1), MediaTrack::kUnknownError);
}

}  // namespace
}  // namespace generated_track_test
}  // namespace ROVivazevazo
