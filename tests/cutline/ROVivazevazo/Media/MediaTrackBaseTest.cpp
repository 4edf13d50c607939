/*
 * Drives a minimal audio track through the base class's life cycle: prepare, seek, pull decoded
 * blocks, stop. The track is fed by an item describing a stretch of a WAV file, and block times
 * are checked in the file's own time while seeks are given in timeline time. Other tests follow
 * notifications from a track to the looper thread of whichever observer should hear them, and
 * check what the factory does with a type it doesn't make. The last one has two threads share a
 * track's first and last frame outputs.
 */
#include "ROVivazevazo/Media/Track/MediaTrack.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <memory>
#include <thread>

#include "cutline/MessageTestUtil.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace media_track_base_test {
namespace {

using testsupport::RecordingHandler;

// The least concrete track: opens the item's audio with the base's source set-up and runs an audio decoder on
// the track's looper.
class WavTrack : public MediaTrack {
public:
    using MediaTrack::MediaTrack;
    // The base call comes first because it turns down items with unusable times before a file is
    // opened. The rest is a chain: the source set-up needs the extractor, the decoder is created
    // from mSource, and init needs a looper that has been created and started. Each failure
    // returns kUnknownError at once and leaves the members made so far in place.
    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override {
        if (MediaTrack::prepare(item, trackIndex) != 0) return kUnknownError;
        mExtractor = std::make_shared<MediaExtractorWrapper>();
        if (!mExtractor->create(item->getFilePath(), "audio/", 0, 0, trackIndex)) return kUnknownError;
        if (!setMediaSource()) return kUnknownError;
        mLooper = new android::ALooper;
        mLooper->setName("ZU_AudioTrack_Looper");
        mLooper->start(false, false, 0);
        mDecoder = MediaDecoder::Create(MediaDecoder::kAudioDecoder, mContext, mSource, nullptr, item);
        if (mDecoder == nullptr) return kUnknownError;
        // shared_from_this() needs a shared_ptr that already owns the track, which is why the
        // tests build their tracks with make_shared and never on the stack.
        mDecoder->setMediaTrack(shared_from_this());
        if (mDecoder->init(mLooper, mMime) != 0 || mDecoder->configure(mTrackFormat) != 0) return kUnknownError;
        return 0;
    }
    // Null has two meanings here: no decoder exists yet, or the decoder has no block ready.
    // Callers that expect data have to poll.
    std::shared_ptr<OutputChunk> getFrameOutput() override { return mDecoder ? mDecoder->getOutputBuffer() : nullptr; }
    // The frame outputs as a video track keeps them, from the pulling thread.
    void keepFrameOutputs(const std::shared_ptr<OutputChunk>& chunk) {
        // The first output is set only while none is kept, the last one is replaced on each call.
        // After a clear, the next chunk therefore becomes both first and last.
        if (!getFirstFrameOutput()) setFirstFrameOutput(chunk);
        setLastFrameOutput(chunk);
    }
    void clearOutputs() { clearFrameOutputs(); }
};

// All times are in milliseconds. The content end is derived, so wavItem(2000, 3000, 1000, 500)
// plays the file from 2000 to 5000 and sits at 1000 on the timeline with 500 of padding. The item
// gets an empty context pointer, as the tracks here do.
std::shared_ptr<InputAudioItem> wavItem(int64_t startMs, int64_t durationMs, int64_t absoluteMs, int64_t paddingMs) {
    auto item = std::make_shared<InputAudioItem>(std::weak_ptr<MultimediaContext>());
    auto content = std::make_shared<Audio>();
    content->setFilePath(testsupport::testMedia("tone1k_10s.wav"));
    item->setContent(content);
    item->setID(9);
    item->setStartContentTimeMs(startMs);
    item->setEndContentTimeMs(startMs + durationMs);
    item->setDuration(durationMs);
    item->setPadding(paddingMs);
    item->updateAbsoluteTime(absoluteMs);
    return item;
}

// The first decoded block after the seek, pulled with a bound.
std::shared_ptr<AudioOutputChunk> firstBlock(MediaTrack& track) {
    std::shared_ptr<OutputChunk> chunk;
    // The assignment inside the condition keeps the very chunk that ended the wait; pulling again
    // afterwards would give a later block. A timeout is recorded as a failure and null is
    // returned, so callers must check the result before using it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return (chunk = track.getFrameOutput()) != nullptr; },
                                       std::chrono::milliseconds(10000)));
    // The cast is unchecked and relies on the track running an audio decoder. A null chunk stays
    // null through it.
    return std::static_pointer_cast<AudioOutputChunk>(chunk);
}

