// The audio renderers' mix and the preview renderer playing two layers' pools into the platform sink, whose
// capture holds what was played.
#include "ROVivazevazo/Media/Renderer/AudioRenderer.h"

#include <gtest/gtest.h>
#include <platform/PropertyStore.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioRendererRig.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"
#include "cutline/ROVivazevazo/Media/EventRecorder.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace audio_renderer_test {
namespace {

using VUVurevoruvo::TaskBuffer;

// Checks the renderers' mix on small sample arrays, then plays whole layers through the preview
// renderer and compares the captured output with the same clipping rule. stereo and samplesOf
// convert between sample vectors and task buffers for the mix cases. The playback tests start the
// renderer on a pool map, wait for its event and reset it. The captured file is read only after
// the renderer has been released.
std::shared_ptr<TaskBuffer> stereo(const std::vector<int16_t>& samples, int64_t timeUs = 0) {
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    auto buffer = std::make_shared<TaskBuffer>(const_cast<int16_t*>(samples.data()), 4096u, bytes, true);
    buffer->setTimeUs(timeUs);
    return buffer;
}

// The buffer's size is in bytes, so 12 bytes give six samples, copied out from its offset onwards.
std::vector<int16_t> samplesOf(const TaskBuffer& buffer) {
    const auto* p = reinterpret_cast<const int16_t*>(buffer.data() + buffer.offset());
    return {p, p + buffer.size() / 2};
}

// Samples are interleaved, left before right, and the three vectors of a case have the same
// length.
struct MixCase {
    std::vector<int16_t> a, b, expected;
};
class AudioRendererMix : public ::testing::TestWithParam<MixCase> {};

TEST_P(AudioRendererMix, SaturatingAddPerChannelPass) {
    const MixCase& c = GetParam();
    auto target = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
    // The first layer goes in with true and the second with false, which adds to what the target
    // already holds.
    AudioRenderer::mix(*stereo(c.a), *target, true);
    AudioRenderer::mix(*stereo(c.b), *target, false);
    EXPECT_EQ(samplesOf(*target), c.expected);
}

// In the first case every sum is 60000. The left samples become 32767, 32766, 32767, and the right
// ones carry the run on with 32766, 32767, 32766. In the last case the unclipped 30000 between two
// clipped left samples makes the second clip start at 32767 again.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioRendererMix,
    ::testing::Values(
        // A clipped run alternates between the limit and one inside it, left samples first, then right.
        MixCase{{30000, 30000, 30000, 30000, 30000, 30000}, {30000, 30000, 30000, 30000, 30000, 30000},
                {32767, 32766, 32766, 32767, 32767, 32766}},
        MixCase{{-30000, -30000, -30000, -30000}, {-30000, -30000, -30000, -30000}, {-32768, -32768, -32767, -32767}},
        // Sums at the limits and inside are kept; an unclipped sample restarts the run.
        MixCase{{32000, -32000, 100, -100}, {767, -768, 200, 50}, {32767, -32768, 300, -50}},
        MixCase{{30000, 0, 30000, 0, 30000, 0}, {30000, 0, 0, 0, 30000, 0}, {32767, 0, 30000, 0, 32767, 0}}));

// Constant stereo PCM in full buffers.
std::vector<int16_t> constant(int16_t value, int buffers) {
    // One buffer holds 2048 samples, or 1024 stereo frames.
    return std::vector<int16_t>(static_cast<size_t>(buffers) * audiorig::kBufferBytes / 2, value);
}

using RendererEvents = EventRecorder<AudioRendererEvent>;

TEST(AudioPreviewRenderer, TwoSaturatedLayersPlayedThenOneEnd) {
    // Gives each repetition within the process its own directory, since the test expects exactly
    // one captured file.
    static int run = 0;
    const std::string dir = testsupport::tempDir() + "/renderer-capture" + std::to_string(++run);
    std::filesystem::create_directories(dir);
    RendererEvents events;
    auto clock = std::make_shared<MediaClock>();
    {
        platform::ScopedProperty capture("cutline.audio.capture_dir", dir);
        auto map = audiorig::poolMap({1, 2});
        auto renderer = AudioRenderer::Create(AudioRenderer::kPreview, {}, map, clock, nullptr);
        ASSERT_EQ(renderer->init(), 0);
        renderer->start();
        constexpr int kBuffers = 12;
        // produce waits whenever its pool has no free buffer, so the two layers are fed side by
        // side instead of one being finished before the other starts.
        std::thread second([&] { audiorig::produce(*map->mPools[2], constant(30000, kBuffers)); });
        audiorig::produce(*map->mPools[1], constant(30000, kBuffers));
        // Joined before the next fatal assertion, whose early return would otherwise destroy a
        // running thread.
        second.join();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !events.get().empty(); }));
        EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{AudioRenderer::kTypeEndOfStream, 0}}));
        EXPECT_TRUE(clock->isAudioRendererEos());
        int64_t mediaUs = -1;
        EXPECT_EQ(clock->getMediaTime(VUVurevoruvo::Looper::GetNowUs(), &mediaUs, true), 0) << "anchored";
        EXPECT_EQ(renderer->reset(), 0);
    }
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    FILE* f = std::fopen(files[0].c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 44, SEEK_SET);
    // Sized for one layer's length, 12 buffers of 2048 samples, because the two layers are mixed
    // and not played in turn. The check below tolerates 1024 missing samples, which is 512 frames
    // or about 10.7 ms.
    std::vector<int16_t> played(12 * 2048);
    const size_t n = std::fread(played.data(), 2, played.size(), f);
    std::fclose(f);
    // The end is reported on the output's played-out estimate, and the reset right after it may cut the
    // sink's last milliseconds.
    ASSERT_GE(n, played.size() - 1024);
    for (size_t frame = 0; frame < n / 2; ++frame) {
        // Both layers add up to 60000, so every sample clips. A buffer's 1024 left samples are an
        // even count, so the right channel starts at 32767 again and both channels match: frame 0
        // gives 32767, frame 1 gives 32766.
        const int16_t expected = (frame % 1024) % 2 == 0 ? 32767 : 32766;
        ASSERT_EQ(played[2 * frame], expected) << frame;
        ASSERT_EQ(played[2 * frame + 1], expected) << frame;
    }
}

// With an empty pool map nothing is ever queued, yet the renderer must report the same single end
// event instead of waiting for data.
TEST(AudioPreviewRenderer, NoLayerEndsAtTheFirstDrain) {
    RendererEvents events;
    auto map = std::make_shared<AudioPoolMap>();
    auto renderer = AudioRenderer::Create(AudioRenderer::kPreview, {}, map, std::make_shared<MediaClock>(), nullptr);
    ASSERT_EQ(renderer->init(), 0);
    renderer->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !events.get().empty(); }));
    EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{AudioRenderer::kTypeEndOfStream, 0}}));
    EXPECT_EQ(renderer->reset(), 0);
}

}  // namespace
}  // namespace audio_renderer_test
}  // namespace ROVivazevazo
