#include "MediaAnalysisManager.h"

#include "FileModeMedia.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace MediaContextAnalyzer;

constexpr char kTag[] = "MCA_MediaAnalysisManager";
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
        return mCondition.wait_for(lock, kCompletionLimit, [this] { return !mResults.empty(); });
    }
    std::vector<int32_t> progress() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mProgress;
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
        std::shared_ptr<MediaAnalysisManager> manager = MediaAnalysisManager::getInstance();
        weak = manager;
        RecordingCallback callback;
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
            EXPECT_NEAR(levelOf(raw), 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
        }
        EXPECT_EQ(data[0].rawDataList[0].timestamp, 0);

        EXPECT_EQ(manager->stop(), 0);
        EXPECT_EQ(manager->getState(), kStatePrepared);
        EXPECT_EQ(manager->close(), 0);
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

TEST_P(FileModeRefusalThreads, NeedsOneMediumWithItsAnalyzer) {
    const RefusedCase& c = GetParam();
    const std::string clip = c.clip == 0   ? filemodetest::audioVideoClip(1)
                             : c.clip == 1 ? filemodetest::videoOnlyClip()
                                           : testsupport::tempDir() + "/missing.mp4";
    ASSERT_FALSE(clip.empty());
    std::shared_ptr<MediaAnalysisManager> manager = MediaAnalysisManager::getInstance();
    RecordingCallback callback;
    ExternalParameters p = parameters(c.highlight, c.audio);
    EXPECT_EQ(manager->init(clip.c_str(), &p, &callback), -20);
    EXPECT_EQ(manager->getState(), kStateIdle);
    EXPECT_EQ(manager->close(), 0);
    EXPECT_TRUE(callback.results().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FileModeRefusalThreads,
                         ::testing::Values(RefusedCase{"NoAnalyzer", 0, false, false},
                                           RefusedCase{"VideoOnlyWithAudioAnalysis", 1, false, true},
                                           RefusedCase{"MissingFile", 2, true, true}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(FileModeThreads, StopEndsARunningAnalysis) {
    const std::string clip = filemodetest::audioVideoClip(10);
    ASSERT_FALSE(clip.empty());
    std::shared_ptr<MediaAnalysisManager> manager = MediaAnalysisManager::getInstance();
    RecordingCallback callback;
    ExternalParameters p = parameters(false, true);
    ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
    ASSERT_EQ(manager->start(), 0);
    // A second start while the threads run changes nothing.
    EXPECT_EQ(manager->start(), 0);
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_EQ(manager->getState(), kStatePrepared);
    // The thread that reports completion still does so, once.
    EXPECT_EQ(callback.results(), std::vector<int32_t>{0});
    EXPECT_EQ(callback.progress().back(), 100);
    EXPECT_EQ(manager->close(), 0);
}

TEST(FileModeThreads, CloseWithoutStopEndsTheThreadsFirst) {
    const std::string clip = filemodetest::audioVideoClip(10);
    ASSERT_FALSE(clip.empty());
    std::shared_ptr<MediaAnalysisManager> manager = MediaAnalysisManager::getInstance();
    RecordingCallback callback;
    ExternalParameters p = parameters(false, true);
    ASSERT_EQ(manager->init(clip.c_str(), &p, &callback), 0);
    ASSERT_EQ(manager->start(), 0);
    EXPECT_EQ(manager->close(), 0);
    EXPECT_EQ(manager->getState(), kStateIdle);
    EXPECT_EQ(callback.results(), std::vector<int32_t>{0});
}

}  // namespace