// seekUs is a position on the timeline, expectedTimeUs a position in the file, both in
// microseconds.
struct SeekCase {
    int64_t seekUs;
    int64_t expectedTimeUs;
};
class MediaTrackSeek : public ::testing::TestWithParam<SeekCase> {};

// Item at 1 s on the timeline with 500 ms of padding, playing the file from 2 s: a seek into the padding
// decodes from the content start, a seek past it from the matching content time.
TEST_P(MediaTrackSeek, PaddingSeeksToTheContentStart) {
    auto track = std::make_shared<WavTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    ASSERT_EQ(track->prepare(wavItem(2000, 3000, 1000, 500), -1), 0);
    EXPECT_TRUE(track->isSupportedCodec());
    ASSERT_TRUE(track->seekTo(GetParam().seekUs, kSeekExact));
    auto block = firstBlock(*track);
    ASSERT_NE(block, nullptr);
    int64_t timeUs = -1;
    ASSERT_TRUE(block->mMeta->findInt64("timeUs", &timeUs));
    // The tolerance of 25 ms is there because a decoded block need not begin exactly at the time
    // sought.
    EXPECT_NEAR(timeUs, GetParam().expectedTimeUs, 25000);
    // The block is let go before the stop, so the test holds no decoder output while the track
    // shuts down.
    block.reset();
    track->stop();
}

// Content begins at 1000 + 500 = 1500 ms on the timeline. Seeks to 1000 and 1200 ms fall before
// that and give the content start, 2000 ms. A seek to 2500 ms is 1000 ms into the content, so it
// gives 2000 + 1000 = 3000 ms.
INSTANTIATE_TEST_SUITE_P(Cases, MediaTrackSeek,
                         ::testing::Values(SeekCase{1000000, 2000000}, SeekCase{1200000, 2000000},
                                           SeekCase{2500000, 3000000}));

TEST(MediaTrack, StartSyncTimeAnswersAfterStop) {
    auto track = std::make_shared<WavTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    ASSERT_EQ(track->prepare(wavItem(2000, 3000, 0, 0), -1), 0);
    // Read while the track is still prepared, to have a value to compare with after the stop. The
    // start sync time has to survive the stop, whereas the decoder state drops to 0 and seeks are
    // refused.
    const int64_t during = track->getStartSyncTime();
    track->stop();
    EXPECT_EQ(track->getStartSyncTime(), during);
    EXPECT_EQ(track->getDecoderState(), 0);
    EXPECT_FALSE(track->seekTo(0, kSeekExact));
}

TEST(MediaTrack, RefusesItemsWithUnusableTimes) {
    auto track = std::make_shared<WavTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    // One track is used for all three calls, so a refused prepare must also leave it fit for a
    // later good one. Negative padding and a negative content start are each refused on their own;
    // a content start of 0 is the lowest accepted here.
    EXPECT_EQ(track->prepare(wavItem(2000, 3000, 0, -5), -1), MediaTrack::kUnknownError);
    EXPECT_EQ(track->prepare(wavItem(-2000, 3000, 0, 0), -1), MediaTrack::kUnknownError);
    ASSERT_EQ(track->prepare(wavItem(0, 3000, 0, 0), -1), 0);
    EXPECT_FALSE(track->seekTo(-1, kSeekExact));
    track->stop();
}

