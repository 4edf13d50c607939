// Cost of the export's video path: 1080p RGBA frames drawn on the encoder's input surface, through the encoder
// processor (controller, encoder) into the MP4 muxer on tmpfs, beside libx264 through libavcodec with the same
// settings, the same RGB→YUV conversion done directly with libyuv and libavformat's MP4 writer (the floor).
// Counter: "fps". The short run encodes 20 frames once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gui/Surface.h>
#include <libyuv.h>
#include <log/log.h>
#include <platform/LogCapture.h>
#include <ui/GraphicBuffer.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchShort.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoderProcessor.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"

namespace {

using namespace ROVivazevazo;

// Two benchmarks push the same sequence of flat grey frames through two complete encode-and-mux
// pipelines. Each iteration builds its pipeline, feeds it kFrames pictures, flushes it and tears
// it down, so setup and flush count towards the measured time. Both write to kOutput, so every run
// starts that file afresh, and it is unlinked once the loop ends.
constexpr int kW = 1920, kH = 1080, kFps = 30, kBitrate = 13000000;
const int kFrames = benchShortOr(60, 20);
const int kRuns = benchShortOr(2, 1);
const std::string kOutput = "/dev/shm/cutline-video-encoder-bench.mp4";

// A namespace-scope initialiser, so both log levels are set before main runs any benchmark.
const bool kQuietLog = [] {
    platform::setStderrLogPriority(ANDROID_LOG_FATAL);
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();

// Every byte gets one value, alpha included, so channel order can't change the picture. The value
// wraps at 256: frame 36 gives 252, frame 37 gives 259 & 0xff = 3.
void fillFrame(uint8_t* rgba, size_t bytes, int i) {
    std::memset(rgba, (i * 7) & 0xff, bytes);
}

void BM_EncoderProcessor(benchmark::State& state) {
    std::vector<uint8_t> picture(static_cast<size_t>(kW) * kH * 4);
    for (auto _ : state) {
        auto context = std::make_shared<MultimediaContext>();
        context->initialize();
        auto out = std::make_shared<VideoTrackInfo>();
        out->mCodecType = CODEC_TYPE_AVC;
        out->mWidth = kW;
        out->mHeight = kH;
        out->mFramerate = kFps;
        out->mBitrate = kBitrate;
        context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, out);
        // Atomic, so the handler may run on another thread than the wait below. The first event
        // ends the wait, whatever it carries.
        std::atomic<bool> ended{false};
        size_t handle = EventBus::listen<EncoderProcessorEvent>([&](const EncoderProcessorEvent&) { ended = true; });
        auto processor = std::make_shared<VideoEncoderProcessor>(std::weak_ptr<ZUGraphics::IGraphics>(), context);
        processor->initialize();
        // O_TRUNC drops the previous iteration's movie. The descriptor stays this function's to
        // close.
        const int fd = open(kOutput.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
        auto muxer = MediaMuxerWrapper::Create();
        muxer->initialize(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4);
        AMediaFormat* format = AMediaFormat_new();
        AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "video/avc");
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_WIDTH, kW);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_HEIGHT, kH);
        auto writer = std::make_shared<MediaMuxerWrapper::writerInfo>();
        // The track is added before start(), since a media muxer takes no new tracks once it runs;
        // its index travels to the processor in writer.
        writer->videoTrackIndex = static_cast<int32_t>(muxer->addVideoTrack(format, false));
        AMediaFormat_delete(format);
        muxer->start();
        processor->prepareExporting(muxer, writer, false);
        processor->start();
        ANativeWindow* window = reinterpret_cast<android::Surface*>(processor->getSurfaceHandle());
        // A buffer queue hands out buffers only to a connected producer, so this precedes the
        // first dequeue.
        native_window_api_connect(window, NATIVE_WINDOW_API_EGL);
        native_window_set_buffers_format(window, HAL_PIXEL_FORMAT_RGBA_8888);
        for (int i = 0; i < kFrames; ++i) {
            // Any status but OK is retried, so a full queue holds this loop back to the encoder's
            // pace.
            ANativeWindowBuffer* anb = nullptr;
            int fence = -1;
            while (window->dequeueBuffer(window, &anb, &fence) != android::OK) std::this_thread::yield();
            fillFrame(static_cast<uint8_t*>(android::GraphicBuffer::from(anb)->cpuData()), picture.size(), i);
            // Nanoseconds, set before the queueBuffer they apply to. Multiplying first avoids
            // accumulated rounding: frame 3 gets 100000000, not 99999999. The 64-bit cast matters
            // from frame 3 on, where the product passes the 32-bit range.
            native_window_set_buffers_timestamp(window, static_cast<int64_t>(i) * 1000000000 / kFps);
            // -1 means no fence: the CPU has finished writing.
            window->queueBuffer(window, anb, -1);
        }
        processor->sendEOS(-1);
        // Without an event the iteration moves on to teardown after 60 seconds instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // The processor, which feeds the muxer, stops first, and the descriptor closes only after
        // the muxer is finalised.
        processor->stop(false);
        processor->release();
        muxer->stop();
        muxer->finalize();
        close(fd);
        // The handler refers to this iteration's ended flag, so it must go before that flag does.
        EventBus::remove<EncoderProcessorEvent>(&handle);
    }
    unlink(kOutput.c_str());
    // Total frames over elapsed time: 2 runs of 60 frames taking 4 s report 30.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
