// A 44.1 kHz stereo AAC file decoded by the platform codec, through the scanner's chain (channel, split, resampler,
// assembly) into 4096-byte outputs: 48 kHz stereo as long as the file, the tone at its frequency.
#include <gtest/gtest.h>
#include <media/NdkMediaCodec.h>
#include <media/NdkMediaExtractor.h>

#include <chrono>
#include <cstring>

#include "AudioPipeRig.h"
#include "support/TestSupport.h"

namespace audio_pipe_decoded_test {

using namespace audiopipetest;

namespace {

// Only the wait for an input buffer uses this; output is polled without waiting.
constexpr int64_t kDequeueTimeoutUs = 10000;
// Bounds the whole decode, so a codec that never signals its end fails the outputDone check and
// does not hang the test.
constexpr auto kDecodeTimeout = std::chrono::seconds(60);

// chunks and timesUs run in parallel: entry k of one is the time of entry k of the other. rate and
// channels stay 0 unless the codec reports its output format.
struct Decoded {
    std::vector<std::vector<int16_t>> chunks;
    std::vector<int64_t> timesUs;
    int32_t rate = 0, channels = 0;
};

// Decodes track 0 of the file into 16-bit PCM, feeding and draining the codec in one loop until
// the output carries the end-of-stream flag. Checks are EXPECTs because a function that returns a
// value cannot use ASSERT, so the caller has to verify the result.
Decoded decode(const std::string& path) {
    Decoded d;
    AMediaExtractor* ex = AMediaExtractor_new();
    EXPECT_EQ(AMediaExtractor_setDataSource(ex, path.c_str()), AMEDIA_OK);
    AMediaFormat* format = AMediaExtractor_getTrackFormat(ex, 0);
    AMediaExtractor_selectTrack(ex, 0);
    const char* mime = nullptr;
    EXPECT_TRUE(AMediaFormat_getString(format, AMEDIAFORMAT_KEY_MIME, &mime));
    AMediaCodec* codec = AMediaCodec_createDecoderByType(mime);
    EXPECT_EQ(AMediaCodec_configure(codec, format, nullptr, nullptr, 0), AMEDIA_OK);
    EXPECT_EQ(AMediaCodec_start(codec), AMEDIA_OK);
    // Freed only now because the mime string belongs to the format and was needed to create the
    // codec.
    AMediaFormat_delete(format);
    bool inputDone = false, outputDone = false;
    const auto deadline = std::chrono::steady_clock::now() + kDecodeTimeout;
    while (!outputDone && std::chrono::steady_clock::now() < deadline) {
        if (!inputDone) {
            const ssize_t in = AMediaCodec_dequeueInputBuffer(codec, kDequeueTimeoutUs);
            if (in >= 0) {
                size_t capacity = 0;
                uint8_t* buf = AMediaCodec_getInputBuffer(codec, static_cast<size_t>(in), &capacity);
                const ssize_t n = AMediaExtractor_readSampleData(ex, buf, capacity);
                // A negative size means the extractor has no more samples. An empty buffer with
                // the end flag tells the codec so, and the loop then only drains output.
                if (n < 0) {
                    AMediaCodec_queueInputBuffer(codec, static_cast<size_t>(in), 0, 0, 0,
                                                 AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM);
                    inputDone = true;
                } else {
                    // The sample's time has to be read before advance(), which moves the extractor
                    // to the next sample.
                    AMediaCodec_queueInputBuffer(codec, static_cast<size_t>(in), 0, static_cast<size_t>(n),
                                                 static_cast<uint64_t>(AMediaExtractor_getSampleTime(ex)), 0);
                    AMediaExtractor_advance(ex);
                }
            }
        }
        AMediaCodecBufferInfo info;
        const ssize_t out = AMediaCodec_dequeueOutputBuffer(codec, &info, 0);
        // The other negative results, such as nothing being ready yet, match neither branch and
        // simply lead to another turn of the loop.
        if (out == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED) {
            AMediaFormat* f = AMediaCodec_getOutputFormat(codec);
            AMediaFormat_getInt32(f, AMEDIAFORMAT_KEY_CHANNEL_COUNT, &d.channels);
            AMediaFormat_getInt32(f, AMEDIAFORMAT_KEY_SAMPLE_RATE, &d.rate);
            AMediaFormat_delete(f);
        } else if (out >= 0) {
            size_t size = 0;
            const uint8_t* data = AMediaCodec_getOutputBuffer(codec, static_cast<size_t>(out), &size);
            // The buffer that carries the end flag may be empty; it must not add an empty chunk,
            // as the test marks the last chunk as the end of the stream.
            if (info.size > 0) {
                // Bytes to samples: 4096 bytes are 2048 samples, or 1024 stereo frames. The data
                // is copied because the buffer goes back to the codec below.
                std::vector<int16_t> pcm(static_cast<size_t>(info.size) / 2);
                memcpy(pcm.data(), data + info.offset, pcm.size() * 2);
                d.chunks.push_back(std::move(pcm));
                d.timesUs.push_back(info.presentationTimeUs);
            }
            outputDone = (info.flags & AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM) != 0;
            AMediaCodec_releaseOutputBuffer(codec, static_cast<size_t>(out), false);
        }
    }
    EXPECT_TRUE(outputDone);
    AMediaCodec_stop(codec);
    AMediaCodec_delete(codec);
    AMediaExtractor_delete(ex);
    return d;
}

TEST(AudioPipeDecoded, ScannerChainBringsAac44kTo48k) {
    const Decoded d = decode(testsupport::testMedia("tone1k_44k_2s.m4a"));
    ASSERT_EQ(d.rate, 44100);
    ASSERT_EQ(d.channels, 2);
    ASSERT_FALSE(d.chunks.empty());
    auto head = AudioPipe::Create({}, AudioPipe::kChannel | AudioPipe::kSplitPcm | AudioPipe::kResampler |
                                          AudioPipe::kAssemble);
    auto meta = makeMeta(44100, 2);
    // The input rate comes from makeMeta and the target rate from this key; the difference is what
    // the resampler has to bridge.
    meta->setInt("outSampleRate", 48000);
    ASSERT_EQ(head->init(meta), 0);
    auto item = makeItem(1, 0, 0, true, 44100);
    Driver driver(head, 4096);
    size_t inFrames = 0;
    for (size_t k = 0; k < d.chunks.size(); ++k) {
        // Only the last chunk is marked as the end. Each keeps the time the codec gave it.
        driver.feed(pcmBuffer(d.chunks[k], 44100, 2, item, d.timesUs[k], k + 1 == d.chunks.size()));
        inFrames += d.chunks[k].size() / 2;
    }
    driver.drain();
    std::vector<int16_t> out;
    for (const auto& b : driver.outputs) {
        const auto s = samplesOf(*b);
        out.insert(out.end(), s.begin(), s.end());
    }
    // What still sits in the unfinished output is added as well, so the length check below counts
    // every frame produced.
    const auto pending = samplesOf(*driver.pending());
    out.insert(out.end(), pending.begin(), pending.end());
    // The decoder drops the encoder's priming and padding: exactly the file's 2 s, then exactly that at 48 kHz,
    // with no delay added.
    EXPECT_EQ(inFrames, 2u * 44100);
    EXPECT_EQ(d.timesUs.front(), 0);
    // 88200 frames in give 88200 * 48000 / 44100 = 96000 out. Multiplying first keeps the integer
    // division exact.
    EXPECT_EQ(out.size() / 2, inFrames * 48000 / 44100);
    const double aacFrameSeconds = 1024.0 / 44100;
    // One AAC frame of 1024 samples at 44.1 kHz is about 23 ms, the slack allowed around two
    // seconds.
    EXPECT_NEAR(static_cast<double>(out.size() / 2) / 48000, 2.0, aacFrameSeconds);
    const auto left = channel(out, 2, 0);
    // The middle second, from 0.5 s to 1.5 s at 48 kHz, keeps the start and end of the tone out of
    // the frequency and level measurements.
    std::vector<int16_t> steady(left.begin() + 24000, left.begin() + 72000);
    EXPECT_NEAR(frequencyHz(steady, 48000), 1000.0, 5.0);
    const auto right = channel(out, 2, 1);
    std::vector<int16_t> difference;
    // The same second of both sides, subtracted sample by sample: equal channels leave almost
    // nothing, while a swap or shift of one side's samples would leave a clear remainder.
    for (size_t i = 24000; i < 72000; ++i) difference.push_back(static_cast<int16_t>(left[i] - right[i]));
    EXPECT_LT(rms(difference), 0.01 * rms(steady));  // left == right within the codec's tolerance
}

}  // namespace

}  // namespace audio_pipe_decoded_test