// Receives a track's notifications on its own looper thread and counts those of type
// kWhatPrepareNextItem. The counter is atomic because that thread raises it while the test thread
// reads it.
struct Observer {
    std::shared_ptr<VUVurevoruvo::Looper> looper = std::make_shared<VUVurevoruvo::Looper>();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<VUVurevoruvo::Task> task;
    std::atomic<int> types{0};
    explicit Observer(int32_t seq) {
        // This replaces the handler from the member initialiser, and must happen before
        // registering it and building the task, which both take the handler as it is then. The
        // callback holds a raw pointer to this object.
        handler = std::make_shared<RecordingHandler>([this](const std::shared_ptr<VUVurevoruvo::Task>& t) {
            int32_t type = 0;
            if (t->findInt("type", &type) && type == MediaTrack::kWhatPrepareNextItem) types.fetch_add(1);
        });
        looper->setName("TrackObserver");
        looper->registerHandler(handler);
        looper->start(false, false, 0);
        task = std::make_shared<VUVurevoruvo::Task>(1, handler);
        task->setInt("seq", seq);
    }
    ~Observer() {
        // The looper is stopped while the members are still alive, since a task delivered later
        // would make the callback touch a destroyed counter.
        looper->stop();
        looper->unregisterHandler(handler->id());
    }
};

TEST(MediaTrack, MemberNotificationGoesToItsContainerOnly) {
    Observer memberObserver(1);
    Observer groupObserver(2);
    auto member = std::make_shared<WavTrack>(std::weak_ptr<MultimediaContext>(), memberObserver.task);
    auto group = std::make_shared<WavTrack>(std::weak_ptr<MultimediaContext>(), groupObserver.task);
    member->setContainerTrack(group);
    member->notifyPrepareNextItem();
    ASSERT_TRUE(groupObserver.handler->waitForCount(1));
    // Fence the member's observer: anything the member posted would arrive before this.
    memberObserver.task->dup()->post();
    ASSERT_TRUE(memberObserver.handler->waitForCount(1));
    // The fence task carries no "type", so it raises the handler's count to 1 but leaves this
    // counter at 0.
    EXPECT_EQ(memberObserver.types.load(), 0);
    EXPECT_EQ(groupObserver.types.load(), 1);
    // This drops the test's only owning pointer to the group. The fallback below works only as
    // long as the member doesn't keep its container alive.
    group.reset();
    member->notifyPrepareNextItem();
    // Two deliveries are the fence and the fallback notification, and only the second has a type
    // that counts.
    ASSERT_TRUE(memberObserver.handler->waitForCount(2));
    EXPECT_EQ(memberObserver.types.load(), 1) << "a gone container falls back to the track's own observer";
}

TEST(MediaTrack, FactoryLogsTypesItDoesNotMake) {
    platform::ScopedLogCapture logs;
    // Type 9 lies outside the range 0 to 7 named in the log, so the factory returns null. Both
    // messages are matched by their wording, so a change to the log text has to be made here too.
    EXPECT_EQ(MediaTrack::Create(9, std::weak_ptr<MultimediaContext>(), nullptr, nullptr), nullptr);
    EXPECT_TRUE(logs.contains(nullptr, "[ZU M/M] Create Create failed. Passed Type = 9"));
    EXPECT_TRUE(logs.contains(nullptr,
                              "[ZU M/M] Create Valid Type Video = 0, Audio = 1, FBgm = 2, Image = 3, "
                              "Silent = 4, bokeh_depth = 5, bokeh_meta = 6, track_group = 7"));
}

// The pulling thread keeps first and last frame outputs while the processor's thread clears them.
TEST(MediaTrackThreads, FrameOutputsWrittenAndClearedFromTwoThreads) {
    auto track = std::make_shared<WavTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    constexpr int kRounds = 5000;
    std::thread puller([&] {
        for (int i = 0; i < kRounds; ++i)
            track->keepFrameOutputs(std::make_shared<VideoOutputChunk>());
    });
    std::thread processor([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Clearing and reading race with the puller on purpose. The value read is dropped,
            // because null and a chunk are both valid at this point.
            track->clearOutputs();
            (void)track->getLastFrameOutput();
        }
    });
    puller.join();
    processor.join();
    // The puller may have stored a chunk after the processor's last clear. Only this clear, made
    // once both threads have ended, makes the null check below certain.
    track->clearOutputs();
    EXPECT_EQ(track->getFirstFrameOutput(), nullptr);
}

}  // namespace
}  // namespace media_track_base_test
}  // namespace ROVivazevazo
