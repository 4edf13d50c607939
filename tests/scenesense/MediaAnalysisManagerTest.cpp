/*
 * Drives MediaAnalysisManager through its public calls, with host networks standing in for the
 * real models. The parameterised suites check the frame spacing it asks for and the NV12 copy that
 * strips row and slice padding. The fixture tests then follow a whole session: init with the
 * stream properties, push frames, collect the analysed blocks, compose results, and shut down.
 * They check the state value and the captured log lines along the way, because several refusals
 * still return 0 and show only in the log.
 */
#include "HostModels.h"
#include "MediaAnalysisManager.h"
#include "pipe/FrameCopy.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace media_analysis_manager_test {

namespace {

using MediaContextAnalyzer::AnalyzedData;
using MediaContextAnalyzer::AudioProperty;
using MediaContextAnalyzer::MediaAnalysisManager;
using MediaContextAnalyzer::RawData;
using MediaContextAnalyzer::VideoProperty;

// Captured messages are looked up under this tag, so a changed tag or message text in the manager
// fails these tests.
constexpr const char* kTag = "MCA_MediaAnalysisManager";

// The expected interval is a whole number of frame durations, each truncated to microseconds: 30
// frames per second gives 33333, and the 60 s video takes three of them, 99999.
struct IntervalCase {
    int64_t durationUs;
    int32_t frameRate;
    int64_t intervalUs;
};

class ManagerVideoFrameInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(ManagerVideoFrameInterval, SpacesThePushedFrames) {
    std::shared_ptr<MediaAnalysisManager> manager = MediaAnalysisManager::getInstance();
    EXPECT_EQ(GetParam().intervalUs, manager->getVideoFrameInterval(GetParam().durationUs, GetParam().frameRate));
    // Audio has no spacing: the interval is 0 whatever the duration.
    EXPECT_EQ(0, manager->getAudioFrameInterval(GetParam().durationUs));
    manager->destroyInstance();
}

// The cases sit on the duration limits: at 60 frames per second, 20 s exactly still gives 2 *
// 16666 = 33332, while one microsecond more gives 6 * 16666 = 99996. A 200 s video and an unknown
// frame rate of 0 both get the fixed 500000.
INSTANTIATE_TEST_SUITE_P(Videos, ManagerVideoFrameInterval,
                         ::testing::Values(IntervalCase{10000000, 30, 33333}, IntervalCase{60000000, 30, 99999},
                                           IntervalCase{200000000, 30, 500000}, IntervalCase{10000000, 0, 500000},
                                           IntervalCase{20000000, 60, 33332}, IntervalCase{10000000, 240, 33328},
                                           IntervalCase{180000000, 24, 124998}, IntervalCase{20000001, 60, 99996}));

// The byte count is that of the unpadded copy, not of the source; refused cases expect no data at
// all.
struct CopyCase {
    std::string name;
    int32_t width, height, stride, sliceHeight;
    int32_t size;  // of the caller's buffer; 0: stride x sliceHeight x 3 / 2
    int64_t bytes;
    bool refused;
};

class ManagerFrameCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(ManagerFrameCopy, KeepsThePictureRows) {
    const CopyCase& c = GetParam();
    const int32_t size = c.size ? c.size : c.stride * c.sliceHeight * 3 / 2;
    // Each source byte tells its row and column (luma rows from 0, chroma rows from 128).
    std::vector<uint8_t> source(static_cast<size_t>(size));
    // The top bit separates the planes, so a luma row copied in place of a chroma row cannot
    // match, and neighbouring rows are offset by 7, so a copy that is one row off is noticed too.
    for (int32_t i = 0; i < size; ++i) {
        const int32_t row = i / c.stride, column = i % c.stride;
        source[i] = static_cast<uint8_t>(row < c.sliceHeight ? (row * 7 + column) & 0x7F
                                                             : 0x80 | (((row - c.sliceHeight) * 7 + column) & 0x7F));
    }
    MediaContextAnalyzer::FrameCopy copy =
        MediaContextAnalyzer::copyNv12Frame(source.data(), size, c.width, c.height, c.stride, c.sliceHeight);
    EXPECT_EQ(c.refused, copy.refused);
    if (c.refused) {
        EXPECT_EQ(nullptr, copy.data);
        return;
    }
    ASSERT_NE(nullptr, copy.data);
    EXPECT_EQ(c.bytes, copy.bytes);
    // Without padding the copy must equal the source buffer as a whole; otherwise it is compared
    // row by row, skipping the padding.
    if (c.stride == c.width && c.sliceHeight == c.height) {
        EXPECT_EQ(0, memcmp(copy.data, source.data(), static_cast<size_t>(size)));
    } else {
        // A slice shorter than the picture limits the copy: 40 luma and 20 chroma rows of 64 bytes
        // make the 3840 expected for ShorterSlice.
        const int32_t rows = std::min(c.sliceHeight, c.height);
        int mismatches = 0;
        for (int32_t r = 0; r < rows + (rows == 1 ? 0 : rows / 2); ++r) {
            const bool chroma = r >= rows;
            // Source chroma begins after the slice height, not the picture height: for
            // TallerSlice, copied row 1080 comes from source row 1088.
            const int32_t sourceRow = chroma ? c.sliceHeight + (r - rows) : r;
            mismatches += memcmp(copy.data + static_cast<int64_t>(r) * c.width,
                                 source.data() + static_cast<int64_t>(sourceRow) * c.stride, c.width) != 0;
        }
        EXPECT_EQ(0, mismatches);
    }
    // The caller owns the copy and must release it with free, not delete.
    free(copy.data);
}

// BufferTooShort passes 80 * 52 = 4160 bytes, room for the luma rows only, and is refused. OneRow
// is accepted with 16 bytes because a single row has no chroma row to read.
INSTANTIATE_TEST_SUITE_P(
    Geometries, ManagerFrameCopy,
    ::testing::Values(CopyCase{"Tight", 64, 48, 64, 48, 0, 4608, false},
                      CopyCase{"TallerSlice", 1920, 1080, 1920, 1088, 0, 3110400, false},
                      CopyCase{"WiderStride", 1920, 1080, 2048, 1080, 0, 3110400, false},
                      CopyCase{"ShorterSlice", 64, 48, 64, 40, 0, 3840, false},
                      CopyCase{"OneRow", 8, 1, 16, 1, 16, 8, false},
                      CopyCase{"BufferTooShort", 64, 48, 80, 52, 80 * 52, 0, true},
                      CopyCase{"StrideBelowWidth", 64, 48, 32, 48, 0, 0, true}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// Member order matters here: the networks come before the guard that installs them, and the
// manager pointer is declared last, so it is let go before the guard removes the models.
class MediaAnalysisManagerThreads : public ::testing::Test {
protected:
    static constexpr int kW = 64, kH = 48;

    void SetUp() override { manager = MediaAnalysisManager::getInstance(); }
    // Also runs after tests that have already called deInit or destroyInstance themselves, so both
    // calls must tolerate being repeated.
    void TearDown() override {
        manager->deInit();
        manager->destroyInstance();
    }
    // One buffer serves for each push and dies when this helper returns, so the manager must copy
    // the bytes. Stride and slice height have to match the properties in force. A failed assertion
    // here leaves only this helper, not the calling test.
    void push(int frames, int64_t stepUs = 100000, int32_t stride = kW, int32_t sliceHeight = kH) {
        std::vector<uint8_t> frame(static_cast<size_t>(stride * sliceHeight * 3 / 2), 100);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(0, manager->setVideoFrame(frame.data(), static_cast<int32_t>(frame.size()), i * stepUs));
        }
    }

    scenetest::HostNetworks networks;
    scenetest::ScopedHostModels models{networks};
    // The fifth value is the colour format: 21 is analysed, while 19 is refused when frames
    // arrive.
    VideoProperty video{kW, kH, kW, kH, 21, 0};
    std::shared_ptr<MediaAnalysisManager> manager;
};

TEST_F(MediaAnalysisManagerThreads, PushedFramesComeBackAsBlocks) {
    platform::ScopedLogCapture capture;
    EXPECT_EQ(0, manager->getState());
    ASSERT_EQ(0, manager->init(&video, nullptr));
    EXPECT_TRUE(capture.contains(kTag, "init : audioProperty is invalid."));
    EXPECT_TRUE(capture.contains(kTag, "setVideoProperties width 64, height 48, stride 64, sliceHeight 48"));
    EXPECT_EQ(2, manager->getState());
    push(6);
    // Nothing waits between pushing and collecting, so the test relies on the six frames being
    // accounted for by the time this call returns.
    std::vector<AnalyzedData>& data = manager->getAnalyzedData();
    ASSERT_EQ(1u, data.size());
    EXPECT_EQ(0u, data[0].solutionType);
    EXPECT_EQ(6u, data[0].frameCount);
    ASSERT_EQ(6u, data[0].rawDataList.size());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(i * 100000, data[0].rawDataList[i].timestamp);

    // A second collection appends the same blocks again, with no frame read.
    std::vector<AnalyzedData>& again = manager->getAnalyzedData();
    // Both references name the same growing list. The new entry counts 0 frames but points at the
    // same block memory as the first, so that memory must not be freed once per entry.
    ASSERT_EQ(2u, again.size());
    EXPECT_EQ(0u, again[1].frameCount);
    ASSERT_EQ(6u, again[1].rawDataList.size());
    EXPECT_EQ(again[0].rawDataList[0].data, again[1].rawDataList[0].data);

    // Ending the analysis returns the state from 2 to 0 and empties the collected list.
    EXPECT_EQ(0, manager->deInit());
    EXPECT_EQ(0, manager->getState());
    EXPECT_TRUE(manager->getAnalyzedData().empty());
}

TEST_F(MediaAnalysisManagerThreads, PaddedFramesAreAnalysed) {
    VideoProperty padded{kW, kH, 80, 52, 21, 0};
    ASSERT_EQ(0, manager->init(&padded, nullptr));
    push(3, 100000, 80, 52);
    EXPECT_EQ(3u, manager->getAnalyzedData()[0].rawDataList.size());
}

TEST_F(MediaAnalysisManagerThreads, NewPropertiesChangeTheCopiedGeometry) {
    platform::ScopedLogCapture capture;
    ASSERT_EQ(0, manager->init(&video, nullptr));
    // A slice height of 0 is replaced by the picture height, as the logged 48 shows, and the new
    // stride of 80 applies to frames pushed from then on.
    VideoProperty padded{kW, kH, 80, 0, 21, 0};
    EXPECT_EQ(0, manager->setVideoProperties(&padded));
    EXPECT_TRUE(capture.contains(kTag, "setVideoProperties width 64, height 48, stride 80, sliceHeight 48"));
    push(2, 100000, 80, kH);
    AudioProperty audio{44100, 2, 16};
    EXPECT_EQ(0, manager->setAudioProperties(&audio));  // no stored audio property: nothing to change
    EXPECT_EQ(2u, manager->getAnalyzedData()[0].rawDataList.size());
}

TEST_F(MediaAnalysisManagerThreads, FramesOutsideARunningAnalysisAreIgnored) {
    platform::ScopedLogCapture capture;
    uint8_t frame[16] = {};
    // Before init the state is 0, so frames are dropped with a log line while the call still
    // reports success.
    EXPECT_EQ(0, manager->setVideoFrame(frame, sizeof(frame), 0));
    EXPECT_EQ(0, manager->setAudioFrame(frame, sizeof(frame), 0));
    EXPECT_TRUE(capture.contains(kTag, "dont push the video frame in invalid state"));
    EXPECT_TRUE(capture.contains(kTag, "dont push the audio frame in invalid state"));

    VideoProperty yuv420{kW, kH, kW, kH, 19, 0};
    // The unsupported format does not fail init. Each push returns 0 as well, and the collection
    // yields one entry of solution type 2 without blocks.
    ASSERT_EQ(0, manager->init(&yuv420, nullptr));
    push(2);
    EXPECT_TRUE(capture.contains(kTag, "unsupported color format 19"));
    std::vector<AnalyzedData>& data = manager->getAnalyzedData();
    ASSERT_EQ(1u, data.size());
    EXPECT_EQ(2u, data[0].solutionType);
    EXPECT_TRUE(data[0].rawDataList.empty());
}

TEST_F(MediaAnalysisManagerThreads, SecondInitEndsTheRunningAnalysis) {
    platform::ScopedLogCapture capture;
    ASSERT_EQ(0, manager->init(&video, nullptr));
    push(2);
    // The second init shuts the first analysis down, so its two frames are lost and the count
    // below is 3, not 5.
    ASSERT_EQ(0, manager->init(&video, nullptr));
    EXPECT_TRUE(capture.contains(kTag, "previous MediaAnalysisManager is alive. try to deInit()"));
    EXPECT_TRUE(capture.contains(kTag, "deInit()"));
    push(3);
    ASSERT_EQ(1u, manager->getAnalyzedData().size());
    EXPECT_EQ(3u, manager->getAnalyzedData()[0].frameCount);
}

TEST_F(MediaAnalysisManagerThreads, DestroyInstanceEndsARunningAnalysis) {
    platform::ScopedLogCapture capture;
    ASSERT_EQ(0, manager->init(&video, nullptr));
    push(2);
    // The weak pointer shows who still owns the old manager: once the test drops its own reference
    // nothing else may keep the object alive, so its destructor must have run.
    std::weak_ptr<MediaAnalysisManager> old = manager;
    manager->destroyInstance();
    EXPECT_TRUE(capture.contains(kTag, "destroyInstance"));
    EXPECT_EQ(0, manager->getState());
    manager.reset();
    EXPECT_TRUE(old.expired());
    EXPECT_TRUE(capture.contains(kTag, "~MediaAnalysisManager"));
    // A new instance is needed before the test ends because TearDown calls through this pointer.
    manager = MediaAnalysisManager::getInstance();
    EXPECT_TRUE(capture.contains(kTag, "Version: 1.4.3"));
}

// The analyzer count includes video: 2 means the audio pipe was built, 1 that the audio property
// was rejected.
struct AudioCase {
    int32_t channels;
    int32_t bitsPerSample;
    size_t analyzers;
};

// The base fixture is already a Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ManagerAudioPropertyThreads : public MediaAnalysisManagerThreads, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(ManagerAudioPropertyThreads, BuildsTheAudioPipeForStereo16Bit) {
    platform::ScopedLogCapture capture;
    AudioProperty audio{48000, GetParam().channels, GetParam().bitsPerSample};
    ASSERT_EQ(0, manager->init(&video, &audio));
    EXPECT_EQ(GetParam().analyzers == 1, capture.contains(kTag, "init : audioProperty is invalid."));
    // 48000 / 5 * 4 = 38400 bytes, which is 0.2 s of 16-bit stereo silence. Pushing it returns 0
    // even where no audio pipe exists.
    std::vector<uint8_t> pcm(48000 / 5 * 4, 0);
    EXPECT_EQ(0, manager->setAudioFrame(pcm.data(), static_cast<int32_t>(pcm.size()), 0));
    EXPECT_EQ(GetParam().analyzers, manager->getAnalyzedData().size());
}

// Mono at 16 bits is accepted like stereo; three channels or 8-bit samples leave video as the only
// analyzer.
INSTANTIATE_TEST_SUITE_P(Formats, ManagerAudioPropertyThreads,
                         ::testing::Values(AudioCase{2, 16, 2}, AudioCase{1, 16, 2}, AudioCase{3, 16, 1},
                                           AudioCase{2, 8, 1}));

TEST_F(MediaAnalysisManagerThreads, ScenesOfTheLiveOrTheStoredAnalysis) {
    platform::ScopedLogCapture capture;
    EXPECT_TRUE(manager->getAnalyzedResults({}).empty());
    EXPECT_TRUE(capture.contains(kTag, "getAnalyzedResults size data: 0"));

    ASSERT_EQ(0, manager->init(&video, nullptr));
    push(8, 500000);
    // Taken as a copy, since later collections change the manager's own list.
    std::vector<AnalyzedData> stored = manager->getAnalyzedData();
    ASSERT_EQ(1u, stored.size());
    AnalyzedData none;
    stored.push_back(none);  // solution type 2: skipped
    // The log counts the two entries passed in, but only the one with a usable solution type
    // yields a scene list.
    EXPECT_EQ(1u, manager->getAnalyzedResults(stored).size());
    EXPECT_TRUE(capture.contains(kTag, "getAnalyzedResults size data: 2"));
    // The live analysis composes one list per analyzer that has scores.
    EXPECT_EQ(1u, manager->getAnalyzedResults({}).size());
}

}  // namespace

}  // namespace media_analysis_manager_test
