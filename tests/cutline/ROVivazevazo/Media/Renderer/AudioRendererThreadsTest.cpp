// Both audio renderer kinds draining three pools while their producers fill them on threads of their own and the
// player's thread pauses, starts and seeks; the end arrives once and no renderer thread stays.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Media/Renderer/AudioRenderer.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace audio_renderer_threads_test {
namespace {

// Queues the buffers, then the end of stream once `release` is set (a seek after the end would play it again).
void produce(AudioBufferPool& pool, int buffers, const std::atomic<bool>& release) {
    // 2048 samples of two bytes each make the 4096 bytes copied below. As 48 kHz stereo that is
    // 1024 frames, or 21333 us, which is the step between timestamps.
    std::vector<int16_t> pcm(2048, 1000);
    for (int i = 0; i < buffers; ++i) {
        AudioBufferPool::Buffer buffer;
        // The pool is polled until the renderer gives a buffer back. A timeout ends only this
        // function, because the ASSERT macros just return, so that pool then gets no end of
        // stream.
        ASSERT_TRUE(testsupport::waitUntil([&] { return pool.dequeueBuffer(&buffer) == 0; }));
        buffer->reset();
        std::memcpy(buffer->data(), pcm.data(), 4096);
        buffer->getSegmentInfo(0)->size = 4096;
        buffer->setRange(0, 4096);
        buffer->setTimeUs(static_cast<int64_t>(i) * 21333);
        pool.queueBuffer(buffer);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return release.load(); }));
    AudioBufferPool::Buffer eos;
    ASSERT_TRUE(testsupport::waitUntil([&] { return pool.dequeueBuffer(&eos) == 0; }));
    eos->reset();
    eos->setEOS(true, 0);
    pool.queueBuffer(eos);
}

void run(AudioRenderer::AudioRendererType type, int buffers) {
    // The listener increments the count while the test thread polls it, hence the atomic.
    std::atomic<int> ends{0};
    size_t handle = EventBus::listen<AudioRendererEvent>([&](const AudioRendererEvent& e) {
        int32_t t = 0;
        e.task->findInt("type", &t);
        if (t == AudioRenderer::kTypeEndOfStream) ends.fetch_add(1);
    });
    auto map = std::make_shared<AudioPoolMap>();
    for (int layer = 1; layer <= 3; ++layer) {
        auto pool = std::make_shared<AudioBufferPool>();
        pool->init();
        map->mPools[layer] = pool;
    }
    auto muxer = MediaMuxerWrapper::Create();
    const std::string path = testsupport::tempDir() + "/threads-" + std::to_string(type) + ".mp4";
    FILE* file = std::fopen(path.c_str(), "w+");
    ASSERT_NE(file, nullptr);
    // Only the export case prepares the muxer, and the track has to be added before start(). The
    // preview case passes it on uninitialised.
    if (type == AudioRenderer::kExport) {
        ASSERT_EQ(muxer->initialize(fileno(file), AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
        AMediaFormat* format = AMediaFormat_new();
        AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "audio/mp4a-latm");
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_SAMPLE_RATE, 48000);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_CHANNEL_COUNT, 2);
        ASSERT_GE(muxer->addAudioTrack(format, false), 0);
        AMediaFormat_delete(format);
        ASSERT_EQ(muxer->start(), 0);
    }
    auto renderer = AudioRenderer::Create(type, {}, map, std::make_shared<MediaClock>(), muxer);
    ASSERT_EQ(renderer->init(), 0);
    renderer->start();
    // Keeps every producer from queuing its end of stream until the command loop below has
    // finished.
    std::atomic<bool> commandsDone{false};
    std::vector<std::thread> producers;
    // Each thread holds its own shared pointer to its pool, since the loop variable is gone by the
    // next round. The locals taken by reference outlive the threads because they are joined below.
    for (auto& entry : map->mPools)
        producers.emplace_back([&, pool = entry.second] { produce(*pool, buffers, commandsDone); });
    // Twenty rounds with a seek in rounds 0, 4, 8, 12 and 16, five in all, each between a pause
    // and a start while the producers keep queuing.
    for (int i = 0; i < 20; ++i) {
        renderer->pause();
        if (i % 4 == 0) renderer->seek();
        renderer->start();
        std::this_thread::yield();
    }
    // Set after the last seek, so none can follow an end of stream and make it play a second time.
    commandsDone.store(true);
    for (auto& t : producers) t.join();
    // Waits for at least one end here. The exact count is checked only after the renderer has been
    // released, so a late duplicate would still be caught.
    EXPECT_TRUE(testsupport::waitUntil([&] { return ends.load() >= 1; }));
    EXPECT_EQ(renderer->reset(), 0);
    // Drops this function's reference to the renderer, unlike the line above, which calls the
    // renderer's own reset().
    renderer.reset();
    EXPECT_EQ(ends.load(), 1);
    // The listener refers to the local count, so it must be removed before this function returns.
    EventBus::remove<AudioRendererEvent>(&handle);
    // The muxer writes through the descriptor of `file`, so it is stopped and released before the
    // file is closed.
    if (type == AudioRenderer::kExport) muxer->stop();
    muxer.reset();
    std::fclose(file);
    EXPECT_TRUE(testsupport::waitForThreadsNamed("ZUAudioRenderer", 0));
}

TEST(AudioRendererThreads, PreviewDrainsAgainstProducers) {
    // 12 buffers per pool are about 256 ms of audio.
    run(AudioRenderer::kPreview, 12);
}

TEST(AudioRendererThreads, ExportDrainsAgainstProducers) {
    // 40 buffers per pool are about 853 ms of audio.
    run(AudioRenderer::kExport, 40);
}

}  // namespace
}  // namespace audio_renderer_threads_test
}  // namespace ROVivazevazo
