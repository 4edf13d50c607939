// The player's set-up on a real timeline: image items on a video layer and a tone on an audio layer, real
// processors, pools and the preview renderer with a recording graphics interface.
#include <gtest/gtest.h>
#include <platform/Display.h>
#include <platform/LogCapture.h>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "cutline/ROVivazevazo/Media/Renderer/RendererRig.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"
#include "ROVivazevazo/Media/Processor/MediaProcessor.h"
#include "ROVivazevazo/Player/Player.h"
#include "ROVivazevazo/Player/PlayerMediaSetup.h"
#include "cutline/ROVivazevazo/Player/TimelineRig.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "editmodel/ExportInfo.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace player_media_setup_test {
namespace {

using renderrig::RecordingGraphics;

// The type and detail of one session notification; the callback's other two arguments are dropped.
struct Note {
    int type;
    int detail;
};

// Runs PlayerMediaSetup without a Player: the fixture fills the session that the set-up works on
// and plays the player's part, moving the time and calling the set-up directly on the test's
// thread.
class PlayerSetupTest : public ::testing::Test {
protected:
    PlayerSetupTest() {
        context->initialize();
        context->setNumOfGraphicBuffers(4);
        videoLayer->setID(1);
        // The images get IDs 11 and 12 and last 1000 ms each, one after the other: 500 ms falls in
        // item 11, 1500 ms in item 12, and 2500 ms is past both.
        for (int i = 0; i < 2; ++i)
            images.push_back(timelinerig::videoItem(context, videoLayer, 11 + i, 1000, i == 1));
        videoLayer->addMediaItem({images.begin(), images.end()}, -1);
        context->getPlayerModel()->attachMediaLayer("L1", videoLayer, 0);
        context->getPlayerModel()->attachMediaLayer("L2", audioLayer, 1);

        // The set-up was built with the other members, before this body runs, and holds a pointer
        // to a session that is still empty. These fields must therefore be in place before the
        // first onPrepare.
        session.context = context;
        session.timeline = context->getPlayerModel();
        session.videoPools = std::make_shared<VideoPoolMap>();
        session.audioPools = std::make_shared<AudioPoolMap>();
        session.clock = std::make_shared<MediaClock>();
        session.graphics = [this] { return std::static_pointer_cast<ZUGraphics::IGraphics>(graphics); };
        session.notify = [this](int type, int detail, int, int64_t) {
            std::lock_guard<std::mutex> l(lock);
            notes.push_back({type, detail});
        };
        // Read at each call from the fixture's field, which stays at kStateInitialized in these
        // tests.
        session.state = [this] { return state; };
    }
    // Destroys the set-up while the session and everything its callbacks capture (graphics, lock,
    // notes, state) are still alive.
    ~PlayerSetupTest() override { setup.reset(); }

    // The map is ordered, so the IDs come out ascending and can be compared with a literal list.
    std::vector<int> keys(const std::map<int, std::shared_ptr<MediaProcessor>>& map) {
        std::vector<int> out;
        for (const auto& e : map)
            out.push_back(e.first);
        return out;
    }
    // One body serves both the video and the audio pool map, as both have mLock and mPools; the
    // keys are copied under the map's own lock.
    template <typename PoolMap>
    std::vector<int> poolKeys(PoolMap& pools) {
        std::lock_guard<std::mutex> l(pools.mLock);
        std::vector<int> out;
        for (const auto& e : pools.mPools)
            out.push_back(e.first);
        return out;
    }
    // The time goes in through the session, because onPrepare takes no time argument. The flag
    // starts as false, so a call that leaves it untouched counts as unchanged. A failed prepare is
    // recorded, but the test goes on.
    bool prepareAt(int64_t timeMs) {
        session.currentTimeMs = timeMs;
        bool changed = false;
        EXPECT_EQ(setup->onPrepare(&changed), 0);
        return changed;
    }

