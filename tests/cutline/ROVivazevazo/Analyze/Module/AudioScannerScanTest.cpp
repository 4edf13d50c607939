// The scan side of the audio scanner: decoded PCM in through process type 0, 2-second float blocks scanned on the
// "ZUAudioScanner" looper, completion notified once.
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "ROVivazevazo/Analyze/Module/AudioScanner.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "ScannerRig.h"
#include "ScriptedHushkit.h"

namespace audio_scanner_scan_test {

namespace {

using ROVivazevazo::AudioScanner;
using testsupport::ScannerRig;
using testsupport::ScopedScriptedHushkit;

// Feeds PCM windows to a scanner and compares the blocks recorded by a scripted engine with the
// input in size, time, order and sample values. Most tests follow one path: start the rig, feed a
// window, call drain() and waitCompleted(), then read the engine's scan and finish calls. Others
// hold or delay the engine, resample, or mark the item as slow motion to see how the chain in
// between reacts. The engine's script is shared with the scanner's thread, so its fields are set
// under its lock before scanning starts.
constexpr uint32_t kBlockBytes = 384000;

// An expected scan call. Samples count left and right separately, so a full block of 384000 bytes
// is 192000 samples, or two seconds of 48 kHz stereo.
struct Block {
    int samples;
    long timeMs;
};

struct BlockCase {
    const char* name;
    size_t totalBytes;   // decoded bytes of the one window, ending the stream
    size_t chunkBytes;   // size of each decoded buffer
    bool eosRecord;      // the end comes as a separate record without data
    std::vector<Block> blocks;
};

class AudioScannerBlocksThreads : public ::testing::TestWithParam<BlockCase> {};

TEST_P(AudioScannerBlocksThreads, CutsTheStreamIntoTwoSecondFloatBlocks) {
    const BlockCase& c = GetParam();
    ScopedScriptedHushkit engine;
    ScannerRig rig("MSS");
    rig.start();
    std::vector<int16_t> pcm = testsupport::tone(440.0, 6.0, 0.5);
    // The six-second tone holds 1152000 bytes, and a longer case would read past its end.
    ASSERT_LE(c.totalBytes, pcm.size() * 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    // The last argument marks the final buffer as the end of the stream. It is false when the end
    // is to arrive in a record of its own.
    rig.feedWindow(bytes, c.totalBytes, c.chunkBytes, 0, !c.eosRecord);
    if (c.eosRecord) rig.process(nullptr, 0, 0, false, true);
    ASSERT_TRUE(rig.drain());
    ASSERT_TRUE(rig.waitCompleted());

    const std::vector<testsupport::ScanCall> scans = engine.script().scanCalls();
    ASSERT_EQ(scans.size(), c.blocks.size());
    // The whole tone is converted once, and at then moves through it block by block. Exact
    // equality thus shows that no sample is lost, repeated or shifted where two blocks meet.
    const std::vector<float> expected = testsupport::asFloat(pcm);
    size_t at = 0;
    for (size_t i = 0; i < scans.size(); ++i) {
        EXPECT_EQ(scans[i].op, "scanMss") << i;
        EXPECT_EQ(scans[i].count, c.blocks[i].samples) << i;
        EXPECT_EQ(scans[i].timeOrFlag, c.blocks[i].timeMs) << i;
        ASSERT_EQ(scans[i].samples.size(), static_cast<size_t>(scans[i].count));
        EXPECT_TRUE(std::equal(scans[i].samples.begin(), scans[i].samples.end(), expected.begin() + at)) << i;
        at += scans[i].samples.size();
    }
    // The finish call must come exactly once, however many blocks were scanned.
    EXPECT_EQ(engine.script().finishCalls(), std::vector<std::string>{"finishScanMss"});
}

// Odd buffer sizes cut samples in half between two buffers, which must be joined again: 868000
// bytes in pieces of 4099 still give 192000, 192000 and 50000 samples. The single byte left over
// from 100001 is dropped. A stream that fills one block exactly must not lead to an extra empty
// scan.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioScannerBlocksThreads,
    ::testing::Values(BlockCase{"ShortStream", 100000, 4096, false, {{50000, 0}}},
                      BlockCase{"ExactlyOneBlock", kBlockBytes, 4096, false, {{192000, 0}}},
                      BlockCase{"OddBuffersOverTwoBlocks", 2 * kBlockBytes + 100000, 4099, false,
                                {{192000, 0}, {192000, 2000}, {50000, 4000}}},
                      BlockCase{"OddStreamLength", 100001, 4097, false, {{50000, 0}}},
                      BlockCase{"EndWithoutData", kBlockBytes, 8192, true, {{192000, 0}}}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(AudioScannerScanThreads, NewWindowDropsTheUnfinishedBlockAndStartsAtItsTime) {
    ScopedScriptedHushkit engine;
    ScannerRig rig("MSS");
    rig.start();
    // 1.5 seconds are 288000 bytes, less than one block, so nothing has been scanned when the next
    // window begins.
    EXPECT_EQ(rig.feedWindow(testsupport::tone(200.0, 1.5, 0.25), 4096, 0, false), 0);
    // 2.5 seconds are 240000 samples: a full block at 10000 ms and the remaining 48000 samples at
    // 12000 ms.
    const std::vector<int16_t> second = testsupport::tone(440.0, 2.5, 0.5);
    rig.feedWindow(second, 4096, 10000000, true);
    ASSERT_TRUE(rig.drain());
    ASSERT_TRUE(rig.waitCompleted());
    const std::vector<testsupport::ScanCall> scans = engine.script().scanCalls();
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].timeOrFlag, 10000);
    EXPECT_EQ(scans[0].count, 192000);
    EXPECT_EQ(scans[1].timeOrFlag, 12000);
    EXPECT_EQ(scans[1].count, 48000);
    const std::vector<float> expected = testsupport::asFloat(second);
    EXPECT_EQ(scans[0].samples, std::vector<float>(expected.begin(), expected.begin() + 192000));
    // The last block that was not the end sets the position.
    int64_t paused = 0;
    EXPECT_EQ(rig.scanner().pause(paused), 0);
    EXPECT_EQ(paused, 10000);
    // Flushing clears the position, and pause() then reports -1 while still answering 0.
    rig.scanner().flush();
    EXPECT_EQ(rig.scanner().pause(paused), 0);
    EXPECT_EQ(paused, -1);
}

TEST(AudioScannerScanThreads, FullPoolHoldsBlocksBackUntilTheScanCatchesUp) {
    ScopedScriptedHushkit engine;
    {
        std::lock_guard<std::mutex> l(engine.script().lock);
        // Set before the rig starts, so that the very first scan is already held.
        engine.script().holdScans = true;
    }
    ScannerRig rig("MSS");
    rig.start();
    platform::ScopedLogCapture logs;
    // Thirty seconds are 5760000 bytes, exactly fifteen blocks. This is far more than the pool can
    // take while the scan is held.
    const std::vector<int16_t> pcm = testsupport::tone(300.0, 30.0, 0.5);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    const size_t total = pcm.size() * 2;
    constexpr size_t kChunk = 8192;
    size_t at = 0;
    // The call that hands over the final block may already answer the end.
    bool ended = false;
    // Offers the next piece and moves at forward only if it was taken. A refused piece is
    // therefore offered again from the same place, and without that its bytes would be missing
    // from the scan.
    auto feedOne = [&](bool retry) {
        const size_t n = std::min(kChunk, total - at);
        auto input = std::make_shared<VUVurevoruvo::Task>();
        input->setInt("processType", AudioScanner::SCAN);
        input->setPointer("buffer", const_cast<uint8_t*>(bytes + at));
        input->setInt("size", static_cast<int>(n));
        // The value 4 goes with the piece that reaches the end of the data; the other pieces carry
        // 0.
        input->setInt("flags", at + n >= total ? 4 : 0);
        // One millisecond is 192 bytes: 48 frames of 4 bytes. The offset is rounded down to whole
        // milliseconds, so 8192 bytes become 42 ms, or 42000 microseconds.
        input->setLong("presentationTimeUs", static_cast<int64_t>(at / 192) * 1000);
        input->setSharedPtr("mediaItem", rig.item());
        input->setBool("firstPcm", at == 0);
        int answer = rig.scanner().process(input, nullptr);
        if (retry) {
            // Tries up to 5000 times with a pause of one millisecond, so a scan that never catches
            // up ends in a failed assertion and not in an endless loop.
            for (int i = 0; i < 5000 && answer == AudioScanner::kResultRetry; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                answer = rig.scanner().process(input, nullptr);
            }
        }
        if (answer != AudioScanner::kResultRetry) at += n;
        if (answer == AudioScanner::kResultEndOfStream) ended = true;
        return answer;
    };
    // The first block is taken by the held scan, the next five fill the pool.
    while (at < kBlockBytes) ASSERT_EQ(feedOne(false), 0);
    // Waits until the engine holds the first block. Otherwise that block might still take up a
    // place in the pool, and the point where it fills would vary.
    ASSERT_TRUE(engine.script().waitForScans(1));
    int answer = 0;
    while (answer == 0 && at < total) answer = feedOne(false);
    EXPECT_EQ(answer, AudioScanner::kResultRetry);
    EXPECT_TRUE(logs.contains("AudioScanner", "[ZU M/M] dispatchScanInputBuffer producer[1] is not consumed yet"));
    // More than six blocks were fed before the middle buffer filled up.
    EXPECT_GT(at, 6 * kBlockBytes);
    // Must come before the rest is fed, because the held scan is what keeps the pool full.
    engine.script().releaseScans();
    while (at < total) ASSERT_NE(feedOne(true), AudioScanner::kResultRetry);
    // If feeding has already answered the end of the stream there is nothing left to drain.
    if (!ended) {
        ASSERT_TRUE(rig.drain());
    }
    ASSERT_TRUE(rig.waitCompleted());
    const std::vector<testsupport::ScanCall> scans = engine.script().scanCalls();
    ASSERT_EQ(scans.size(), 15u);
    // Times rising by 2000 ms without a gap show that the refused pieces neither dropped a block
    // nor sent one twice.
    for (size_t i = 0; i < scans.size(); ++i) EXPECT_EQ(scans[i].timeOrFlag, static_cast<long>(i) * 2000) << i;
}

// The registry's one scanner serves request after request, each initialised, fed to its end and finalised as
// soon as it completes, while the engine scans slowly: every scan takes all its blocks and completes once.
TEST(AudioScannerScanThreads, ShortScansBackToBackEachComplete) {
    ScopedScriptedHushkit engine;
    {
        std::lock_guard<std::mutex> l(engine.script().lock);
        engine.script().scanDelay = std::chrono::milliseconds(2);
    }
    // Handed to every rig below, so state left over from one scan would show up in the next.
    auto shared = std::make_shared<AudioScanner>();
    constexpr int kScans = 12;
    const std::vector<int16_t> pcm = testsupport::tone(500.0, 8.5, 0.5);
    size_t scansBefore = 0;
    for (int k = 0; k < kScans; ++k) {
        // From under one block to a little over four, ending anywhere in a block.
        const size_t bytes = std::min(pcm.size() * 2, static_cast<size_t>(120000 + k * 134003) & ~size_t{3});
        // Even rounds use 8192 bytes and odd ones sizes such as 4100 or 4108. All are multiples of
        // 4, so frames stay whole, yet none of them divides a block evenly and buffers run across
        // block borders.
        const size_t chunk = k % 2 == 0 ? 8192 : 4096 + 4 * static_cast<size_t>(k);
        ScannerRig rig("MSS", std::string(), nullptr, shared);
        rig.start();
        rig.feedWindow(reinterpret_cast<const uint8_t*>(pcm.data()), bytes, chunk, 0, true);
        ASSERT_TRUE(rig.drain()) << "scan " << k;
        ASSERT_TRUE(rig.waitCompleted()) << "scan " << k;
        // The engine's list keeps growing over all rounds; scansBefore marks where the current one
        // begins.
        const std::vector<testsupport::ScanCall> scans = engine.script().scanCalls();
        size_t samples = 0;
        for (size_t i = scansBefore; i < scans.size(); ++i) samples += scans[i].samples.size();
        // Rounds up to whole blocks. In round 2 the stream is 388004 bytes, so it needs two scans:
        // 192000 samples and then 2002.
        EXPECT_EQ(scans.size() - scansBefore, (bytes + kBlockBytes - 1) / kBlockBytes) << "scan " << k;
        EXPECT_EQ(samples, bytes / 2) << "scan " << k;
        scansBefore = scans.size();
    }
    EXPECT_EQ(engine.script().finishCalls().size(), static_cast<size_t>(kScans));
}

TEST(AudioScannerScanThreads, ResampledMonoTrackIsScannedAsStereoAt48k) {
    ScopedScriptedHushkit engine;
    auto item = std::make_shared<ROVivazevazo::InputMediaItem>();
    item->setID(3);
    item->setContent(std::make_shared<ROVivazevazo::Video>());
    ScannerRig rig("MSS", std::string(), item);
    platform::ScopedLogCapture logs;
    rig.start(44100, 1, 2);
    // The tone is made as 44.1 kHz mono to match the format given to start(). Feeding it as
    // something else would change its pitch and length.
    rig.feedWindow(testsupport::tone(440.0, 3.0, 0.5, 44100, 1), 4096, 0, true, 44100, 1);
    ASSERT_TRUE(rig.drain());
    ASSERT_TRUE(rig.waitCompleted());
    EXPECT_TRUE(logs.contains("AudioScanner", "[ZU M/M] createPipeMeta inSampleRate = 44100, inChannelCount = 1"));
    const std::vector<testsupport::ScanCall> scans = engine.script().scanCalls();
    ASSERT_FALSE(scans.empty());
    std::vector<float> all;
    for (const auto& scan : scans) all.insert(all.end(), scan.samples.begin(), scan.samples.end());
    // Three seconds of 48 kHz stereo, within what a resampler holds back.
    EXPECT_NEAR(static_cast<double>(all.size()), 3.0 * 48000 * 2, 2.0 * 2048);
    // Both channels carry the tone: its frequency from the zero crossings of the left channel, level from the peak.
    int crossings = 0;
    float peak = 0.0f;
    for (size_t i = 2; i < all.size(); i += 2) {
        // A sign change between neighbouring left samples is one crossing, and a sine has two per
        // cycle. Three seconds at 440 Hz give about 2640, and 2640 / 2 / 3 is 440 again.
        if ((all[i - 2] < 0.0f) != (all[i] < 0.0f)) ++crossings;
        peak = std::max(peak, std::fabs(all[i]));
        EXPECT_NEAR(all[i], all[i + 1], 1e-4f) << i;
        // Stops at the first failure, as one bad channel would otherwise report up to 144000
        // mismatches.
        if (::testing::Test::HasFailure()) break;
    }
    const double seconds = static_cast<double>(all.size()) / 2 / 48000;
    EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 5.0);
    EXPECT_NEAR(peak, 0.5f, 0.02f);
}

// Half a second gives about 48000 samples, well under one block. The samples therefore reach the
// engine only because the empty end record makes the scanner pass on its unfinished block.
TEST(AudioScannerScanThreads, ResampledStreamEndingWithoutDataFinishes) {
    ScopedScriptedHushkit engine;
    auto item = std::make_shared<ROVivazevazo::InputMediaItem>();
    item->setID(5);
    item->setContent(std::make_shared<ROVivazevazo::Video>());
    ScannerRig rig("MSS", std::string(), item);
    rig.start(44100, 1, 2);
    EXPECT_EQ(rig.feedWindow(testsupport::tone(440.0, 0.5, 0.5, 44100, 1), 4096, 0, false, 44100, 1), 0);
    rig.process(nullptr, 0, 500000, false, true);
    ASSERT_TRUE(rig.drain());
    ASSERT_TRUE(rig.waitCompleted());
    size_t total = 0;
    for (const auto& scan : engine.script().scanCalls()) total += scan.samples.size();
    EXPECT_NEAR(static_cast<double>(total), 0.5 * 48000 * 2, 2.0 * 2048);
}

// Pairs a recording mode with the slow-motion version the chain must choose: mode 2 leads to
// version one and mode 7 to version two.
struct SlowMotionCase {
    const char* name;
    int32_t recordingMode;
    bool versionTwo;
};

class AudioScannerSlowMotionThreads : public ::testing::TestWithParam<SlowMotionCase> {};

TEST_P(AudioScannerSlowMotionThreads, ChainFollowsTheRecordingMode) {
    const SlowMotionCase& c = GetParam();
    ScopedScriptedHushkit engine;
    auto item = std::make_shared<ROVivazevazo::InputVideoItem>(std::weak_ptr<ROVivazevazo::MultimediaContext>());
    item->setID(4);
    item->setIsSlowMotion(true);
    // The mode is set here and again on the video content below, so both sources describe the same
    // recording.
    item->setZMFData(std::make_shared<ROVivazevazo::ZMFData>(0, 120, 30, c.recordingMode));
    auto video = std::make_shared<ROVivazevazo::Video>();
    video->setIsSlowMotion(true);
    video->setRecordingMode(c.recordingMode);
    item->setContent(video);
    ScannerRig rig("MSS", std::string(), item);
    // Capturing starts before start(), so messages from building the chain are kept whichever call
    // logs them.
    platform::ScopedLogCapture logs;
    rig.start(44100, 2, 2);
    rig.feedWindow(testsupport::tone(440.0, 1.0, 0.5, 44100, 2), 4096, 0, true, 44100, 2);
    ASSERT_TRUE(rig.drain());
    ASSERT_TRUE(rig.waitCompleted());
    EXPECT_EQ(logs.contains("AudioScanner",
                            "[ZU M/M] createAudioPipe set preprocess pipe meta for slowmotion handling version"),
              c.versionTwo);
    // The expected number comes from a second ZMFData built with the same arguments, so the check
    // follows whatever getRecordingMode() answers and not the raw mode.
    EXPECT_TRUE(logs.contains("AudioScanner", "[ZU M/M] isSlowmotionV1 zmf recordingMode = " +
                                                  std::to_string(ROVivazevazo::ZMFData(0, 120, 30, c.recordingMode)
                                                                     .getRecordingMode())));
    EXPECT_FALSE(engine.script().scanCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioScannerSlowMotionThreads,
                         ::testing::Values(SlowMotionCase{"VersionOne", 2, false},
                                           SlowMotionCase{"VersionTwo", 7, true}),
                         [](const ::testing::TestParamInfo<SlowMotionCase>& info) {
                             return std::string(info.param.name);
                         });

// Links an extension to the engine calls it must lead to. The scan and the finish call have to
// belong to the same mode.
struct ModeCase {
    const char* extension;
    const char* scanOp;
    bool timeArgument;  // else the constant 1
    const char* finishOp;
    bool defaulted;     // logs that the extension is not set
};

class AudioScannerModesThreads : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AudioScannerModesThreads, ExtensionChoosesTheEngineScan) {
    const ModeCase& c = GetParam();
    ScopedScriptedHushkit engine;
    ScannerRig rig(c.extension);
    rig.start();
    platform::ScopedLogCapture logs;
    const std::vector<int16_t> pcm = testsupport::tone(440.0, 0.5, 0.5);
    // The window starts at 3000000 microseconds, so a scan that takes a time gets 3000. A start at
    // 0 could not show that the time was passed on.
    rig.feedWindow(pcm, 8192, 3000000, true);
    ASSERT_TRUE(rig.drain());
    ASSERT_TRUE(rig.waitCompleted());
    const std::vector<testsupport::ScanCall> scans = engine.script().scanCalls();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].op, c.scanOp);
    EXPECT_EQ(scans[0].timeOrFlag, c.timeArgument ? 3000 : 1);
    EXPECT_EQ(engine.script().finishCalls(), std::vector<std::string>{c.finishOp});
    // The fallback must be logged twice, once for the scan and once for the finish, and not at all
    // for a known extension.
    EXPECT_EQ(logs.contains("AudioScanner", "[ZU M/M] callScan extension is not set, just scan for MSS"), c.defaulted);
    EXPECT_EQ(logs.contains("AudioScanner", "[ZU M/M] callFinishScan extension is not set, just finishScan for MSS"),
              c.defaulted);
}

