// The audio export renderer: a tone from a layer's pool through the AAC calls into an audio-only MP4 on the real
// muxer, read back with libavformat and decoded with libavcodec.
#include "ROVivazevazo/Media/Renderer/AudioExportRenderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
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

// The PCM in pool buffers as a processor queues them: one of 1000 bytes first, so that the renderer stages.
void produce(AudioBufferPool& pool, const std::vector<int16_t>& pcm) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    const size_t total = pcm.size() * 2;
    int64_t frame = 0;
    for (size_t at = 0; at < total;) {
        const size_t n = std::min<size_t>(at == 0 ? 1000 : 4096, total - at);
        AudioBufferPool::Buffer buffer;
        ASSERT_TRUE(testsupport::waitUntil([&] { return pool.dequeueBuffer(&buffer) == 0; }));
        buffer->reset();
        std::memcpy(buffer->data(), bytes + at, n);
        buffer->getSegmentInfo(0)->size = static_cast<uint32_t>(n);
        buffer->setRange(0, static_cast<uint32_t>(n));
        buffer->setTimeUs(frame * 1000000 / 48000);
        pool.queueBuffer(buffer);
        at += n;
        frame += static_cast<int64_t>(n / 4);
    }
    AudioBufferPool::Buffer eos;
    ASSERT_TRUE(testsupport::waitUntil([&] { return pool.dequeueBuffer(&eos) == 0; }));
    eos->reset();
    eos->setEOS(true, 0);
    pool.queueBuffer(eos);
}

struct Events {
    std::mutex lock;
    std::vector<std::pair<int, int>> events;
    size_t handle = EventBus::listen<AudioRendererEvent>([this](const AudioRendererEvent& e) {
        int32_t type = 0, detail = -1;
        e.task->findInt("type", &type);
        e.task->findInt("detail", &detail);
        std::lock_guard<std::mutex> l(lock);
        events.emplace_back(type, detail);
    });
    ~Events() { EventBus::remove<AudioRendererEvent>(&handle); }
    std::vector<std::pair<int, int>> get() {
        std::lock_guard<std::mutex> l(lock);
        return events;
    }
};

// Exports the tone; returns the renderer's events.
std::vector<std::pair<int, int>> exportTone(const std::shared_ptr<MediaMuxerWrapper>& muxer,
                                            int frames = kToneFrames) {
    Events events;
    auto map = std::make_shared<AudioPoolMap>();
    auto pool = std::make_shared<AudioBufferPool>();
    pool->init();
    map->mPools[1] = pool;
    auto renderer = AudioRenderer::Create(AudioRenderer::kExport, {}, map, nullptr, muxer);
    EXPECT_EQ(renderer->init(), 0);
    renderer->start();
    produce(*pool, tone(frames));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !events.get().empty(); }));
    EXPECT_EQ(renderer->reset(), 0);
    return events.get();
}

TEST(AudioExportRenderer, ToneToAnAudioOnlyMp4) {
    const std::string path = testsupport::tempDir() + "/export-tone.mp4";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    auto muxer = MediaMuxerWrapper::Create();
    ASSERT_EQ(muxer->initialize(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
    AMediaFormat* format = AMediaFormat_new();
    AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "audio/mp4a-latm");
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_SAMPLE_RATE, 48000);
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_CHANNEL_COUNT, 2);
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_BIT_RATE, 128000);
    ASSERT_GE(muxer->addAudioTrack(format, false), 0);
    AMediaFormat_delete(format);
    ASSERT_EQ(muxer->start(), 0);
    EXPECT_EQ(exportTone(muxer), (std::vector<std::pair<int, int>>{{AudioRenderer::kTypeEndOfStream, 0}}));
    ASSERT_EQ(muxer->stop(), 0);
    muxer->finalize();
    close(fd);

    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, path.c_str(), nullptr, nullptr), 0);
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
}  // namespace ROVivazevazo
