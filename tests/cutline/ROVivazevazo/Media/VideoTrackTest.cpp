#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/MediaTestHooks.h>
#include <platform/PropertyStore.h>

#include <string>

#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "VideoTrackRig.h"

namespace ROVivazevazo {
namespace video_track_test {
namespace {

using testing::Frame;
using testing::VideoRig;

struct PullCase {
    const char* clip;
    int frames;
    int64_t durationMs;
    int64_t frameUs;  // nominal frame interval
};

class VideoTrackPull : public ::testing::TestWithParam<PullCase> {};

// Every frame once and in order, with the file's times and durations to the next frame, then end of stream.
TEST_P(VideoTrackPull, EveryFrameOnceInOrderThenEndOfStream) {
    const PullCase c = GetParam();
    VideoRig rig;
    ASSERT_TRUE(rig.open(c.clip, 0, c.durationMs));
    std::vector<Frame> frames = rig.drain();
    ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames + 1));
    for (int i = 0; i < c.frames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].index, i);
        EXPECT_EQ(frames[i].flags, 0u);
        EXPECT_NEAR(frames[i].timeUs, i * c.frameUs, i + 1);
        if (i + 1 < c.frames) {
            // From the next queued frame, or from the duration map (rounded up to 100 µs) when none is queued yet.
            const int64_t gap = frames[i + 1].timeUs - frames[i].timeUs;
            EXPECT_TRUE(frames[i].durationUs == gap || frames[i].durationUs == (gap + 99) / 100 * 100)
                << frames[i].durationUs << " for a gap of " << gap;
        }
        EXPECT_EQ(frames[i].absoluteTimeMs, frames[i].timeUs / 1000);
    }
    // The last frame has no next one: its duration comes from the map (rounded up to 100 µs).
    EXPECT_EQ(frames[c.frames - 1].durationUs % 100, 0);
    EXPECT_EQ(frames.back().flags, OutputChunk::kFlagEos);
    EXPECT_EQ(frames.back().timeUs, c.durationMs * 1000 - 1000);
    EXPECT_EQ(frames.back().index, -1);
    EXPECT_EQ(rig.track->errors.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoTrackPull,
                         ::testing::Values(PullCase{"idx30.mp4", 90, 3000, 33333},
                                           PullCase{"idx2997.mp4", 30, 1001, 33366}));

TEST(VideoTrack, ALastFrameEndingEarlyIsFollowedByEndPaddingThenEndOfStream) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3100));
    std::vector<Frame> frames = rig.drain();
    ASSERT_EQ(frames.size(), 92u);
    EXPECT_EQ(frames[89].index, 89);
    EXPECT_EQ(frames[90].flags, OutputChunk::kFlagEndPadding);
    EXPECT_EQ(frames[90].timeUs, 3098000);
    EXPECT_EQ(frames[90].index, -1);
    EXPECT_EQ(frames[91].flags, OutputChunk::kFlagEos);
    EXPECT_EQ(frames[91].timeUs, 3099000);
}

TEST(VideoTrack, TheNextItemIsAskedForOnceNearTheEnd) {
    VideoRig rig;
    rig.makeItem("idx30.mp4", 0, 3000);
    rig.item->setLastItem(false);
    ASSERT_EQ(rig.prepare(), 0);
    std::vector<Frame> frames = rig.drain();
    ASSERT_EQ(frames.size(), 91u);
    EXPECT_EQ(rig.track->nextItem.load(), 1);
}

TEST(VideoTrack, AStartInsideTheClipBeginsAtThatFrame) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 1000, 1000));
    std::vector<Frame> frames = rig.drain();
    ASSERT_EQ(frames.size(), 31u);
    EXPECT_EQ(frames.front().index, 30);
    EXPECT_EQ(frames[29].index, 59);
}

// An exact seek passes over a decoded frame only when a later one is on screen at the target: the frame whose span
// holds the target stays, and so does one ending within the renderer's grid slack after it.
struct DiscardCase {
    int64_t timeUs;
    int64_t durationUs;
    int64_t seekUs;
    bool discarded;
};

class VideoDecoderDiscard : public ::testing::TestWithParam<DiscardCase> {};

