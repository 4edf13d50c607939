/*
 * Runs whole file analyses through the process-wide manager and checks what its threads report. A
 * test makes a clip, declares a RecordingCallback and then a Session, and drives init, start, stop
 * and close. The callback collects progress and completion from the analysis threads under a
 * mutex, while the test thread blocks in waitComplete or reads copies. The audio tests set up no
 * models; the video fixture installs QuietNetworks as host models, so no real network is needed.
 */
#include "MediaAnalysisManager.h"
#include "highlight/HighlightDetector.h"
#include "kp/PackedFrameData.h"
#include "kp/delegations/ModelOperations.h"

#include "FileModeMedia.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace file_mode_threads_test {

namespace {

using namespace MediaContextAnalyzer;

constexpr char kTag[] = "MCA_MediaAnalysisManager";
// Bounds the wait, so an analysis that hangs fails its test instead of blocking the whole run.
constexpr auto kCompletionLimit = std::chrono::seconds(120);

// Records what the analysis threads report.
class RecordingCallback : public AnalyzerCallbackInterface {
public:
    void onComplete(int32_t result) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mResults.push_back(result);
        mCondition.notify_all();
    }
    void onProgress(int32_t percent) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mProgress.push_back(percent);
    }
    bool waitComplete() {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate is tested before sleeping, so a completion that arrived before this call
        // is not missed. False means that 120 s passed without one.
        return mCondition.wait_for(lock, kCompletionLimit, [this] { return !mResults.empty(); });
    }
    std::vector<int32_t> progress() {
        std::lock_guard<std::mutex> lock(mMutex);
        // Returns a copy made under the lock, so the caller can compare it while the analysis
        // threads go on appending.
        return mProgress;
    }
    int32_t lastProgress() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mProgress.empty() ? -1 : mProgress.back();
    }
    std::vector<int32_t> results() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mResults;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<int32_t> mProgress;
    std::vector<int32_t> mResults;
};

// The process-wide manager for one test: an analysis a failed test leaves behind is still stopped and closed.
// Declare it after the callback, which the analysis threads call until they end.
class Session {
public:
    Session() : mManager(MediaAnalysisManager::getInstance()) {}
    ~Session() {
        // Still true when a failed ASSERT left the test before its close(). The threads are
        // stopped here, while the callback declared earlier still exists.
        if (mOpen) {
            mManager->stop();
            mManager->close();
        }
    }
    MediaAnalysisManager* operator->() const { return mManager.get(); }
    std::weak_ptr<MediaAnalysisManager> weak() const { return mManager; }
    int32_t close() {
        // Cleared first so that the destructor does not stop and close the manager again. The
        // reference is kept, which is why a test can still ask for the state after closing.
        mOpen = false;
        return mManager->close();
    }
    // Drops this test's reference.
    void release() { mManager.reset(); }

private:
    std::shared_ptr<MediaAnalysisManager> mManager;
    bool mOpen = true;
};

ExternalParameters parameters(bool highlight, bool audio) {
    ExternalParameters p{};
    p.highlightEnabled = highlight;
    p.audioEnabled = audio;
    return p;
}

float levelOf(const RawData& raw) {
    float level = 0.0f;
    std::memcpy(&level, raw.data, sizeof(level));
    return level;
}