// A fixed count keeps the library from repeating long encodes to calibrate itself.
BENCHMARK(BM_EncoderProcessor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);

void BM_Libx264Floor(benchmark::State& state) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = kW;
        c->height = kH;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, kFps};
        c->framerate = AVRational{kFps, 1};
        c->bit_rate = kBitrate;
        c->rc_max_rate = kBitrate;
        // A buffer of one second's bits at the capped rate.
        c->rc_buffer_size = kBitrate;
        c->gop_size = kFps;
        c->max_b_frames = 0;
        c->thread_count = 4;  // as the platform encoder
        // MP4 keeps the parameter sets in its header, so they must be in extradata rather than in
        // the stream. Set before opening the codec.
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "profile", "high", 0);
        // Without lookahead, and with threads sharing one frame's slices, the encoder doesn't hold
        // frames back.
        av_opt_set(c->priv_data, "x264-params", "rc-lookahead=0:sync-lookahead=0:sliced-threads=1", 0);
        avcodec_open2(c, codec, nullptr);
        AVFormatContext* fmt = nullptr;
        avformat_alloc_output_context2(&fmt, nullptr, "mp4", kOutput.c_str());
        AVStream* st = avformat_new_stream(fmt, nullptr);
        // After avcodec_open2, which fills the extradata copied here.
        avcodec_parameters_from_context(st->codecpar, c);
        // Only a hint: writing the header may replace it, hence the rescaling in drain.
        st->time_base = c->time_base;
        avio_open(&fmt->pb, kOutput.c_str(), AVIO_FLAG_WRITE);
        avformat_write_header(fmt, nullptr);
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = kW;
        frame->height = kH;
        av_frame_get_buffer(frame, 0);
        AVPacket* packet = av_packet_alloc();
        // Writes packets until the encoder wants input or is finished. With a stream time base of
        // 1/15360, pts 1 becomes 512. The write takes over the packet's data, leaving the packet
        // reusable.
        auto drain = [&] {
            while (avcodec_receive_packet(c, packet) == 0) {
                av_packet_rescale_ts(packet, c->time_base, st->time_base);
                packet->stream_index = st->index;
                av_interleaved_write_frame(fmt, packet);
            }
        };
        for (int i = 0; i < kFrames; ++i) {
            fillFrame(rgba.data(), rgba.size(), i);
            // The encoder may still hold the last picture's buffers; this gives the frame fresh
            // ones if so.
            av_frame_make_writable(frame);
            // libyuv names channels from the high end of a little-endian word, so its ABGR is R,
            // G, B, A in memory.
            libyuv::ABGRToI420(rgba.data(), kW * 4, frame->data[0], frame->linesize[0], frame->data[1],
                               frame->linesize[1], frame->data[2], frame->linesize[2], kW, kH);
            frame->pts = i;
            avcodec_send_frame(c, frame);
            drain();
        }
        // A null frame starts the flush; the drain then collects what remains.
        avcodec_send_frame(c, nullptr);
        drain();
        av_write_trailer(fmt);
        // Closed after the trailer is written and before the context, which doesn't close it, is
        // freed.
        avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&c);
    }
    unlink(kOutput.c_str());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Libx264Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);

}  // namespace