TEST_P(VideoDecoderDiscard, KeepsTheFrameOnScreenAtTheSeekTime) {
    const DiscardCase c = GetParam();
    EXPECT_EQ(VideoDecoder::isDiscardedTime(c.timeUs, c.durationUs, c.seekUs), c.discarded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoDecoderDiscard,
    ::testing::Values(DiscardCase{4333333, 33333, 4370000, true},     // ends before the target
                      DiscardCase{4366667, 33333, 4370000, false},    // holds the target
                      DiscardCase{4400000, 33333, 4370000, false},    // after the target
                      DiscardCase{4366667, 33333, 4400000, true},     // ends at the target
                      DiscardCase{4366667, 33333, 4398500, true},     // the next frame is within the slack
                      DiscardCase{4366667, 33333, 4397900, false},    // the next frame is beyond the slack
                      DiscardCase{4366667, 66667, 4400000, false}));  // a longer frame holds the target

struct BetweenCase {
    const char* name;
    int64_t firstSeekUs;  // where the track is before the seek; -1: the item starts at the target
    int64_t targetUs;
    int index;
    int64_t timeUs;
};

class VideoTrackBetweenFrames : public ::testing::TestWithParam<BetweenCase> {};

// A start or seek between two frames shows the frame on screen then, at the target's time; a frame starting within
// the renderer's grid slack after the target keeps its own time.
TEST_P(VideoTrackBetweenFrames, ShowsTheFrameOnScreenAtTheTarget) {
    const BetweenCase c = GetParam();
    VideoRig rig;
    if (c.firstSeekUs < 0) {
        ASSERT_TRUE(rig.open("idx30.mp4", c.targetUs / 1000, 1000));
    } else {
        ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
        ASSERT_TRUE(rig.track->seekTo(c.firstSeekUs, kSeekExact));
        EXPECT_GE(VideoRig::take(rig.pull()).index, 0);
        ASSERT_TRUE(rig.track->seekTo(c.targetUs, kSeekExact));
    }
    Frame first = VideoRig::take(rig.pull());
    EXPECT_EQ(first.index, c.index);
    EXPECT_EQ(first.timeUs, c.timeUs);
    Frame next = VideoRig::take(rig.pull());
    EXPECT_EQ(next.index, c.index + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoTrackBetweenFrames,
    ::testing::Values(BetweenCase{"ItemStart", -1, 1010000, 30, 1010000},
                      BetweenCase{"ItemStartWithinTheSlack", -1, 1032000, 31, 1033333},
                      BetweenCase{"FlushingSeek", 1500000, 1010000, 30, 1010000},
                      BetweenCase{"SeekInsideTheGroup", 1000000, 1110000, 33, 1110000}),
    [](const ::testing::TestParamInfo<BetweenCase>& info) { return std::string(info.param.name); });

// A rendered frame that is not in the queue yet when it is acquired is acquired again later, not rendered again:
// every frame still comes once, in order.
TEST(VideoTrack, AFrameMissingFromTheQueueIsAcquiredAgainNotRenderedAgain) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 1000));
    platform::ScopedLogCapture log;
    platform::failBufferQueueAcquires(3);
    std::vector<Frame> frames = rig.drain();
    platform::failBufferQueueAcquires(0);
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "acquireBuffer error"));
    ASSERT_GE(frames.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(frames[static_cast<size_t>(i)].index, i);
    EXPECT_EQ(rig.track->errors.load(), 0);
}

TEST(VideoTrack, AForwardSeekInsideTheGroupIsServedWithoutAFlush) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
    ASSERT_TRUE(rig.track->seekTo(1000000, kSeekExact));
    Frame first = VideoRig::take(rig.pull());
    EXPECT_EQ(first.index, 30);
    EXPECT_EQ(first.timeUs, 1000000);
    // Let the codec decode ahead so that the queue holds the frames after 30.
    platform::ScopedLogCapture log;
    ASSERT_TRUE(rig.track->seekTo(1100000, kSeekExact));
    Frame next = VideoRig::take(rig.pull());
    EXPECT_EQ(next.index, 33);
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "Seek Optimization will be executed"));
    EXPECT_FALSE(log.containsSubstring("VideoDecoder", "SKIP seek optimization"));
}

struct UnderWayCase {
    const char* name;
    int64_t passedUs;  // a frame the first seek is waited for to pass over before the second; -1 for none
    int64_t secondUs;
    int index;
    bool goesOn;
};

class VideoTrackSeekUnderWay : public ::testing::TestWithParam<UnderWayCase> {};

