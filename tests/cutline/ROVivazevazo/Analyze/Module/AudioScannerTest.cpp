/*
 * Drives an audio scanner through its task interface and checks what comes back. Blocks of 16-bit
 * PCM go in through fetchInput, a SEPARATE request to process starts the work, and fetchOutput is
 * polled until it has filled a map of buffers supplied by the caller. The helpers wrap these
 * steps, so a test mostly reads as separate followed by awaitOutput. Further cases cover flushing,
 * the answers to wrong or empty requests, the import of speaker embeddings and an engine that
 * cannot be created.
 */
#include "ROVivazevazo/Analyze/Module/AudioScanner.h"

#include <gtest/gtest.h>
#include <hushkit/HushkitProperties.h>
#include <platform/LogCapture.h>
#include <platform/PropertyStore.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace audio_scanner_test {

namespace {

using ROVivazevazo::AudioScanner;
using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

// An index is all that initialize needs to succeed, so a failure with this request has another
// cause, as in WithoutEngineInitializeFails.
std::shared_ptr<Task> indexed() {
    auto params = std::make_shared<Task>();
    params->setInt("index", 1000);
    return params;
}

std::shared_ptr<AudioScanner> initializedScanner() {
    auto scanner = std::make_shared<AudioScanner>();
    auto params = std::make_shared<Task>();
    params->setInt("index", 1000);
    // EXPECT rather than ASSERT, because the fatal macros need a function returning void. After a
    // failed initialize the test still goes on with this scanner.
    EXPECT_EQ(scanner->initialize(params, std::make_shared<Task>()), 0);
    return scanner;
}

std::shared_ptr<TaskBuffer> block(const std::vector<int16_t>& samples, int64_t timeUs, bool eos = false) {
    // Sizes are in bytes, two per sample: 2048 samples give 4096.
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    auto buffer = std::make_shared<TaskBuffer>(const_cast<int16_t*>(samples.data()), bytes, bytes, true);
    buffer->setMediaItem(std::make_shared<ROVivazevazo::InputMediaItem>(), 0);
    buffer->setTimeUs(timeUs);
    buffer->setEOS(eos, 0);
    return buffer;
}

// The scanner fills buffers that it is handed, so the map gets an entry for each output key before
// the fetch.
std::shared_ptr<AudioScanner::PcmBufferMap> outputMap() {
    auto map = std::make_shared<AudioScanner::PcmBufferMap>();
    for (const std::string& key : AudioScanner::OUTPUT_KEYS) {
        (*map)[key] = std::make_shared<TaskBuffer>(AudioScanner::kBufferSize, VUVurevoruvo::MULTI_SEGMENT);
    }
    return map;
}

// Polls the output for at most 30 s: generous, for a sanitizer build on a busy machine.
uint32_t awaitOutput(AudioScanner& scanner, const std::shared_ptr<AudioScanner::PcmBufferMap>& map) {
    auto task = std::make_shared<Task>();
    task->setSharedPtr("outputPcmMap", map);
    // A steady clock keeps the limit right even if the wall clock is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Zero means that nothing is ready yet; the same task, and with it the same map, is then
        // offered again.
        if (const uint32_t n = scanner.fetchOutput(task)) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A timeout yields zero, a count no caller expects, so it fails their ASSERT_EQ.
    return 0;
}

// Queues the block before asking for the separation, since a request without input changes
// nothing. The result may not be ready on return, hence awaitOutput. Returns the sample count
// reported by fetchInput.
uint32_t separate(AudioScanner& scanner, const std::shared_ptr<TaskBuffer>& in) {
    auto task = std::make_shared<Task>();
    task->setBuffer("inputTaskBuffer", in);
    const uint32_t n = scanner.fetchInput(task);
    auto type = std::make_shared<Task>();
    type->setInt("processType", AudioScanner::SEPARATE);
    EXPECT_EQ(scanner.process(type, nullptr), 0);
    return n;
}

TEST(AudioScannerThreads, SeparatedVoiceComesBackWithTheInputTimeAndSegments) {
    auto scanner = initializedScanner();
    std::vector<int16_t> samples(2048);
    // A ramp from -30000 in steps of 31. The last values pass 32767 and wrap in the cast, still
    // without repeating one, so a shifted or lost sample shows up in the memcmp.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 31 - 30000);
    EXPECT_EQ(separate(*scanner, block(samples, 2000000, true)), 2048u);
    auto map = outputMap();
    ASSERT_EQ(awaitOutput(*scanner, map), 2048u);
    const auto& voice = map->at("Voice");
    ASSERT_EQ(voice->size(), 4096u);
    EXPECT_EQ(std::memcmp(voice->data(), samples.data(), 4096), 0);
    EXPECT_EQ(voice->timeUs(), 2000000);
    EXPECT_EQ(voice->getByteDepth(0), 2);
    EXPECT_TRUE(voice->isEOS(0));
    const auto& music = map->at("Music");
    ASSERT_EQ(music->size(), 4096u);
    // All of the input came back as voice, so the music is silence of the same length.
    EXPECT_EQ(std::vector<int16_t>(reinterpret_cast<int16_t*>(music->data()),
                                   reinterpret_cast<int16_t*>(music->data()) + 2048),
              std::vector<int16_t>(2048, 0));
    EXPECT_TRUE(scanner->isAvailable());
}

// An engine that holds back 480 stereo frames: the first block comes back short at its own time, the later ones
// 10 ms earlier than their input, and the end of stream drains the rest, so the voice is the input, continuous.
TEST(AudioScannerThreads, EngineLatencyIsTakenOutOfTheLaterBlocksTimes) {
    platform::ScopedProperty latency(platform::kHushkitLatencyProperty, "960");
    auto scanner = initializedScanner();
    std::vector<int16_t> samples(2 * 9600);
    // The subtraction wraps in size_t and the cast restores the negative value. As 7 and 30000
    // share no factor, no value repeats within the 19200 samples.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7 % 30000 - 15000);
    const std::vector<int16_t> first(samples.begin(), samples.begin() + 9600);
    const std::vector<int16_t> second(samples.begin() + 9600, samples.end());
    std::vector<int16_t> voice;
    struct Expect {
        int64_t timeUs;
        uint32_t samples;
    };
    // The first block gives 9600 - 960 = 8640 samples, the second 9600 + 960 = 10560, together the
    // 19200 that went in. The second starts at 100000 - 10000 = 90000 us.
    const Expect expected[] = {{0, 9600 - 960}, {100000 - 10000, 9600 + 960}};
    for (int k = 0; k < 2; ++k) {
        separate(*scanner, block(k == 0 ? first : second, k * 100000, k == 1));
        auto map = outputMap();
        ASSERT_EQ(awaitOutput(*scanner, map), expected[k].samples) << k;
        const auto& v = map->at("Voice");
        EXPECT_EQ(v->timeUs(), expected[k].timeUs) << k;
        const int16_t* p = reinterpret_cast<const int16_t*>(v->data());
        voice.insert(voice.end(), p, p + v->size() / 2);
    }
    EXPECT_EQ(voice, samples);
}

TEST(AudioScannerThreads, SeparationFlushEmptiesBothQueues) {
    auto scanner = initializedScanner();
    std::vector<int16_t> samples(512, 7);
    auto task = std::make_shared<Task>();
    task->setBuffer("inputTaskBuffer", block(samples, 0));
    scanner->fetchInput(task);
    // Input that was fetched but not yet processed makes the scanner unavailable.
    EXPECT_FALSE(scanner->isAvailable());
    EXPECT_TRUE(scanner->isBufferExist());
    separate(*scanner, block(samples, 10000));
    scanner->flushSeparation();
    EXPECT_TRUE(scanner->isAvailable());
    EXPECT_FALSE(scanner->isBufferExist());
    auto out = std::make_shared<Task>();
    out->setSharedPtr("outputPcmMap", outputMap());
    EXPECT_EQ(scanner->fetchOutput(out), 0u);
}

TEST(AudioScanner, RequestsAndTheirAnswers) {
    auto scanner = initializedScanner();
    platform::ScopedLogCapture logs;
    // The state is what gets refused: the scanner is already initialized, whatever the request
    // holds.
    EXPECT_EQ(scanner->initialize(std::make_shared<Task>(), nullptr), -1001);
    EXPECT_TRUE(logs.contains("AudioScanner", "[ZU M/M] onTaskReceived wrong state. Already initialized. Current "
                                              "state = 1"));
    auto wrong = std::make_shared<Task>();
    wrong->setInt("processType", 7);
    // An unknown type is logged but still answered with 0, so the return value does not reveal it.
    EXPECT_EQ(scanner->process(wrong, nullptr), 0);
    EXPECT_TRUE(logs.contains("AudioScanner", "[ZU M/M] process wrong process type 7"));
    // An empty separation request changes nothing.
    auto sep = std::make_shared<Task>();
    sep->setInt("processType", AudioScanner::SEPARATE);
    scanner->process(sep, nullptr);
    scanner->flush();
    EXPECT_TRUE(logs.contains("AudioScanner", "[ZU M/M] onSeparate Solution doesn't have any converted input "
                                              "buffer!!!!!"));
    // Finalizing leaves the initialized state; without it the next call would get -1001 again.
    EXPECT_EQ(scanner->finalize(), 0);
    EXPECT_EQ(scanner->initialize(indexed(), nullptr), 0);
}

TEST(AudioScanner, SpeakerEmbeddingsAreImportedOncePerChange) {
    auto scanner = initializedScanner();
    auto import = std::make_shared<Task>();
    import->setInt("processType", AudioScanner::IMPORT_EMBEDDINGS);
    // No speaker map has been attached yet.
    EXPECT_EQ(scanner->process(import, nullptr), INT_MIN);
    auto speakers = ROVivazevazo::newSpeakerIDInfoMap();
    const float values[3] = {0.5f, 0.25f, 1.0f};
    (*speakers)["Speaker_0"] = std::make_shared<ROVivazevazo::SpeakerIDInfo>(values, 3, "Speaker_0");
    import->setSharedPtr("speakerMap", speakers);
    EXPECT_EQ(scanner->process(import, nullptr), 0);
    // The map is the same as in the call before, so it is turned down instead of being imported
    // twice.
    EXPECT_EQ(scanner->process(import, nullptr), -17);
}

TEST(AudioScanner, WithoutEngineInitializeFails) {
    platform::ScopedProperty none(platform::kHushkitUnavailableProperty, "1");
    auto scanner = std::make_shared<AudioScanner>();
    platform::ScopedLogCapture logs;
    EXPECT_EQ(scanner->initialize(indexed(), nullptr), -19);
    EXPECT_TRUE(logs.contains("AudioScanner", "[ZU M/M] onInitialize fail to create solution"));
}

}  // namespace

}  // namespace audio_scanner_test
