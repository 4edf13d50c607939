// The muxer wrapper written from a video and an audio thread while a third reads the export position, and the
// encoder's output callbacks against its reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gui/Surface.h>
#include <media/stagefright/MediaBufferBase.h>
#include <ui/GraphicBuffer.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "EncoderRig.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoder.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoderController.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace encoder_threads_test {
namespace {

// Runs the encoder's classes under the thread layout of an export. In the first test two threads
// write a track each into one muxer wrapper while a third polls the position, and the totals are
// checked once all have joined. In the second the main thread draws frames into the controller's
// input surface while another thread reads encoded buffers until the end of stream is reported.
// Threads share counters through atomics, and the test thread makes the assertions.
TEST(EncoderThreads, TwoTrackWritersAndAPositionReader) {
    const std::string path = testsupport::tempDir() + "/threads.mp4";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    auto muxer = MediaMuxerWrapper::Create();
    ASSERT_EQ(muxer->initialize(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
    AMediaFormat* audio = AMediaFormat_new();
    AMediaFormat_setString(audio, AMEDIAFORMAT_KEY_MIME, "audio/mp4a-latm");
    AMediaFormat_setInt32(audio, AMEDIAFORMAT_KEY_SAMPLE_RATE, 48000);
    AMediaFormat_setInt32(audio, AMEDIAFORMAT_KEY_CHANNEL_COUNT, 2);
    AMediaFormat* video = AMediaFormat_new();
    AMediaFormat_setString(video, AMEDIAFORMAT_KEY_MIME, "video/avc");
    AMediaFormat_setInt32(video, AMEDIAFORMAT_KEY_WIDTH, 64);
    AMediaFormat_setInt32(video, AMEDIAFORMAT_KEY_HEIGHT, 48);
    // Both tracks are added before the muxer starts, since the platform muxer accepts no new track
    // after that.
    ASSERT_GE(muxer->addVideoTrack(video, false), 0);
    ASSERT_GE(muxer->addAudioTrack(audio, false), 0);
    AMediaFormat_delete(audio);
    AMediaFormat_delete(video);
    ASSERT_EQ(muxer->start(), 0);
    constexpr int kSamples = 300;
    std::atomic<bool> done{false};
    // Each track's times only grow, so the position read while both are written never runs backwards.
    std::atomic<int> backwards{0};
    std::atomic<int> reads{0};
    std::atomic<int64_t> lastRead{0};
    // The previous position stays local to this thread, and just its final value is published for
    // the check after the join.
    std::thread reader([&] {
        int64_t last = 0;
        while (!done.load()) {
            const int64_t now = muxer->getLastMediaSampleTimeMs();
            if (now < last) ++backwards;
            last = now;
            ++reads;
            std::this_thread::yield();
        }
        lastRead = last;
    });
    // Video steps by 33333 us and audio by 21333 us, so the two tracks drift apart and the audio
    // track ends earlier. The write results are dropped here; the failure count checked below
    // stands in for them.
    auto writer = [&](bool isVideo) {
        const std::vector<uint8_t> sample(32, isVideo ? 1 : 2);
        for (int i = 0; i < kSamples; ++i) {
            AMediaCodecBufferInfo info{0, 32, static_cast<int64_t>(i) * (isVideo ? 33333 : 21333), 1};
            if (isVideo) {
                muxer->writeVideoSampleData(sample.data(), &info);
            } else {
                muxer->writeAudioSampleData(sample.data(), &info);
            }
        }
    };
    std::thread videoWriter(writer, true);
    std::thread audioWriter(writer, false);
    videoWriter.join();
    audioWriter.join();
    // Set after both writers have joined, so the polling covers the whole of the writing. It must
    // precede the reader's join, or that join would never return.
    done.store(true);
    reader.join();
    EXPECT_EQ(backwards.load(), 0) << "of " << reads.load() << " reads";
    // The slower track decides: 299 is the index of the last sample, and 299 * 21333 us gives 6378
    // ms against 9966 ms for video. The 299 has to follow kSamples if that changes.
    const int64_t end = std::min<int64_t>(299 * 33333, 299 * 21333) / 1000;
    EXPECT_EQ(muxer->getLastMediaSampleTimeMs(), end);
    // The reader's last poll may fall before the final write, so it is bounded by the end and not
    // equal to it.
    EXPECT_LE(lastRead.load(), end);
    EXPECT_EQ(muxer->getWriteFailureCount(), 0);
    EXPECT_EQ(muxer->stop(), 0);
    muxer->finalize();
    close(fd);
}

TEST(EncoderThreads, OutputCallbacksAgainstTheReader) {
    constexpr int kFrames = 60;
    auto context = encoderrig::exportContext(encoderrig::output(CODEC_TYPE_AVC, 64, 48, 200000));
    auto controller = VideoEncoderController::Create({}, context, nullptr);
    ASSERT_EQ(controller->initialize(), 0);
    ASSERT_EQ(controller->start(), 0);
    std::atomic<int> read{0};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        // The limit of 240 reads ends the loop even if no end of stream comes. The test then fails
        // on the `ended` check instead of hanging in the join.
        for (int guard = 0; guard < 4 * kFrames && !ended.load(); ++guard) {
            android::MediaBufferBase* buffer = nullptr;
            int eos = 0;
            if (controller->read(buffer, &eos) == 0) {
                // A successful read may bring no buffer, and the end flag is looked at separately
                // so that it counts with or without one.
                if (buffer) {
                    ++read;
                    // The reader owns the buffer it was given and has to hand it back.
                    buffer->release();
                }
                if (eos) ended = true;
            }
        }
    });
    ANativeWindow* window = reinterpret_cast<android::Surface*>(controller->getSurfaceHandle());
    encoderrig::connectRgba(window);
    encoderrig::drawFrames(
        window, kFrames, [](int i) { return static_cast<int64_t>(i) * 33333333; }, [](int i) { return i & 0xff; });
    // Closed once every frame is in the surface, while the reader takes what comes out.
    controller->signalEndOfInputStream();
    reader.join();
    EXPECT_TRUE(ended.load());
    // The codec configuration arrives as a buffer of its own, which makes 61 reads with a buffer
    // for 60 frames.
    EXPECT_EQ(read.load(), kFrames + 1) << "every frame and the codec configuration";
    controller->release();
    // Release must also end the looper thread, so the test waits until no thread of this name is
    // left.
    EXPECT_TRUE(testsupport::waitForThreadsNamed("ZU_Encode_Looper", 0));
}

}  // namespace
}  // namespace encoder_threads_test
}  // namespace ROVivazevazo
