#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DecoderRig.h"

namespace ROVivazevazo {
namespace audio_decoder_threads_test {
namespace {

// A consumer thread pulls and releases chunks while the caller seeks and finally stops the decoder, whose stop
// ends the track's looper from a handler running on it.
TEST(AudioDecoderThreads, ConsumerReleasesWhileTheTrackSeeksAndStops) {
    testing::AudioRig rig;
    ASSERT_TRUE(rig.open("tone1k_10s.wav", 0, 6000));
    std::atomic<bool> done{false};
    std::atomic<int> pulled{0};
    std::thread consumer([&] {
        while (!done.load()) {
            if (auto chunk = rig.decoder->getOutputBuffer()) {
                std::static_pointer_cast<AudioOutputChunk>(chunk)->mMeta->post();
                pulled.fetch_add(1);
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (int64_t seekUs : {1000000, 4000000, 2500000, 500000}) {
        const int before = pulled.load();
        ASSERT_EQ(android::OK, rig.decoder->seek(seekUs, kSeekExact));
        EXPECT_TRUE(testsupport::waitUntil([&] { return pulled.load() > before + 10; }));
    }
    EXPECT_EQ(android::OK, rig.decoder->stop());
    EXPECT_EQ(MediaDecoder::kStateStopped, rig.decoder->getDecoderState());
    done.store(true);
    consumer.join();
    EXPECT_EQ(0, rig.track->errors.load());
    // The track's looper has ended with its decoder: a second stop cannot reach it.
    EXPECT_NE(android::OK, rig.decoder->stop());
}

}  // namespace
}  // namespace audio_decoder_threads_test
}  // namespace ROVivazevazo
