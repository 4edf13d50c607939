// A 60 s AAC 48 kHz stereo file decoded to interleaved 16-bit PCM: through SingleAudioSource + AudioDecoder, pulled and
// released as the audio processor does, and through libavformat + libavcodec directly with the same conversion (the
// floor). Counters: samples per second and the allocations per decoded buffer of the engine path.
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <platform/LogCapture.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ALooper.h>

#include "BenchMedia.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"

#include "AllocationCounter.h"

namespace {

// Every decoded buffer logs at info level; formatted to stderr those lines would dominate the figures.
const bool kQuietLog = [] {
    // Runs during static initialisation, before any benchmark starts; the constant exists only to
    // trigger it.
    platform::setStderrLogPriority(ANDROID_LOG_ERROR);
    return true;
}();

const std::string& clip() {
    // A function-local static, so the clip is made or looked up once, on the first call, and both
    // benchmarks then share the path. They treat an empty path as failure.
    static const std::string path = benchClip("aac60", ".m4a",
                                              "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*1000*t):s=48000:c=stereo' -t 60 "
                                              "-c:a aac -b:a 128k");
    return path;
}

// Float planar (the AAC decoder's output) to interleaved 16-bit.
void toS16(const AVFrame* f, std::vector<int16_t>* out) {
    const int channels = f->ch_layout.nb_channels;
    // The vector is reused from frame to frame, so once it has grown to the largest frame this no
    // longer allocates. A stereo frame of 1024 samples needs 2048 entries.
    out->resize(static_cast<size_t>(f->nb_samples * channels));
    for (int c = 0; c < channels; ++c) {
        // Planar audio has one plane per channel; extended_data reaches all of them, even when
        // there are more than the fixed data array holds.
        const float* src = reinterpret_cast<const float*>(f->extended_data[c]);
        for (int i = 0; i < f->nb_samples; ++i) {
            // Full scale 1.0 becomes 32768, one more than int16_t can hold, so the clamp below is
            // needed before the cast; -1.0 fits exactly as -32768.
            const float v = src[i] * 32768.0f;
            (*out)[static_cast<size_t>(i * channels + c)] =
                static_cast<int16_t>(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : v);
        }
    }
}

void BM_FFmpegFloor(benchmark::State& state) {
    // Made before the clock runs: on a machine without the clip, the first pass would time the ffmpeg tool.
    if (clip().empty()) return state.SkipWithError("clip");
    int64_t samples = 0;
    std::vector<int16_t> pcm;
    // Opening, probing and closing are timed in each pass, as the engine benchmark also times its
    // set-up and teardown.
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, clip().c_str(), nullptr, nullptr) < 0) return state.SkipWithError("open");
        avformat_find_stream_info(fmt, nullptr);
        const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) >= 0) {
                // One packet may yield no frame or several, so the decoder is emptied until it
                // returns an error, which includes asking for more input.
                while (avcodec_receive_frame(ctx, frame) >= 0) {
                    toS16(frame, &pcm);
                    // nb_samples counts per channel, the same unit as the size / 4 of the engine
                    // benchmark, so the two rates compare directly.
                    samples += frame->nb_samples;
                    benchmark::DoNotOptimize(pcm.data());
                }
            }
            // Each successful read hands over a new packet reference, so it is dropped for packets
            // of other streams too.
            av_packet_unref(pkt);
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
    }
    // kIsRate divides the total by the elapsed time. One pass over 60 s at 48 kHz adds about
    // 2,880,000 samples.
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FFmpegFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Builds the whole engine chain anew in each pass: extractor track, source, looper and decoder. It
// then pulls chunks until one carries the end-of-stream flag.
void BM_AudioDecoder(benchmark::State& state) {
    using namespace ROVivazevazo;
    int64_t samples = 0;
    // Allocations of every thread (codec and looper work included) after the first 100 buffers of each pass.
    constexpr uint64_t kWarmUpBuffers = 100;
    uint64_t steadyBuffers = 0, allocations = 0;
    if (clip().empty()) return state.SkipWithError("clip");
    for (auto _ : state) {
        auto item = std::make_shared<InputAudioItem>(std::weak_ptr<MultimediaContext>());
        auto content = std::make_shared<Audio>();
        content->setFilePath(clip());
        item->setContent(content);
        // 60000 ms matches the 60 s clip, so the item's end and duration cover all of it.
        item->setEndContentTimeMs(60000);
        item->setDuration(60000);
        MediaExtractorWrapper extractor;
        if (!extractor.create(clip(), "audio/", 0, 0, -1)) return state.SkipWithError("extractor");
        auto source = Source::Create(Source::kSingleAudio, {extractor.getTrack()}, item);
        source->start();
        android::sp<android::AMessage> format;
        android::sp<android::MetaData> meta = source->getFormat();
        // The source describes its track as MetaData, while configure is given an AMessage, hence
        // the conversion.
        android::convertMetaDataToMessage(meta, &format);
        android::sp<android::ALooper> looper = new android::ALooper;
        looper->setName("ZU_AudioTrack_Looper");
        // The first false gives the looper a thread of its own, leaving this one free to poll for
        // output.
        looper->start(false, false, 0);
        android::sp<MediaDecoder> decoder = MediaDecoder::Create(MediaDecoder::kAudioDecoder, {}, source, nullptr, item);
        decoder->init(looper, "audio/mp4a-latm");
        decoder->configure(format);
        bool eos = false;
        uint64_t buffers = 0, steadyFrom = 0;
        while (!eos) {
            std::shared_ptr<OutputChunk> chunk = decoder->getOutputBuffer();
            // No chunk is ready yet. Polling with a yield rather than a sleep keeps sleep time out
            // of the measured figure.
            if (!chunk) {
                std::this_thread::yield();
                continue;
            }
            auto audio = std::static_pointer_cast<AudioOutputChunk>(chunk);
            // Four bytes make one stereo frame of 16-bit samples.
            samples += static_cast<int64_t>(audio->mBuffer->size() / 4);
            eos = (audio->flags & OutputChunk::kFlagEos) != 0;
            // Posting this message releases the buffer, so size and flags are read before it.
            audio->mMeta->post();
            // The snapshot is taken once, at the 100th buffer, so the count covers what follows
            // it.
            if (++buffers == kWarmUpBuffers) steadyFrom = gAllocations.load();
        }
        // A shorter pass never took the snapshot, and subtracting its 0 would charge every earlier
        // allocation to it. A pass of 150 buffers contributes 50.
        if (buffers > kWarmUpBuffers) {
            allocations += gAllocations.load() - steadyFrom;
            steadyBuffers += buffers - kWarmUpBuffers;
        }
        // Stopped from the consumer back: the decoder first, then the source it was given, then
        // the extractor that supplied the track.
        decoder->stop();
        source->stop();
        extractor.release();
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    state.counters["allocs/buffer"] =
        steadyBuffers > 0 ? static_cast<double>(allocations) / static_cast<double>(steadyBuffers) : 0;
}
// Wall time is used because decoding runs on other threads, whose work this thread's CPU time
// would miss.
BENCHMARK(BM_AudioDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
