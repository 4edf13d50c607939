// Level summaries of separated blocks, sent as the PCM update event of items that ask for them.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "ROVivazevazo/Analyze/Module/AudioScanner.h"
#include "ROVivazevazo/Analyze/Module/PcmInfo.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace audio_scanner_pcm_info_test {

namespace {

using ROVivazevazo::AudioScanner;
using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

// Feeds one constant stereo block to a scanner for separation and checks the level summary that
// the event bus then delivers. The block goes in through fetchInput(), a SEPARATE task processes
// it, and fetchOutput() is polled until the separated PCM is ready. The summary may be made on
// another thread, so flush() is awaited before the collected events are read. Each case sets the
// block length, whether the item asks for information, and how many points the summary must hold.
struct PcmUpdateCase {
    const char* name;
    double seconds;
    bool notify;  // the item asks for PCM information
    int32_t points;  // 0: no update
};

class AudioScannerPcmUpdateThreads : public ::testing::TestWithParam<PcmUpdateCase> {};

TEST_P(AudioScannerPcmUpdateThreads, EveryWholeSecondGivesAThousandPointsPerSource) {
    const PcmUpdateCase& c = GetParam();
    // Guards updates, since the callback may run on a different thread from the one that reads the
    // list at the end.
    std::mutex lock;
    std::vector<std::shared_ptr<Task>> updates;
    size_t listener = ROVivazevazo::EventBus::listen<ROVivazevazo::AudioProcessorEvent>(
        [&](const ROVivazevazo::AudioProcessorEvent& event) {
            EXPECT_EQ(event.layerId, -1);
            std::lock_guard<std::mutex> l(lock);
            updates.push_back(event.task);
        });

    auto scanner = std::make_shared<AudioScanner>();
    auto params = std::make_shared<Task>();
    params->setInt("index", 21000);
    ASSERT_EQ(scanner->initialize(params, std::make_shared<Task>()), 0);
    auto item = std::make_shared<ROVivazevazo::InputMediaItem>();
    item->setID(21);
    item->setNotifyPcmInfo(c.notify);
    // Left at half scale, right at minus a quarter.
    const size_t frames = static_cast<size_t>(c.seconds * 48000);
    std::vector<int16_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        pcm[2 * i] = 16384;
        pcm[2 * i + 1] = -8192;
    }
    // Two bytes per 16-bit sample: one second is 48000 frames, 96000 samples and 192000 bytes.
    // fetchInput() and fetchOutput() answer in samples, so their results are compared with
    // pcm.size() and not with this value.
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    auto in = std::make_shared<TaskBuffer>(pcm.data(), bytes, bytes, true);
    in->setMediaItem(item, 0);
    in->setTimeUs(3000000);
    auto input = std::make_shared<Task>();
    input->setBuffer("inputTaskBuffer", in);
    ASSERT_EQ(scanner->fetchInput(input), pcm.size());
    auto separate = std::make_shared<Task>();
    separate->setInt("processType", AudioScanner::SEPARATE);
    separate->setSharedPtr("mediaItem", item);
    EXPECT_EQ(scanner->process(separate, nullptr), 0);

    auto map = std::make_shared<AudioScanner::PcmBufferMap>();
    for (const std::string& key : AudioScanner::OUTPUT_KEYS) {
        (*map)[key] = std::make_shared<TaskBuffer>(AudioScanner::kBufferSize, VUVurevoruvo::MULTI_SEGMENT);
    }
    auto output = std::make_shared<Task>();
    output->setSharedPtr("outputPcmMap", map);
    uint32_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // fetchOutput() answers 0 while nothing is ready, so it is polled every millisecond. The
    // ten-second deadline turns a block that never arrives into a failed assertion instead of a
    // hang.
    while (got == 0 && std::chrono::steady_clock::now() < deadline) {
        got = scanner->fetchOutput(output);
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(got, pcm.size());
    // Queued behind the summary task: once answered, the summary has been made.
    scanner->flush();
    ROVivazevazo::EventBus::remove<ROVivazevazo::AudioProcessorEvent>(&listener);
    EXPECT_EQ(scanner->finalize(), 0);

    std::lock_guard<std::mutex> l(lock);
    // Zero points means no event at all, not an event with an empty summary.
    if (c.points == 0) {
        EXPECT_TRUE(updates.empty());
        return;
    }
    ASSERT_EQ(updates.size(), 1u);
    const std::shared_ptr<Task>& update = updates[0];
    int32_t type = 0;
    int32_t detail = 0;
    int32_t itemId = 0;
    std::shared_ptr<void> any;
    EXPECT_TRUE(update->findInt("type", &type));
    EXPECT_TRUE(update->findInt("detail", &detail));
    EXPECT_TRUE(update->findInt("itemId", &itemId));
    ASSERT_TRUE(update->findSharedPtr("pcmInfoMap", &any));
    EXPECT_EQ(type, 201);
    EXPECT_EQ(detail, -1);
    EXPECT_EQ(itemId, 21);
    const auto infos = std::static_pointer_cast<ROVivazevazo::PcmInfoMap>(any);
    ASSERT_EQ(infos->size(), AudioScanner::OUTPUT_KEYS.size());
    // Positive samples are scaled by 32767 and negative ones by 32768, then both channels are
    // averaged: (0.500015 - 0.25) / 2 is about 0.125008. Using 32768 for both would give 0.125,
    // which is off by nearly the whole 1e-5 tolerance.
    const float voiceLevel = (16384.0f / 32767.0f + -8192.0f / 32768.0f) / 2.0f;
    for (const std::string& key : AudioScanner::OUTPUT_KEYS) {
        const std::shared_ptr<ROVivazevazo::PcmInfo>& info = infos->at(key);
        EXPECT_EQ(info->key, key);
        EXPECT_EQ(info->sampleType, ROVivazevazo::AVERAGE);
        EXPECT_EQ(info->numOfSamples, c.points) << key;
        EXPECT_EQ(info->startTimeMs, 3000);
        // One point stands for one millisecond, so 1000 points starting at 3000 end at 4000. With
        // 1.5 seconds of input the summary still ends there, and the last half second is not part
        // of it.
        EXPECT_EQ(info->endTimeMs, 3000 + c.points);
        // The whole input is expected under "Voice"; the other outputs must be silent but still
        // have their full number of points.
        const float level = key == "Voice" ? voiceLevel : 0.0f;
        for (int32_t i = 0; i < info->numOfSamples; ++i) {
            ASSERT_NEAR(info->data[static_cast<size_t>(i)], level, 1e-5f) << key << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioScannerPcmUpdateThreads,
                         ::testing::Values(PcmUpdateCase{"UnderOneSecond", 0.9, true, 0},
                                           PcmUpdateCase{"OneSecond", 1.0, true, 1000},
                                           PcmUpdateCase{"OneAndAHalfSeconds", 1.5, true, 1000},
                                           PcmUpdateCase{"NotAsked", 1.0, false, 0}),
                         [](const ::testing::TestParamInfo<PcmUpdateCase>& info) {
                             // The name becomes part of the test's name, so it may hold only
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace audio_scanner_pcm_info_test