// A seek that comes while an exact seek still decodes towards its target (frame 58, from the key frame at 30; the
// decoder made slow) goes on from where the decoder is when its frame lies in the same group and has not been
// passed over yet, and flushes otherwise; either way it shows its own frame.
TEST_P(VideoTrackSeekUnderWay, GoesOnWhereItCanAndShowsItsFrame) {
    constexpr int64_t kSlowFrameUs = 80000;
    const UnderWayCase c = GetParam();
    platform::ScopedProperty slow("cutline.media.test_decode_delay_us", std::to_string(kSlowFrameUs));
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
    platform::ScopedLogCapture log;
    ASSERT_TRUE(rig.track->seekTo(1950000, kSeekExact));
    if (c.passedUs >= 0) {
        const std::string passed = "discard current decoded output. timeUs = " + std::to_string(c.passedUs) + ",";
        ASSERT_TRUE(testsupport::waitUntil([&] { return log.containsSubstring("VideoDecoder", passed); },
                                           std::chrono::milliseconds(20000)));
    }
    ASSERT_TRUE(rig.track->seekTo(c.secondUs, kSeekExact));
    Frame shown = VideoRig::take(rig.pull());
    EXPECT_EQ(shown.index, c.index);
    EXPECT_EQ(shown.timeUs, c.secondUs);
    EXPECT_EQ(log.containsSubstring("VideoDecoder", "decode without flush, passed over"), c.goesOn);
}

INSTANTIATE_TEST_SUITE_P(
    Seeks, VideoTrackSeekUnderWay,
    ::testing::Values(UnderWayCase{"AheadInTheGroup", -1, 1500000, 45, true},
                      UnderWayCase{"PassedOver", 1500000, 1400000, 42, false},
                      UnderWayCase{"AnotherGroup", -1, 900000, 27, false}),
    [](const ::testing::TestParamInfo<UnderWayCase>& info) { return std::string(info.param.name); });

TEST(VideoTrack, APeekedFrameComesOutNextAndASeekDropsIt) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
    std::shared_ptr<OutputChunk> first;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (first = rig.track->peekFrameOutput()) != nullptr; }));
    EXPECT_EQ(rig.track->peekFrameOutput(), first);
    EXPECT_EQ(rig.pull(), first);
    EXPECT_EQ(VideoRig::take(rig.pull()).index, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.track->peekFrameOutput() != nullptr; }));
    ASSERT_TRUE(rig.track->seekTo(1000000, kSeekExact));
    EXPECT_EQ(VideoRig::take(rig.pull()).index, 30);
}

struct SeekCase {
    const char* name;
    int64_t firstUs;
    int64_t secondUs;
    SeekMode mode;
    int expectedIndex;
};

class VideoTrackFlushingSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(VideoTrackFlushingSeek, FlushesAndShowsTheTarget) {
    const SeekCase c = GetParam();
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
    ASSERT_TRUE(rig.track->seekTo(c.firstUs, kSeekExact));
    EXPECT_GE(VideoRig::take(rig.pull()).index, 0);
    platform::ScopedLogCapture log;
    ASSERT_TRUE(rig.track->seekTo(c.secondUs, c.mode));
    Frame next = VideoRig::take(rig.pull());
    EXPECT_EQ(next.index, c.expectedIndex);
    EXPECT_FALSE(log.containsSubstring("VideoDecoder", "Seek Optimization will be executed"));
}

INSTANTIATE_TEST_SUITE_P(
    Seeks, VideoTrackFlushingSeek,
    ::testing::Values(SeekCase{"Backward", 1500000, 1000000, kSeekExact, 30},
                      SeekCase{"BeyondTheSyncInterval", 0, 2100000, kSeekExact, 63},
                      SeekCase{"PreviousSyncMode", 1000000, 1100000, kSeekPreviousSync, 30}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

TEST(VideoTrack, ASeekAfterATrimChangeFlushes) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
    ASSERT_TRUE(rig.track->seekTo(1000000, kSeekExact));
    EXPECT_EQ(VideoRig::take(rig.pull()).index, 30);
    rig.item->setDuration(2500);
    rig.item->setEndContentTimeMs(2500);
    platform::ScopedLogCapture log;
    ASSERT_TRUE(rig.track->seekTo(1100000, kSeekExact));
    EXPECT_EQ(VideoRig::take(rig.pull()).index, 33);
    EXPECT_TRUE(log.containsSubstring(
        "VideoDecoder", "SKIP seek optimization. LastEndContentTime = 3000000, CurrentEndContentTime = 2500000"));
}

TEST(VideoTrack, DescribesTheTrack) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
    auto info = std::static_pointer_cast<VideoTrackInfo>(rig.track->getTrackInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mCodecType, CODEC_TYPE_AVC);
    EXPECT_EQ(info->mWidth, 160);
    EXPECT_EQ(info->mHeight, 120);
    EXPECT_EQ(info->cropInfo.cropWidth, 160);
    EXPECT_EQ(info->mFramerate, 30);
    EXPECT_EQ(info->mDuration, 3000);
    EXPECT_FALSE(info->mIsHDRVideo);
    EXPECT_GT(info->mBitrate, 0);
    EXPECT_EQ(rig.item->getTrackInfo(info->mTrackID), info);
}

