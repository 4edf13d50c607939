// The pass-through renderer on its own thread while the player's thread seeks, starts and pauses it: a render that
// comes while it is paused writes nothing, the next start writes every queued sample, and each seek waits for a
// sample of its own.
#include <fcntl.h>
#include <platform/LogCapture.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "cutline/ROVivazevazo/Media/Renderer/RendererRig.h"
#include "ROVivazevazo/Media/Dispatch/RewriteBufferInfo.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Media/Renderer/VideoRewriteRenderer.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace video_rewrite_renderer_threads_test {
namespace {

using namespace renderrig;

std::shared_ptr<RewriteBufferInfo> sample(int64_t timeUs) {
    auto record = std::make_shared<RewriteBufferInfo>();
    auto bytes = std::shared_ptr<uint8_t[]>(new uint8_t[8]{0, 0, 0, 1, 0x26, 0x01, 0xaf, 0x00});
    record->streamData = bytes;
    record->streamSize = 8;
    record->codecType = CODEC_TYPE_HEVC;
    record->bufferTimeUS = timeUs;
    record->seekTimeMs = timeUs / 1000;
    record->seekCompleted = true;
    return record;
}

// A seek's wait bound well past what a loaded machine takes, for the test's life.
struct LongSeekBound {
    LongSeekBound() { VideoRenderer::setSeekTimeoutMsForTest(30000); }
    ~LongSeekBound() { VideoRenderer::setSeekTimeoutMsForTest(0); }
};

// The render retried on an empty pool comes after the pause: it is dropped, and the start after it writes the
// samples queued meanwhile, up to the end of stream.
TEST(VideoRewriteRendererThreads, RenderDroppedWhilePausedIsTakenUpByTheNextStart) {
    LongSeekBound seekBound;
    Timeline timeline{1};
    timeline.context->getExportInfo()->setRewriteMode(true);
    const std::string path = testsupport::tempDir() + "/rewrite-threads.mp4";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    auto muxer = MediaMuxerWrapper::Create();
    ASSERT_EQ(muxer->initialize(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
    AMediaFormat* format = AMediaFormat_new();
    AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "video/hevc");
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_WIDTH, 64);
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_HEIGHT, 48);
    ASSERT_EQ(muxer->addVideoTrack(format, true), 0);
    AMediaFormat_delete(format);
    ASSERT_EQ(muxer->start(), 0);

    auto renderer = std::make_shared<VideoRewriteRenderer>(timeline.context, timeline.pools, timeline.graphics, muxer);
    ASSERT_EQ(renderer->init(), 0);
    timeline.pool->enqueue(sample(100000));
    ASSERT_EQ(renderer->seek(100), 0);
    platform::ScopedLogCapture log;
    renderer->start();
    // The first sample is written; the renderer then retries on the empty pool until the pause.
    ASSERT_TRUE(testsupport::waitUntil([&] { return muxer->getLastVideoSampleTimeUs() == 100000; }));
    renderer->pause();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.containsSubstring("VideoRewriteRenderer", "State is pausedState. Exit onRender."); }));
    for (int64_t timeUs : {133333, 166666, 200000})
        timeline.pool->enqueue(sample(timeUs));
    timeline.pool->enqueue(eosFrame());
    EXPECT_EQ(timeline.pool->size(), 4);

    ReportListener reports;
    renderer->start();
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_EQ(reports.reports()[0].type, VideoRenderer::kTypeEndOfStream);
    EXPECT_EQ(muxer->getLastVideoSampleTimeUs(), 200000);
    EXPECT_EQ(muxer->getWriteFailureCount(), 0);
    // The end of stream is reported before it leaves the pool; the stop is handled after that render.
    renderer->stop();
    EXPECT_EQ(timeline.pool->size(), 0);
    renderer.reset();
    muxer.reset();
    close(fd);
}

// A second seek on the same renderer waits for a sample of its own: the first seek's completion does not
// answer it while the pool is empty.
TEST(VideoRewriteRendererThreads, SecondSeekWaitsForItsOwnSample) {
    LongSeekBound seekBound;
    Timeline timeline{1};
    timeline.context->getExportInfo()->setRewriteMode(true);
    auto renderer = std::make_shared<VideoRewriteRenderer>(timeline.context, timeline.pools, timeline.graphics,
                                                           std::shared_ptr<MediaMuxerWrapper>());
    ASSERT_EQ(renderer->init(), 0);
    timeline.pool->enqueue(sample(100000));
    ASSERT_EQ(renderer->seek(100), 0);
    timeline.pool->pop();

    platform::ScopedLogCapture log;
    auto seek = std::async(std::launch::async, [&] { return renderer->seek(500); });
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.containsSubstring("VideoRewriteRenderer", "no rgbBufferInfo in VideoBufferPool."); }));
    EXPECT_EQ(seek.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the seek reported completion with no sample queued";
    timeline.pool->enqueue(sample(500000));
    EXPECT_EQ(seek.get(), 0);
    EXPECT_EQ(timeline.pool->size(), 1) << "the sample stays queued as the first one to write";
    renderer->stop();
}

}  // namespace
}  // namespace video_rewrite_renderer_threads_test
}  // namespace ROVivazevazo