// Extensions are matched by exact case: "all" is not "ALL" and falls back to the MSS scan just as
// an empty one does, with the same log lines.
INSTANTIATE_TEST_SUITE_P(Cases, AudioScannerModesThreads,
                         ::testing::Values(ModeCase{"MSS", "scanMss", true, "finishScanMss", false},
                                           ModeCase{"SS", "scanSs", false, "finishScanSs", false},
                                           ModeCase{"ALL", "scanAll", true, "finishScanAll", false},
                                           ModeCase{"", "scanMss", true, "finishScanMss", true},
                                           ModeCase{"all", "scanMss", true, "finishScanMss", true}));

// Once a scan has completed, later blocks are refused by the scan task itself. They cause no
// engine call and no second notification, even though the new window carries its own end mark.
TEST(AudioScannerScanThreads, LateScanTasksEndAtOnce) {
    ScopedScriptedHushkit engine;
    ScannerRig rig("MSS");
    rig.start();
    // An end record without data finishes the scan without scanning anything.
    EXPECT_EQ(rig.process(nullptr, 0, 0, true, true), AudioScanner::kResultEndOfStream);
    ASSERT_TRUE(rig.waitCompleted());
    EXPECT_TRUE(engine.script().scanCalls().empty());
    // The engine's scan is finished even though no block was ever handed to it.
    EXPECT_EQ(engine.script().finishCalls().size(), 1u);
    platform::ScopedLogCapture logs;
    rig.feedWindow(testsupport::tone(440.0, 0.1, 0.5), 8192, 0, true);
    rig.scanner().flush();  // awaited behind the scan task
    EXPECT_TRUE(logs.contains("AudioScanner", "[ZU M/M] onScan scan already finished"));
    EXPECT_TRUE(engine.script().scanCalls().empty());
    EXPECT_EQ(rig.notificationTypes().size(), 1u);
}