TEST(FileModeThreads, AnalysesTheAudioOfAFile) {
    const std::string clip = filemodetest::audioVideoClip(2);
    ASSERT_FALSE(clip.empty());
    platform::ScopedLogCapture log;
    std::weak_ptr<MediaAnalysisManager> weak;
    {
        // The inner scope drops the session's shared reference before the expiry check at the end;
        // with the session still alive the weak pointer could not expire.
        RecordingCallback callback;
        Session manager;
        weak = manager.weak();
        ExternalParameters p = parameters(false, true);
        ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
        EXPECT_EQ(manager->getState(), kStatePrepared);
        ASSERT_EQ(manager->start(), 0);
        EXPECT_EQ(manager->getState(), kStateRunning);
        ASSERT_TRUE(callback.waitComplete());
        // Without a video pipe the audio thread reports the end itself.
        EXPECT_EQ(callback.progress(), std::vector<int32_t>{100});
        EXPECT_EQ(callback.results(), std::vector<int32_t>{0});
        EXPECT_TRUE(log.contains(kTag, "AudioThread is done"));

        std::vector<AnalyzedData>& data = manager->getAnalyzedData();
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].solutionType, static_cast<uint32_t>(kSolutionAudio));
        // About 2 s of audio: windows end at 0.4, 0.6, ... 2.0 s.
        EXPECT_EQ(data[0].frameCount, 9u);
        ASSERT_EQ(data[0].rawDataList.size(), data[0].frameCount);
        EXPECT_EQ(data[0].totalSize, 4 * data[0].frameCount);
        // A half-scale sine: -9 dBFS.
        for (const RawData& raw : data[0].rawDataList) {
            // The RMS of a sine is its peak over the square root of two: 0.5 / 1.414 = 0.354, and
            // 20 * log10(0.354) is about -9.03. The tolerance of 0.5 dB leaves room for the lossy
            // AAC coding.
            EXPECT_NEAR(levelOf(raw), 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
        }
        // The first window ends at 0.4 s but is stamped 0, so the stamp is not the window's end.
        EXPECT_EQ(data[0].rawDataList[0].timestamp, 0);

        EXPECT_EQ(manager->stop(), 0);
        EXPECT_EQ(manager->getState(), kStatePrepared);
        EXPECT_EQ(manager.close(), 0);
        EXPECT_EQ(manager->getState(), kStateIdle);
        EXPECT_TRUE(log.contains(kTag, "MediaAnalysisManager close"));
        EXPECT_TRUE(log.contains(kTag, "cleanup"));
    }
    // Closing drops the process-wide instance: a later analysis gets a new manager.
    EXPECT_TRUE(weak.expired());
}

struct RefusedCase {
    const char* name;
    int clip;  // 0 audio and video, 1 video only, 2 missing file
    bool highlight;
    bool audio;
};
class FileModeRefusalThreads : public ::testing::TestWithParam<RefusedCase> {};

// A refused init returns -20 and leaves the manager idle, and no completion may reach the
// callback. Closing a manager whose init was refused still has to return 0.
TEST_P(FileModeRefusalThreads, NeedsOneMediumWithItsAnalyzer) {
    const RefusedCase& c = GetParam();
    const std::string clip = c.clip == 0   ? filemodetest::audioVideoClip(1)
                             : c.clip == 1 ? filemodetest::videoOnlyClip()
                                           : testsupport::tempDir() + "/missing.mp4";
    ASSERT_FALSE(clip.empty());
    RecordingCallback callback;
    Session manager;
    ExternalParameters p = parameters(c.highlight, c.audio);
    EXPECT_EQ(manager->init(clip.c_str(), &p, &callback), -20);
    EXPECT_EQ(manager->getState(), kStateIdle);
    EXPECT_EQ(manager.close(), 0);
    EXPECT_TRUE(callback.results().empty());
}

