/*
 * Feeds synthetic stereo tones to a Hushkit engine and checks the content classes, time spans and
 * speaker embeddings it reports. A tone built by sine() goes through scanMss, scanSs or scanAll,
 * and the getters then read the results from the engine, which holds them between calls. A finish
 * call closes a scan but keeps its results readable; the next scan call then starts from empty
 * results.
 */
#include <gtest/gtest.h>
#include <hushkit/Hushkit.h>

#include <cmath>
#include <memory>
#include <vector>

namespace hushkit_test {

namespace {

constexpr int kRate = 48000;

// The engine comes from a factory, so the smart pointer has to hand it back to that factory
// instead of deleting it.
struct EngineDeleter {
    void operator()(Hushkit* engine) const { HushkitFactory::destroy(engine); }
};
using Engine = std::unique_ptr<Hushkit, EngineDeleter>;

Engine makeEngine() { return Engine(HushkitFactory::create("system/etc", kRate, 2)); }

// Interleaved stereo float sine.
std::vector<float> sine(double hz, double seconds, float level) {
    // Half a second gives 24000 frames and so 48000 floats. The scans are passed this float count
    // (block.size()), not the frame count.
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const float v = level * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return out;
}

struct ClassCase {
    double hz;
    float level;
    bool speakers;  // the speaker scan instead of the sound scan
    // Expected result; when it is empty, getClasses must return -1 instead of 0.
    std::vector<EraserContent> classes;
};

class HushkitStandInClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(HushkitStandInClasses, ActiveWindowsAreClassedByFrequency) {
    const ClassCase& c = GetParam();
    Engine engine = makeEngine();
    ASSERT_NE(engine, nullptr);
    std::vector<float> block = sine(c.hz, 0.5, c.level);
    if (c.speakers) {
        engine->scanSs(block.data(), static_cast<int>(block.size()), 1);
        engine->finishScanSs();
    } else {
        // The last argument places the block on the time line in milliseconds: 1000 with a
        // half-second block gives the span 1.0 to 1.5 checked below. The 1 passed to scanSs shifts
        // nothing, as that span starts at 0.
        engine->scanMss(block.data(), static_cast<int>(block.size()), 1000);
        engine->finishScanMss();
    }
    std::vector<EraserContent> classes;
    EXPECT_EQ(engine->getClasses(classes), c.classes.empty() ? -1 : 0);
    EXPECT_EQ(classes, c.classes);
    for (EraserContent content : classes) {
        std::vector<TimeLine> spans;
        engine->getTimeLine(content, spans);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_FLOAT_EQ(spans[0].start, c.speakers ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(spans[0].end, c.speakers ? 0.5f : 1.5f);
    }
}

// An amplitude of 0.005 is about -46 dBFS, so that tone is dropped although 200 Hz at 0.5 yields
// class 0.
INSTANTIATE_TEST_SUITE_P(Cases, HushkitStandInClasses,
                         ::testing::Values(ClassCase{200.0, 0.5f, false, {0}}, ClassCase{2000.0, 0.5f, false, {1}},
                                           ClassCase{6000.0, 0.5f, false, {5}},
                                           ClassCase{200.0, 0.005f, false, {}},  // below -40 dBFS
                                           ClassCase{200.0, 0.5f, true, {6}}, ClassCase{440.0, 0.5f, true, {7}},
                                           ClassCase{2000.0, 0.5f, true, {}}));

TEST(HushkitStandIn, SpansJoinAcrossBlocksAndAFinishedScanStartsAfresh) {
    Engine engine = makeEngine();
    std::vector<float> block = sine(250.0, 1.0, 0.5);
    // The blocks cover 0 to 1 s, 1 to 2 s and 5 to 6 s. The first two touch and merge into one
    // span; the gap before the third opens a second.
    engine->scanAll(block.data(), static_cast<int>(block.size()), 0);
    engine->scanAll(block.data(), static_cast<int>(block.size()), 1000);
    engine->scanAll(block.data(), static_cast<int>(block.size()), 5000);
    engine->finishScanAll();
    std::vector<TimeLine> spans;
    engine->getTimeLine(0, spans);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_FLOAT_EQ(spans[0].end, 2.0f);
    EXPECT_FLOAT_EQ(spans[1].start, 5.0f);
    std::vector<EmbeddingVector> embeddings;
    engine->getSpeakerEmbeddings(embeddings);
    ASSERT_EQ(embeddings.size(), 1u);
    EXPECT_EQ(embeddings[0].count, 256);
    // Deterministic: the same input gives the same embedding.
    std::vector<float> silence(block.size(), 0.0f);
    // First scan after the finish: the silence must not inherit the tone's class.
    engine->scanAll(silence.data(), static_cast<int>(silence.size()), 0);
    std::vector<EraserContent> classes;
    EXPECT_EQ(engine->getClasses(classes), -1);
    engine->scanAll(block.data(), static_cast<int>(block.size()), 0);
    std::vector<EmbeddingVector> again;
    engine->getSpeakerEmbeddings(again);
    ASSERT_EQ(again.size(), 1u);
    for (int k = 0; k < 256; ++k) ASSERT_NEAR(again[0].values[k], embeddings[0].values[k], 1e-6f) << k;
    engine->reset();
    EXPECT_EQ(engine->getClasses(classes), -1);
}

}  // namespace

}  // namespace hushkit_test