TEST(AudioScannerScan, IntervalsAndDurationsFollowTheEngineAndTheFormat) {
    ScopedScriptedHushkit engine;
    auto scanner = std::make_shared<AudioScanner>();
    long fill = 0;
    long interval = 0;
    EXPECT_EQ(scanner->calculateIntervals(9000, fill, interval), 7);
    EXPECT_EQ(fill, 4500);
    EXPECT_EQ(interval, 9000);
    // 384000 bytes at 4 per frame are 96000 frames, which last two seconds at 48000 per second. A
    // zero frame size or rate answers 0 instead of dividing by it.
    EXPECT_EQ(AudioScanner::convertSizeToTimeUs(384000, 4, 48000), 2000000);
    EXPECT_EQ(AudioScanner::convertSizeToTimeUs(384000, 0, 48000), 0);
    EXPECT_EQ(AudioScanner::convertSizeToTimeUs(384000, 4, 0), 0);
    // The index runs from 0 to 4 and then wraps to 0, in step with the five blocks that fill the
    // pool in the test above.
    int32_t index = 4;
    AudioScanner::increaseScannerInputBufferPollIndex(index);
    EXPECT_EQ(index, 0);
    // No audio has been fed to this scanner, so its middle buffer has no duration.
    EXPECT_EQ(scanner->getMiddleBufferDurationMs(), 0);
}

}  // namespace

}  // namespace audio_scanner_scan_test
