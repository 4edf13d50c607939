// The exported AAC calls: found by name, bitrate clamping, and a tone encoded and decoded again with libavcodec.
#include "ROVivazevazo/Media/Encoder/AACEncoder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace aac_encoder_test {

namespace {

// Drives the exported C calls of the AAC encoder, which take no handle: the open encoder lives
// behind them, so a test that opens it closes it again before the next one runs. The names are
// looked up at run time, which works only if they are exported unmangled. The clamp cases read the
// bitrate in use from the log that initialisation writes. The tone test gathers the encoded
// frames, decodes them with libavcodec and measures the left channel against the input.
TEST(AACEncoder, ExportedByName) {
    for (const char* name : {"initAACEncoder", "encodeAAC", "deinitAACEncoder"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

struct ClampCase {
    int requested;
    int used;
};
class AACEncoderClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(AACEncoderClamp, BitrateOfTheEncoder) {
    // The capture has to exist before the encoder is opened, because the line it looks for is
    // written during initialisation.
    platform::ScopedLogCapture logs;
    ASSERT_EQ(initAACEncoder(2, 48000, GetParam().requested), 1);
    EXPECT_TRUE(logs.containsSubstring(nullptr, "init_dsc.bps =" + std::to_string(GetParam().used)));
    EXPECT_EQ(deinitAACEncoder(), 1);
}

// Requests of 0 or below and requests above 256000 end at 256000, while a positive request under
// 128000 is raised to 128000. 128001 passes unchanged, so rates inside the range are not rounded
// to steps.
INSTANTIATE_TEST_SUITE_P(Cases, AACEncoderClamp,
                         ::testing::Values(ClampCase{0, 256000}, ClampCase{-1, 256000}, ClampCase{300000, 256000},
                                           ClampCase{256000, 256000}, ClampCase{64000, 128000},
                                           ClampCase{128000, 128000}, ClampCase{128001, 128001},
                                           ClampCase{192000, 192000}));

// 1 s of a 1 kHz stereo tone in blocks of 1024 frames, decoded again: the delay is one block of priming, and the
// rest matches the input.
TEST(AACEncoder, ToneSurvivesEncodingWithOneBlockOfDelay) {
    constexpr int kFrames = 1024;
    constexpr int kBlocks = 48;
    std::vector<int16_t> pcm(static_cast<size_t>(kBlocks) * kFrames * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        // The amplitude of 16000 is about half of the 16-bit range, which leaves headroom against
        // clipping. One period is 48 samples, so sample 12 holds the first peak.
        const auto v = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * i / 48000)));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    ASSERT_EQ(initAACEncoder(2, 48000, 192000), 1);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> out(4096);
    std::vector<int16_t> silence(kFrames * 2, 0);
    for (int b = 0; b < kBlocks + 2; ++b) {
        // Two silent blocks after the tone bring out what the encoder holds back.
        const int16_t* block = b < kBlocks ? pcm.data() + static_cast<size_t>(b) * kFrames * 2 : silence.data();
        int size = -1;
        // The input length counts samples over both channels, 2048 for a block of 1024 frames,
        // while the last argument is the room in bytes.
        ASSERT_EQ(encodeAAC(block, out.data(), 2, kFrames * 2, &size, static_cast<int>(out.size())), 1);
        ASSERT_GE(size, 0);
        if (b == 0) EXPECT_EQ(size, 0) << "the first block only primes the encoder";
        if (size > 0) frames.emplace_back(out.begin(), out.begin() + size);
    }
    int size = -1;
    // With 4 bytes of room the call must report failure, and the encoder must still close normally
    // afterwards.
    EXPECT_EQ(encodeAAC(pcm.data(), out.data(), 2, kFrames * 2, &size, 4), 0) << "no room for a frame";
    EXPECT_EQ(deinitAACEncoder(), 1);

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    static const uint8_t kConfig[] = {0x11, 0x90};  // AAC-LC, 48 kHz, stereo
    // The decoder context frees its extradata itself, so the memory comes from the libav
    // allocator. The zeroed padding is required because bitstream readers may read past the end.
    c->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(kConfig) + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, kConfig, sizeof(kConfig));
    c->extradata_size = sizeof(kConfig);
    ASSERT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<float> left;
    for (const auto& f : frames) {
        av_new_packet(packet, static_cast<int>(f.size()));
        std::memcpy(packet->data, f.data(), f.size());
        ASSERT_EQ(avcodec_send_packet(c, packet), 0);
        av_packet_unref(packet);
        while (avcodec_receive_frame(c, frame) == 0) {
            // The decoder gives planar float, so the first plane is the left channel alone.
            const auto* plane = reinterpret_cast<const float*>(frame->data[0]);
            left.insert(left.end(), plane, plane + frame->nb_samples);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);

    // Of the 50 calls the first gives nothing, which leaves 49 frames of 1024 samples. This also
    // keeps the shifted index below in range.
    ASSERT_GE(left.size(), static_cast<size_t>(kBlocks + 1) * kFrames);
    double signal = 0, noise = 0;
    for (size_t i = kFrames; i + kFrames < pcm.size() / 2; ++i) {  // the tone's start and end are transients
        const double in = pcm[2 * i] / 32768.0;
        // Input sample i comes out 1024 samples later, and dividing the input by 32768 brings it
        // to the decoder's scale of -1 to 1.
        const double decoded = left[i + kFrames];
        signal += in * in;
        noise += (decoded - in) * (decoded - in);
    }
    // 30 dB means the error holds at most a thousandth of the tone's energy.
    EXPECT_GE(10 * std::log10(signal / noise), 30.0);
}

}  // namespace

}  // namespace aac_encoder_test