    // Declared first, so manual vsync is in force before the other members are built and until
    // after they are destroyed.
    platform::ScopedManualVsync manualVsync;
    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<InputVideoLayer> videoLayer = std::make_shared<InputVideoLayer>();
    // Uses the context, which must therefore be declared above. The layer's ID is 2, the key under
    // which its processor and pool appear in the tests.
    std::shared_ptr<InputAudioLayer> audioLayer = timelinerig::toneLayer(context, 2, 21);
    std::vector<std::shared_ptr<InputMediaItem>> images;
    std::shared_ptr<RecordingGraphics> graphics = std::make_shared<RecordingGraphics>();
    PlayerSession session;
    int state = Player::kStateInitialized;
    std::mutex lock;
    std::vector<Note> notes;
    // Takes the address of the session, so it has to stay below it; as the last member it is also
    // built after everything the session will refer to.
    std::unique_ptr<PlayerMediaSetup> setup = std::make_unique<PlayerMediaSetup>(&session);
};

// The maps are keyed by layer ID. Video layer 1 gets an audio processor as well as its video
// processor, and tone layer 2 gets an audio processor, which makes three.
TEST_F(PlayerSetupTest, OneVideoAndOneAudioLayerGiveThreeProcessorsAndPools) {
    platform::ScopedLogCapture log;
    EXPECT_TRUE(prepareAt(500));
    EXPECT_EQ(keys(setup->videoProcessors()), (std::vector<int>{1}));
    EXPECT_EQ(keys(setup->audioProcessors()), (std::vector<int>{1, 2}));
    EXPECT_EQ(poolKeys(*session.videoPools), (std::vector<int>{1}));
    EXPECT_EQ(poolKeys(*session.audioPools), (std::vector<int>{1, 2}));
    EXPECT_TRUE(setup->hasVideoRenderer());
    // The same time with an unchanged timeline: no change, no second renderer.
    EXPECT_FALSE(prepareAt(600));
    // 500 ms and 600 ms both lie within the first image, so the existing renderer and the active
    // item are kept.
    EXPECT_TRUE(log.contains("Player", "[ZU M/M] prepareVideoRenderer VideoRenderer already exists."));
    EXPECT_TRUE(log.containsSubstring("Player", "videoProcessor[1]'s active media item will NOT be updated"));
}

TEST_F(PlayerSetupTest, LayersWithoutItemAtTheTimeLoseTheirProcessorsAndPools) {
    EXPECT_TRUE(prepareAt(500));
    // The next image: the video processor switches items; the tone has ended, its layer is dropped.
    EXPECT_TRUE(prepareAt(1500));
    // Processors belong to a layer and not to an item, so layer 1 keeps its key when the active
    // item goes from 11 to 12.
    EXPECT_EQ(keys(setup->videoProcessors()), (std::vector<int>{1}));
    EXPECT_EQ(keys(setup->audioProcessors()), (std::vector<int>{1}));
    EXPECT_EQ(poolKeys(*session.audioPools), (std::vector<int>{1}));
    // The two images cover 2000 ms together, so at 2500 ms layer 1 has no item either and its
    // processors and video pool go too.
    EXPECT_TRUE(prepareAt(2500));
    EXPECT_TRUE(setup->videoProcessors().empty());
    EXPECT_TRUE(setup->audioProcessors().empty());
    EXPECT_TRUE(poolKeys(*session.videoPools).empty());
}

// The frame on screen at 500 ms of a 30 fps clip lasts 33,333 us: 530 ms needs no video seek, 533 ms does.
TEST_F(PlayerSetupTest, SkipSeekWhileTheFrameOnScreenCoversTheTime) {
    // A clip takes the image's place under the same ID 11. The swap comes before the first
    // prepare, so no processor has been made for the image yet, and images[0] is kept in step with
    // the layer's list.
    images[0] = timelinerig::videoItem(context, videoLayer, 11, 1000, false, "idx30.mp4");
    {
        std::lock_guard<std::mutex> l(videoLayer->getLock());
        videoLayer->getMediaItemList()[0] = images[0];
    }
    EXPECT_TRUE(prepareAt(500));
    // The processor is seeked before the renderer, so that the frame for 500 ms is available when
    // the renderer draws.
    setup->executeVideoProcessors(IPlayerSetup::kExecuteSeek);
    setup->seekVideoRenderer(500);
    // An assertion that ends the test, because back() on an empty list is undefined.
    ASSERT_FALSE(graphics->calls().empty());
    EXPECT_EQ(graphics->calls().back().timeMs, 500);
    session.currentTimeMs = 530;
    EXPECT_TRUE(setup->isPossibleVideoSkipSeek());
    // In whole milliseconds the frame lasts 33 ms, and 500 + 33 = 533 already counts as outside
    // it.
    session.currentTimeMs = 533;
    EXPECT_FALSE(setup->isPossibleVideoSkipSeek());
    // 510 ms lies within the frame on screen, so only the export view mode can make the answer
    // false here.
    session.viewMode = 1;
    session.currentTimeMs = 510;
    EXPECT_FALSE(setup->isPossibleVideoSkipSeek());
}

// Portrait requests reach only the processor playing the item, on whichever video layer; none for another item.
TEST_F(PlayerSetupTest, ActiveProcessorIsFoundByItemOnEveryVideoLayer) {
    // The second video layer is attached before the first prepare. Its item 31 lasts 2000 ms, so
    // at 500 ms both video layers have an active item.
    auto upper = std::make_shared<InputVideoLayer>();
    upper->setID(3);
    upper->addMediaItem({timelinerig::videoItem(context, upper, 31, 2000, true)}, -1);
    context->getPlayerModel()->attachMediaLayer("L3", upper, 2);
    EXPECT_TRUE(prepareAt(500));
    EXPECT_EQ(setup->findActiveMediaProcessor(11), setup->videoProcessors().at(1));
    EXPECT_EQ(setup->findActiveMediaProcessor(31), setup->videoProcessors().at(3));
    // Item 12 is on layer 1 but starts at 1000 ms. The search goes by the item being played, so
    // the layer's processor is not returned for it.
    EXPECT_EQ(setup->findActiveMediaProcessor(12), nullptr);
}

// Other framework types describe only whether any layer with sound has an audible item.
TEST_F(PlayerSetupTest, MultiClipExportDescribesOnlyTheAudio) {
    EXPECT_TRUE(prepareAt(500));
    // The images are muted in both rounds, so the tone's volume alone decides: 0 gives no audio,
    // 40 gives audio. Both rounds follow a single prepare, so the volume must be read when the
    // description is requested.
    for (int volume : {0, 40}) {
        for (const auto& item : images)
            item->setVolume(0);
        {
            std::lock_guard<std::mutex> l(audioLayer->getLock());
            audioLayer->getMediaItemList()[0]->setVolume(volume);
        }
        // A fresh record each round, so the first answer cannot pass for the second.
        auto record = std::make_shared<ZUCore::ExportInfo>();
        setup->onUpdateExportInputTrackInfo(record, 1);
        ASSERT_NE(record->getOriginalInfo(), nullptr);
        EXPECT_EQ(record->getOriginalInfo()->isAudioEnabled(), volume > 0) << volume;
    }
}

// An input codec constant and the number the export record holds for it.
struct CodecCase {
    int codecType;
    int stored;
};
class SetupCodecMap : public ::testing::TestWithParam<CodecCase> {};
// The conversion is static and needs no session. Its 1 for HEVC is the value that the source clip
// test below reads back from the record.
TEST_P(SetupCodecMap, ConvertsTheInputCodec) {
    EXPECT_EQ(PlayerMediaSetup::convertCodecType(GetParam().codecType), GetParam().stored);
}
INSTANTIATE_TEST_SUITE_P(Cases, SetupCodecMap,
                         ::testing::Values(CodecCase{CODEC_TYPE_HEVC, 1}, CodecCase{CODEC_TYPE_AVC, 0},
                                           CodecCase{CODEC_TYPE_UNSUPPORTED_VIDEO, 3}));

struct BitrateCase {
    int inputBitrate;
    int audioBitrate;
    int videoBitrate;
};
// PlayerSetupTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class SetupInputBitrate : public PlayerSetupTest, public ::testing::WithParamInterface<BitrateCase> {};

// The export input description of the active items: video bitrate less the audio's where that fits.
TEST_P(SetupInputBitrate, DescribesTheSourceClip) {
    const BitrateCase c = GetParam();
    auto input = std::make_shared<VideoTrackInfo>();
    input->mIsVideo = true;
    input->mWidth = 1280;
    input->mHeight = 720;
    input->mCodecType = CODEC_TYPE_HEVC;
    input->mBitrate = c.inputBitrate;
    // Both descriptions are attached to item 11, the one active at 500 ms, before the prepare.
    images[0]->addTrackInfo(input);
    auto sound = std::make_shared<AudioTrackInfo>();
    sound->mBitrate = c.audioBitrate;
    images[0]->addTrackInfo(sound);
    EXPECT_TRUE(prepareAt(500));
    auto record = std::make_shared<ZUCore::ExportInfo>();
    setup->onUpdateExportInputTrackInfo(record, 0);
    ASSERT_NE(record->getOriginalInfo(), nullptr);
    EXPECT_EQ(record->getOriginalInfo()->getVideoBitrate(), c.videoBitrate);
    EXPECT_EQ(record->getOriginalInfo()->getWidth(), 1280);
    EXPECT_EQ(record->getOriginalInfo()->getVideoCodecType(), 1);
    // Once the export settings hold an input description a second request changes nothing.
    context->getExportInfo()->setVideoTrackInfo(ExportInfo::INPUT, input);
    auto second = std::make_shared<ZUCore::ExportInfo>();
    setup->onUpdateExportInputTrackInfo(second, 0);
    // The new record stays empty: the set-up leaves it alone and does not copy the stored
    // description into it.
    EXPECT_EQ(second->getOriginalInfo(), nullptr);
}

// 20,000,000 less 256,000 gives 19,744,000. The audio's 256,000 does not fit into 100,000 or into
// 0, so those stay as they are and do not turn negative.
INSTANTIATE_TEST_SUITE_P(Cases, SetupInputBitrate,
                         ::testing::Values(BitrateCase{20000000, 256000, 19744000}, BitrateCase{100000, 256000, 100000},
                                           BitrateCase{0, 256000, 0}));

// Preview: one end-of-playback notice once both sides ended.
TEST_F(PlayerSetupTest, PreviewEndsWhenBothSidesEnded) {
    auto data = std::make_shared<VUVurevoruvo::Task>();
    // Nothing has been prepared, so the notice depends only on the two end reports. The audio's
    // report alone must not send it.
    setup->onAudioRendererEos(data);
    EXPECT_TRUE(notes.empty());
    setup->onVideoRendererEos(data);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].type, Player::kTypePlaybackEnd);
}

