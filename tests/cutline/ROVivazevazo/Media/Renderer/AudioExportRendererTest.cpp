// The audio export renderer: a tone from a layer's pool through the AAC calls into an audio-only MP4 on the real
// muxer, read back with libavformat and decoded with libavcodec.
#include "ROVivazevazo/Media/Renderer/AudioExportRenderer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioRendererRig.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "cutline/ROVivazevazo/Media/Encoder/EncoderRig.h"
#include "cutline/ROVivazevazo/Media/EventRecorder.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace audio_export_renderer_test {
namespace {

constexpr int kToneFrames = 48000;

std::vector<int16_t> tone(int frames = kToneFrames) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * i / 48000)));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    return pcm;
}

// Exports the tone; returns the renderer's events.
std::vector<std::pair<int, int>> exportTone(const std::shared_ptr<MediaMuxerWrapper>& muxer,
                                            int frames = kToneFrames) {
    EventRecorder<AudioRendererEvent> events;
    auto map = audiorig::poolMap({1});
    auto renderer = AudioRenderer::Create(AudioRenderer::kExport, {}, map, nullptr, muxer);
    EXPECT_EQ(renderer->init(), 0);
    renderer->start();
    // One buffer of 1000 bytes first, so that the renderer stages.
    audiorig::produce(*map->mPools[1], tone(frames), 1000);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !events.get().empty(); }));
    EXPECT_EQ(renderer->reset(), 0);
    return events.get();
}

TEST(AudioExportRenderer, ToneToAnAudioOnlyMp4) {
    encoderrig::Mp4File file("export-tone.mp4");
    ASSERT_GE(file.startAudio(128000), 0);
    EXPECT_EQ(exportTone(file.muxer), (std::vector<std::pair<int, int>>{{AudioRenderer::kTypeEndOfStream, 0}}));
    file.finish();

    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, file.path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    ASSERT_EQ(in->nb_streams, 1u);
    AVCodecParameters* par = in->streams[0]->codecpar;
    ASSERT_EQ(par->codec_id, AV_CODEC_ID_AAC);
    ASSERT_EQ(par->extradata_size, 2);
    EXPECT_EQ(par->extradata[0], 0x11);
    EXPECT_EQ(par->extradata[1], 0x90);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, par);
    ASSERT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<int64_t> ptsUs;
    std::vector<float> left;
    while (av_read_frame(in, packet) == 0) {
        const int64_t pts = av_rescale_q(packet->pts, in->streams[0]->time_base, AVRational{1, 1000000});
        ptsUs.push_back(pts);
        avcodec_send_packet(c, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(c, frame) == 0) {
            // The priming frame, before 0, is what the file's edit list skips.
            if (frame->pts < 0) continue;
            const auto* plane = reinterpret_cast<const float*>(frame->data[0]);
            left.insert(left.end(), plane, plane + frame->nb_samples);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_close_input(&in);

    // The encoder's priming frame one step before 0, then a frame for every block of the tone on k × 21,333 µs
    // (within the one tick, 20.8 µs, of the track's 48 kHz time scale).
    const size_t blocks = (kToneFrames + 1023) / 1024;
    ASSERT_EQ(ptsUs.size(), blocks + 1);
    for (size_t k = 0; k < ptsUs.size(); ++k)
        EXPECT_NEAR(ptsUs[k], (static_cast<double>(k) - 1) * 21333, 21.0) << k;
    // Decoded from 0, the tone is back at lag 0 and whole: its length rounded up to a block.
    const auto pcm = tone();
    EXPECT_EQ(left.size(), blocks * 1024);
    ASSERT_GE(left.size(), static_cast<size_t>(kToneFrames));
    double signal = 0, noise = 0;
    for (int i = 1024; i < kToneFrames - 1024; ++i) {
        const double x = pcm[2 * i] / 32768.0;
        const double d = left[i] - x;
        signal += x * x;
        noise += d * d;
    }
    EXPECT_GE(10 * std::log10(signal / noise), 30.0);
}

TEST(AudioExportRenderer, FailedWritesEndTheAudioSideWithAnError) {
    // No muxer: neither the configuration sample nor any frame can be written. (Four buffers: the pool takes
    // them all, since nothing is drained after the failure.)
    EXPECT_EQ(exportTone(nullptr, 3000), (std::vector<std::pair<int, int>>{{AudioRenderer::kTypeError, 7}}));
}

}  // namespace
}  // namespace audio_export_renderer_test
}  // namespace ROVivazevazo