struct HdrCase {
    const char* clip;
    bool hdr;
    int32_t typeAfterPrepare;
    int32_t typeAfterFormat;
    int32_t primaries;  // of the decoded format
};

class VideoTrackHdr : public ::testing::TestWithParam<HdrCase> {};

TEST_P(VideoTrackHdr, ColourTypeFromTheTrackThenFromTheDecodedFormat) {
    const HdrCase c = GetParam();
    VideoRig rig;
    ASSERT_TRUE(rig.open(c.clip, 0, 1000));
    auto info = std::static_pointer_cast<VideoTrackInfo>(rig.track->getTrackInfo());
    EXPECT_EQ(info->mIsHDRVideo, c.hdr);
    EXPECT_EQ(info->mDisplayColorType, c.typeAfterPrepare);
    std::shared_ptr<VideoOutputChunk> chunk = rig.pull();
    ASSERT_TRUE(chunk);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.track->formats.load() > 0; }));
    EXPECT_EQ(info->mDisplayColorType, c.typeAfterFormat);
    EXPECT_EQ(info->mColorAspect->mPrimaries, c.primaries);
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoTrackHdr,
                         ::testing::Values(HdrCase{"hevc_pq10.mp4", true, 1, 1, 6},
                                           HdrCase{"hevc_hlg10.mp4", true, 2, 2, 6},
                                           HdrCase{"hevc_hlg8.mp4", false, 0, 2, 6},
                                           // Untagged 320 x 240: BT.601 (525 lines), as players show it.
                                           HdrCase{"h264_plain.mp4", false, 0, 0, 4}));

TEST(VideoTrack, AClipWithoutADecoderIsRefused) {
    VideoRig rig;
    platform::ScopedLogCapture log;
    rig.makeItem("msmpeg4v3.avi", 0, 1000);
    EXPECT_EQ(rig.prepare(), MediaTrack::kUnknownError);
    EXPECT_TRUE(log.containsSubstring("VideoTrack", "video track is unsupported, mMime = video/mp43"));
    EXPECT_TRUE(log.containsSubstring("VideoTrack", "invalid VideoCodecType From MetaData"));
    EXPECT_FALSE(rig.track->getTrackInfo());
}

TEST(VideoTrack, AFormatWithoutSizeFailsTheItemNotTheProcess) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
    android::sp<android::AMessage> format = new android::AMessage;
    format->setInt32("color-standard", 1);
    rig.track->handleFormatChanged(format);
    EXPECT_EQ(rig.track->errors.load(), 1);
}

TEST(VideoTrack, TheFactoryMakesVideoTracksForType0) {
    auto context = std::make_shared<MultimediaContext>();
    std::shared_ptr<MediaTrack> track = MediaTrack::Create(MediaTrack::kTypeVideo, context, nullptr, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<VideoTrack>(track));
}

struct NitsCase {
    uint16_t minLuminance;
    uint16_t maxContentLight;
    int32_t nits;
};

class VideoTrackColorNits : public ::testing::TestWithParam<NitsCase> {};

TEST_P(VideoTrackColorNits, FromTheStaticInfo) {
    const NitsCase c = GetParam();
    android::sp<android::ABuffer> info = new android::ABuffer(25);
    memset(info->data(), 0, 25);
    info->data()[19] = c.minLuminance & 0xFF;
    info->data()[20] = c.minLuminance >> 8;
    info->data()[21] = c.maxContentLight & 0xFF;
    info->data()[22] = c.maxContentLight >> 8;
    EXPECT_EQ(VideoTrack::getColorNits(info), c.nits);
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoTrackColorNits,
                         ::testing::Values(NitsCase{5, 0, 1000}, NitsCase{0, 0, 0}, NitsCase{5, 600, 600},
                                           NitsCase{5, 40000, static_cast<int16_t>(40000)}));

TEST(VideoTrack, UserRotation) {
    EXPECT_EQ(VideoTrack::userRotation({0, 0, 90}), 270);
    EXPECT_EQ(VideoTrack::userRotation({0, 0, -90}), 90);
    EXPECT_EQ(VideoTrack::userRotation({180, 0, 0}), 180);
    EXPECT_EQ(VideoTrack::userRotation({360, 0, 180}), 180);
    EXPECT_EQ(VideoTrack::userRotation({45, 0, 90}), 0);
    EXPECT_EQ(VideoTrack::userRotation({0, 90}), 0);
}

}  // namespace
}  // namespace video_track_test
}  // namespace ROVivazevazo
