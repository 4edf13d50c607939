// The muxer wrapper on a real platform muxer: the export position by track kinds, and a finalized wrapper.
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace media_muxer_wrapper_test {
namespace {

// Feeds hand-made samples to the muxer wrapper and checks the export position it derives from
// their times. The parameterised test uses these kinds to choose which tracks exist and which are
// added as rewritten, then writes one frame per track. A second test steps through a fixed list of
// writes and checks the position after each, and a third calls the wrapper before initialisation
// and after finalisation. The samples are plain zero bytes, since only times, flags and results
// matter here.
enum Kind { kNone, kEncoded, kRewrite };

// The caller owns the returned format and deletes it once the track has been added.
AMediaFormat* trackFormat(bool video) {
    AMediaFormat* format = AMediaFormat_new();
    if (video) {
        AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "video/avc");
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_WIDTH, 64);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_HEIGHT, 48);
    } else {
        AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "audio/mp4a-latm");
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_SAMPLE_RATE, 48000);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_CHANNEL_COUNT, 2);
    }
    return format;
}

// Owns the descriptor the muxer writes to. The tests declare it before the muxer, so on leaving
// the scope the wrapper's reference goes first and the file is closed after it.
struct Output {
    std::string path;
    int fd;
    explicit Output(const std::string& name) : path(testsupport::tempDir() + "/" + name) {
        fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    }
    ~Output() { close(fd); }
};