// Turns the preview fixture into an export with a small AVC output. The view mode is set twice
// because the context and the session each hold their own.
class ExportSetupTest : public PlayerSetupTest {
protected:
    ExportSetupTest() {
        context->setViewMode(1);
        session.viewMode = 1;
        auto output = std::make_shared<VideoTrackInfo>();
        output->mWidth = 64;
        output->mHeight = 48;
        output->mFramerate = 30;
        output->mCodecType = CODEC_TYPE_AVC;
        output->mBitrate = 1000000;
        context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, output);
        path = testsupport::tempDir() + "/setup_export.mp4";
    }
    ~ExportSetupTest() override {
        // The descriptor is still -1 when no output was opened.
        if (fd >= 0)
            close(fd);
    }
    // The caller picks the access mode and O_CREAT is added. These tests share one path, so the
    // writable cases pass O_TRUNC to drop an earlier test's bytes. The assertion leaves only this
    // function, not the calling test.
    void openOutput(int flags) {
        fd = open(path.c_str(), flags | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        context->getExportInfo()->setExportFd(fd);
    }
    std::string path;
    int fd = -1;
};

// Without audio only the video track is added and the audio side counts as ended from the start.
TEST_F(ExportSetupTest, MuxerWithoutAudioLeavesOnlyTheVideoSideOpen) {
    openOutput(O_RDWR | O_TRUNC);
    context->getExportInfo()->setEnableAudioTrack(false);
    platform::ScopedLogCapture log;
    EXPECT_TRUE(prepareAt(0));
    ASSERT_EQ(setup->executeMuxer(), 0);
    EXPECT_TRUE(session.audioExportEos);
    EXPECT_FALSE(session.videoExportEos);
    // The absent audio track is logged as -1, and the video track takes index 0.
    EXPECT_TRUE(log.contains("Player", "[ZU M/M] executeMuxer added audio[-1] & video[0] to muxer"));
}