// The first case has both media but no analyzer switched on, the second asks for audio analysis of
// a clip without an audio track, and the third has both analyzers but no file to open.
INSTANTIATE_TEST_SUITE_P(Cases, FileModeRefusalThreads,
                         ::testing::Values(RefusedCase{"NoAnalyzer", 0, false, false},
                                           RefusedCase{"VideoOnlyWithAudioAnalysis", 1, false, true},
                                           RefusedCase{"MissingFile", 2, true, true}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A Matroska file whose Opus track states no channels and carries no header: its decoder fails before its first
// buffer and ends without an end-of-stream buffer. The audio analysis still ends and reports its completion. The
// file is the file-mode fuzz seed that found it, without the seed's first (choice) byte.
TEST(FileModeThreads, AudioWhoseDecoderFailsBeforeItsFirstBufferStillCompletes) {
    std::ifstream seed(
            std::string(CUTLINE_SOURCE_DIR) + "/fuzz/seeds/FileMode/opus-decoder-failing-before-its-first-buffer",
            std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    // A seed that could not be opened reads as zero bytes and ends the test here. The write below
    // skips one byte, so at least two are needed.
    ASSERT_GT(bytes.size(), 1u);
    const std::string clip = testsupport::tempDir() + "/opus-without-channels.mkv";
    std::ofstream(clip, std::ios::binary).write(bytes.data() + 1, static_cast<std::streamsize>(bytes.size() - 1));
    RecordingCallback callback;
    Session manager;
    ExternalParameters p = parameters(false, true);
    ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
    ASSERT_EQ(manager->start(), 0);
    ASSERT_TRUE(callback.waitComplete());
    EXPECT_EQ(callback.results(), std::vector<int32_t>{0});
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_EQ(manager.close(), 0);
}

// The results are read straight after stop() without waitComplete, so stop() is held to returning
// only after the completion was reported. The 10 s clip makes it likely that the threads are still
// at work when stop arrives, but the expected values are the same if they have finished.
TEST(FileModeThreads, StopEndsARunningAnalysis) {
    const std::string clip = filemodetest::audioVideoClip(10);
    ASSERT_FALSE(clip.empty());
    RecordingCallback callback;
    Session manager;
    ExternalParameters p = parameters(false, true);
    ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
    ASSERT_EQ(manager->start(), 0);
    // A second start while the threads run changes nothing.
    EXPECT_EQ(manager->start(), 0);
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_EQ(manager->getState(), kStatePrepared);
    // The thread that reports completion still does so, once.
    EXPECT_EQ(callback.results(), std::vector<int32_t>{0});
    EXPECT_EQ(callback.lastProgress(), 100);
    EXPECT_EQ(manager.close(), 0);
}

// The completion has to be recorded by the time close() returns, which shows that close waits for
// the threads. Otherwise they could call a callback that is about to be destroyed.
TEST(FileModeThreads, CloseWithoutStopEndsTheThreadsFirst) {
    const std::string clip = filemodetest::audioVideoClip(10);
    ASSERT_FALSE(clip.empty());
    RecordingCallback callback;
    Session manager;
    ExternalParameters p = parameters(false, true);
    ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
    ASSERT_EQ(manager->start(), 0);
    EXPECT_EQ(manager.close(), 0);
    EXPECT_EQ(manager->getState(), kStateIdle);
    EXPECT_EQ(callback.results(), std::vector<int32_t>{0});
}

// Host networks for the video analysis: the detector finds nobody and the keyword network is sure of nothing.
class QuietNetworks {
public:
    kp::delegations::ModelOperations operations(const std::string& network) {
        // Names other than Detection and Pose get the keyword network. The lambdas hold a
        // reference to the chosen member, so this object has to outlive the operations it hands
        // out.
        Network& n = network == "Detection" ? mDetection : network == "Pose" ? mPose : mKeyword;
        kp::delegations::ModelOperations ops;
        // Inference does nothing: the output buffer keeps the values written at construction,
        // whatever the picture shows.
        ops.inference = [] {};
        ops.get_shape_input_nhwc = [&n](long* shape, int) {
            shape[0] = 1, shape[1] = n.side, shape[2] = n.side, shape[3] = 3;
            return 0;
        };
        ops.get_shape_input_nchw = [&n](long* shape, int) {
            shape[0] = 1, shape[1] = 3, shape[2] = n.side, shape[3] = n.side;
            return 0;
        };
        ops.get_buf_input = [&n](int) { return n.input.data(); };
        ops.get_shape_output = [&n](long* shape, int) {
            std::copy(n.outputShape, n.outputShape + 4, shape);
            return 0;
        };
        ops.get_buf_output = [&n](int) { return n.output.data(); };
        ops.dispose = [] {};
        return ops;
    }

private:
    struct Network {
        Network(long inputSide, std::vector<long> shape, float value)
            : side(inputSide), input(static_cast<size_t>(inputSide * inputSide * 3)) {
            std::copy(shape.begin(), shape.end(), outputShape);
            // A third dimension of zero counts as one. Detection gets 1 * 63 * 6 = 378 floats, the
            // keyword network 1 * kClassCount * 1, and Pose 1 * 0 * 1 = 0.
            output.assign(static_cast<size_t>(shape[0] * shape[1] * std::max(shape[2], 1L)), value);
        }
        long side;
        std::vector<float> input;
        long outputShape[4] = {0, 0, 0, 0};
        std::vector<float> output;
    };
    // 63 prediction rows of one class, all zero; cold logits for every keyword class.
    Network mDetection{32, {1, 63, 6, 0}, 0.0f};
    Network mPose{32, {1, 0, 0, 0}, 0.0f};
    Network mKeyword{8, {1, kp::keyword::kClassCount, 0, 0}, -50.0f};
};

class FileModeVideoThreads : public ::testing::Test {
protected:
    // The provider keeps a pointer to the fixture's networks, so TearDown takes it out again
    // before the fixture is destroyed. The results path belongs to the class too and is saved here
    // to be restored.
    void SetUp() override {
        QuietNetworks* networks = &mNetworks;
        HighlightDetector::setHostModels(
            [networks](const std::string& network) { return networks->operations(network); });
        mSavedResultsPath = HighlightDetector::resultsPath();
        HighlightDetector::setResultsPath(testsupport::tempDir() + "/results.txt");
    }
    void TearDown() override {
        HighlightDetector::setHostModels({});
        HighlightDetector::setResultsPath(mSavedResultsPath);
    }

    QuietNetworks mNetworks;
    std::string mSavedResultsPath;
};

TEST_F(FileModeVideoThreads, ReportsEveryTenthPercentThenWaitsForTheAudio) {
    const std::string clip = filemodetest::audioVideoClip(10);
    ASSERT_FALSE(clip.empty());
    platform::ScopedLogCapture log;
    RecordingCallback callback;
    Session manager;
    ExternalParameters p = parameters(true, true);
    ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
    ASSERT_EQ(manager->start(), 0);
    ASSERT_TRUE(callback.waitComplete());
    // Frames at whole seconds of a 10-second clip land on the multiples of ten; the end-of-stream frame adds 100.
    EXPECT_EQ(callback.progress(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(callback.results(), std::vector<int32_t>{0});
    std::vector<AnalyzedData>& data = manager->getAnalyzedData();
    ASSERT_EQ(data.size(), 2u);
    // The highlight analysis first (every frame of a clip shorter than 20 s), then the audio.
    EXPECT_EQ(data[0].solutionType, static_cast<uint32_t>(kSolutionHighlight));
    EXPECT_EQ(data[0].rawDataList.size(), 300u);
    EXPECT_EQ(data[1].solutionType, static_cast<uint32_t>(kSolutionAudio));
    // Windows end from 0.4 s to 10.0 s in steps of 0.2 s: (10.0 - 0.4) / 0.2 + 1 = 49.
    EXPECT_EQ(data[1].frameCount, 49u);
    EXPECT_EQ(manager->stop(), 0);
    // The video thread reported once the audio thread was done (both have ended now).
    const std::vector<platform::LogLine> lines = log.lines();
    // The line count stands for not found. The assertion below rejects it for the final message,
    // and a missing audio message then fails the order check, since no index reaches the line
    // count.
    size_t audioDone = lines.size(), allDone = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].tag == kTag && lines[i].message == "AudioThread is done") audioDone = i;
        if (lines[i].tag == kTag && lines[i].message == "MediaAnalysisManager Done!!\n") allDone = i;
    }
    ASSERT_LT(allDone, lines.size());
    EXPECT_LT(audioDone, allDone);

    EXPECT_EQ(manager.close(), 0);
}

TEST_F(FileModeVideoThreads, VideoOnlyDoesNotWaitForAudio) {
    const std::string clip = filemodetest::videoOnlyClip();
    ASSERT_FALSE(clip.empty());
    RecordingCallback callback;
    Session manager;
    // Audio analysis is requested although the clip has no audio track. Completion must not hang
    // on an audio thread, and the data holds a single entry with 1 s * 30 = 30 frames.
    ExternalParameters p = parameters(true, true);
    ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
    ASSERT_EQ(manager->start(), 0);
    ASSERT_TRUE(callback.waitComplete());
    EXPECT_EQ(callback.lastProgress(), 100);
    std::vector<AnalyzedData>& data = manager->getAnalyzedData();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].rawDataList.size(), 30u);
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_EQ(manager.close(), 0);
}