// The name serves as both the test's suffix and its file name, so it must be unique and hold just
// letters, digits or underscores.
struct PositionCase {
    const char* name;
    Kind video;
    Kind audio;
    int64_t expectedMs;
};
class MediaMuxerWrapperPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(MediaMuxerWrapperPosition, FollowsTheTracksThatAreEncoded) {
    const PositionCase& c = GetParam();
    Output out(std::string(c.name) + ".mp4");
    auto muxer = MediaMuxerWrapper::Create();
    ASSERT_EQ(muxer->initialize(out.fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
    // Tracks have to be added before the start; a kind of kNone leaves its track out altogether.
    for (bool video : {true, false}) {
        const Kind kind = video ? c.video : c.audio;
        if (kind == kNone) continue;
        AMediaFormat* format = trackFormat(video);
        const ssize_t index = video ? muxer->addVideoTrack(format, kind == kRewrite)
                                    : muxer->addAudioTrack(format, kind == kRewrite);
        AMediaFormat_delete(format);
        ASSERT_GE(index, 0);
    }
    ASSERT_EQ(muxer->start(), 0);
    const std::vector<uint8_t> sample(16, 0);
    if (c.video != kNone) {
        // The configuration is stamped later than the frame, 900 ms against 700 ms, so a wrapper
        // that counted it would show 900.
        AMediaCodecBufferInfo config{0, 16, 900000, MediaMuxerWrapper::kFlagCodecConfig};
        muxer->writeVideoSampleData(sample.data(), &config);  // codec configuration does not move the position
        AMediaCodecBufferInfo frame{0, 16, 700000, 1};
        muxer->writeVideoSampleData(sample.data(), &frame);
    }
    if (c.audio != kNone) {
        AMediaCodecBufferInfo frame{0, 16, 500000, 1};
        muxer->writeAudioSampleData(sample.data(), &frame);
    }
    EXPECT_EQ(muxer->getLastMediaSampleTimeMs(), c.expectedMs);
    EXPECT_EQ(muxer->getWriteFailureCount(), 0);
}

// With both tracks encoded the earlier time wins, min(700, 500) = 500. A rewritten audio track
// does not hold the position back: PassThroughAudio gives 700 although audio stands at 500. A
// rewritten video track with no other beside it still moves the position, to 700.
INSTANTIATE_TEST_SUITE_P(Cases, MediaMuxerWrapperPosition,
                         ::testing::Values(PositionCase{"VideoOnly", kEncoded, kNone, 700},
                                           PositionCase{"AudioOnly", kNone, kEncoded, 500},
                                           PositionCase{"BothEncoded", kEncoded, kEncoded, 500},
                                           PositionCase{"PassThroughVideoWithAudio", kRewrite, kEncoded, 500},
                                           PositionCase{"PassThroughVideoOnly", kRewrite, kNone, 700},
                                           PositionCase{"PassThroughAudio", kEncoded, kRewrite, 700}),
                         [](const ::testing::TestParamInfo<PositionCase>& info) {
                             return std::string(info.param.name);
                         });

// The AAC priming stamps the first audio frame before 0, and B-frames come out of presentation order: the
// position an app shows stays at 0 or above and never falls.
TEST(MediaMuxerWrapper, PositionNeverGoesBelowZeroNorFalls) {
    Output out("position.mp4");
    auto muxer = MediaMuxerWrapper::Create();
    ASSERT_EQ(muxer->initialize(out.fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
    for (bool video : {true, false}) {
        AMediaFormat* format = trackFormat(video);
        ASSERT_GE(video ? muxer->addVideoTrack(format, false) : muxer->addAudioTrack(format, false), 0);
        AMediaFormat_delete(format);
    }
    ASSERT_EQ(muxer->start(), 0);
    const std::vector<uint8_t> sample(16, 0);
    // One write and the position expected right after it; the rows depend on those before them.
    struct Write {
        bool video;
        int64_t timeUs;
        uint32_t flags;
        int64_t expectedMs;
    };
    // The expected values follow the smaller of the two tracks' highest times. Video at 100 ms
    // leaves the position at 0 while audio stands at 0, and audio at 200 ms then lifts it to 100.
    // The B-frames at 33 and 66 ms do not lower video's highest time, and 166666 us is cut to 166
    // ms.
    const Write writes[] = {
        {false, 0, MediaMuxerWrapper::kFlagCodecConfig, 0},
        {false, -21333, 1, 0},  // priming
        {true, 0, 1, 0},
        {false, 0, 1, 0},
        {true, 100000, 0, 0},   // P, its B-frame follows
        {false, 200000, 1, 100},
        {true, 33333, 0, 100},  // B
        {true, 66666, 0, 100},  // B
        {true, 166666, 0, 166},
    };
    for (const Write& w : writes) {
        AMediaCodecBufferInfo info{0, 16, w.timeUs, w.flags};
        if (w.video) {
            muxer->writeVideoSampleData(sample.data(), &info);
        } else {
            muxer->writeAudioSampleData(sample.data(), &info);
        }
        EXPECT_EQ(muxer->getLastMediaSampleTimeMs(), w.expectedMs)
            << (w.video ? "video " : "audio ") << w.timeUs << " us";
    }
}

// Walks one wrapper through its states in order, so the steps cannot be rearranged: start before
// initialisation, a refused track, a valid track, finalisation, then calls that come too late.
TEST(MediaMuxerWrapper, NothingReachesAFinalizedMuxer) {
    Output out("finalized.mp4");
    auto muxer = MediaMuxerWrapper::Create();
    EXPECT_EQ(muxer->start(), MediaMuxerWrapper::kError) << "no muxer yet";
    ASSERT_EQ(muxer->initialize(out.fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
    AMediaFormat* format = trackFormat(false);
    // A null format is refused and leaves the video index at the error value, yet the wrapper
    // stays usable for the audio track that follows.
    EXPECT_EQ(muxer->addVideoTrack(nullptr, false), MediaMuxerWrapper::kError);
    EXPECT_EQ(muxer->getVideoTrackIndex(), MediaMuxerWrapper::kError);
    ASSERT_GE(muxer->addAudioTrack(format, false), 0);
    AMediaFormat_delete(format);
    // Finalising succeeds on a muxer that was initialised but never started.
    EXPECT_EQ(muxer->finalize(), 0);
    const std::vector<uint8_t> sample(16, 0);
    AMediaCodecBufferInfo frame{0, 16, 500000, 1};
    // The late write fails and leaves the position at 0 instead of 500, but it is counted.
    EXPECT_EQ(muxer->writeAudioSampleData(sample.data(), &frame), MediaMuxerWrapper::kError);
    EXPECT_EQ(muxer->getLastMediaSampleTimeMs(), 0);
    EXPECT_EQ(muxer->getWriteFailureCount(), 1) << "counted for the export's end";
    EXPECT_EQ(muxer->stop(), MediaMuxerWrapper::kError);
    // A second finalisation reports an error, so callers cannot treat the call as repeatable.
    EXPECT_EQ(muxer->finalize(), MediaMuxerWrapper::kError);
}

}  // namespace
}  // namespace media_muxer_wrapper_test
}  // namespace ROVivazevazo