// The orientation comes from the file: anything but a quarter turn is written as 0.
TEST_F(ExportSetupTest, OrientationOtherThanAQuarterTurnIsWrittenAsZero) {
    openOutput(O_RDWR | O_TRUNC);
    // Set before executeMuxer, which builds the video format from this description.
    context->getExportInfo()->getVideoTrackInfo(ExportInfo::OUTPUT)->mOrientation = 45;
    platform::ScopedLogCapture log;
    EXPECT_TRUE(prepareAt(0));
    ASSERT_EQ(setup->executeMuxer(), 0);
    EXPECT_TRUE(log.contains("Player", "[ZU M/M] makeVideoFormat orientation 45 is not a quarter turn, 0 is written"));
    EXPECT_TRUE(log.containsSubstring("MediaMuxerWrapper", "setOrientationHint - entry. degrees : 0"));
}

TEST_F(ExportSetupTest, ReadOnlyDescriptorFailsTheMuxer) {
    openOutput(O_RDONLY);
    // The prepare still succeeds with a descriptor that cannot be written; the failure shows only
    // in executeMuxer.
    EXPECT_TRUE(prepareAt(0));
    EXPECT_EQ(setup->executeMuxer(), -32);
}

// The end of an export is reported once, after both sides ended; later stops add nothing. No sample reached
// these tracks, so the muxer cannot finish the file and the end is an error, not a written file.
TEST_F(ExportSetupTest, ExportEndReportedOnceAndOnlyAtTheEnd) {
    openOutput(O_RDWR | O_TRUNC);
    // With an audio track the audio side starts open, so the export needs both end reports.
    context->getExportInfo()->setEnableAudioTrack(true);
    EXPECT_TRUE(prepareAt(0));
    ASSERT_EQ(setup->executeMuxer(), 0);
    setup->onAudioRendererEos(nullptr);
    EXPECT_TRUE(notes.empty());
    // The first call closes the second side and triggers the report. The repeated call and the
    // stop must find the export already finished.
    setup->onEncoderEos();
    setup->onEncoderEos();
    setup->stopExport();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].type, Player::kTypeError);
    EXPECT_EQ(notes[0].detail, Player::kErrorPrepareEncoder);
}

// A stop before both sides ended closes the file and reports the stop, not a written file.
TEST_F(ExportSetupTest, StopOfAnUnfinishedExportReportsNoWrittenFile) {
    openOutput(O_RDWR | O_TRUNC);
    context->getExportInfo()->setEnableAudioTrack(true);
    EXPECT_TRUE(prepareAt(0));
    ASSERT_EQ(setup->executeMuxer(), 0);
    // Only the audio side has ended, so the stop finds the video side open and reports kErrorStop.
    // The second stop finds nothing left to report.
    setup->onAudioRendererEos(nullptr);
    setup->stopExport();
    setup->stopExport();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].type, Player::kTypeError);
    EXPECT_EQ(notes[0].detail, Player::kErrorStop);
}

}  // namespace
}  // namespace player_media_setup_test
}  // namespace ROVivazevazo