// The length of 2,400,000,000 µs is above the signed 32-bit limit of 2,147,483,647. The twelve
// frames lie 8.33 percent apart, so they meet a multiple of ten at frame 0 and at frame 6 (1,200 /
// 2,400 = 50 percent).
TEST_F(FileModeVideoThreads, ProgressOfAVideoLongerThan32BitMicroseconds) {
    const std::string clip = filemodetest::sparseLongClip();
    ASSERT_FALSE(clip.empty());
    RecordingCallback callback;
    Session manager;
    ExternalParameters p = parameters(true, false);
    ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
    ASSERT_EQ(manager->start(), 0);
    ASSERT_TRUE(callback.waitComplete());
    // Frames every 200 s of 2,400 s: 0, 8.3, 16.7, 25, ... 50, ... 91.7 percent.
    EXPECT_EQ(callback.progress(), (std::vector<int32_t>{0, 50, 100}));
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_EQ(manager.close(), 0);
}

TEST_F(FileModeVideoThreads, StopDuringVideoAnalysisStillCompletes) {
    const std::string clip = filemodetest::audioVideoClip(10);
    ASSERT_FALSE(clip.empty());
    RecordingCallback callback;
    Session manager;
    ExternalParameters p = parameters(true, true);
    ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
    ASSERT_EQ(manager->start(), 0);
    // Waiting for the first progress report makes sure that the video analysis is under way when
    // stop arrives.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !callback.progress().empty(); }));
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_EQ(manager->getState(), kStatePrepared);
    EXPECT_EQ(callback.results(), std::vector<int32_t>{0});
    EXPECT_EQ(callback.lastProgress(), 100);
    EXPECT_EQ(manager.close(), 0);
}

}  // namespace

}  // namespace file_mode_threads_test
