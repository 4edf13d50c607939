// Decoding and encoding 1080p H.264 through the platform layer's MediaCodec, side by side with libavcodec
// used directly with the same threads and settings. The encoders take a moving picture (a decoded
// testsrc2 sequence). Frames per second are the items per second. The short run decodes the clip's first 30
// samples and encodes 10 pictures.
#include <benchmark/benchmark.h>
#include <datasource/DataSourceFactory.h>
#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/Utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchShort.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include "BenchMedia.h"
#include <libavutil/opt.h>
}

using namespace android;

namespace {

// Four benchmarks time H.264 work at 1080p, two that decode and two that encode, one of each pair
// calling libavcodec directly. The decoders read their samples from clip() and the encoders their
// pictures from pictures(); both are prepared on first use, kept for the life of the process, and
// empty after a failure, which the benchmarks test before they start. An iteration opens a codec,
// feeds it the whole input, signals the end of the stream, drains what is left and closes the
// codec, so opening and closing are part of the measured time.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kCodecThreads = 4;  // as the platform layer's codecs use
// In the full run the limit is the largest size_t, so clip() reads until the track ends.
// size_t{30} gives both arguments the same type.
const size_t kDecodeSamples = benchShortOr(std::numeric_limits<size_t>::max(), size_t{30});
const int kEncodeFrames = benchShortOr(30, 10);
// In microseconds, so an output wait lasts at most 0.1 s before the loop turns again.
constexpr int64_t kTimeoutUs = 100000;

// samples[i] belongs with times[i], in the order the track delivers them. An empty samples vector
// marks a failed clip, and format may then be null, so test samples before touching format.
struct Clip {
    std::vector<std::vector<uint8_t>> samples;  // start-code form
    std::vector<int64_t> times;
    sp<AMessage> format;
};

// The lambda runs once, under the static's initialisation, so both decoders see the same bytes and
// a failed attempt is not repeated. The object is never deleted, which keeps the returned
// reference valid until the process ends.
const Clip& clip() {
    static Clip* c = [] {
        auto* out = new Clip;
        const std::string path = benchClip("1080p", ".mp4",
                                           "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 4 -c:v libx264 "
                                           "-preset veryfast -pix_fmt yuv420p -g 30");
        if (path.empty()) return out;
        sp<IMediaExtractor> ex =
            MediaExtractorFactory::Create(DataSourceFactory::getInstance()->CreateFromURI(nullptr, path.c_str()));
        if (ex == nullptr) return out;
        convertMetaDataToMessage(ex->getTrackMetaData(0), &out->format);
        sp<IMediaSource> track = ex->getTrack(0);
        track->start();
        MediaBufferBase* b = nullptr;
        // The size is tested before the read: once the limit is reached no further buffer is
        // taken, since a buffer read here must also be released.
        while (out->samples.size() < kDecodeSamples && track->read(&b) == OK) {
            // The payload starts at range_offset inside the buffer, not at data(). It is copied
            // out because the buffer goes back to the track at the end of the pass.
            const auto* d = static_cast<const uint8_t*>(b->data()) + b->range_offset();
            out->samples.emplace_back(d, d + b->range_length());
            // Stays 0 when the sample carries no time.
            int64_t t = 0;
            b->meta_data().findInt64(kKeyTime, &t);
            out->times.push_back(t);
            b->release();
        }
        return out;
    }();
    return *c;
}


// Joins the codec-specific buffers into the single block libavcodec expects as extradata, csd-0
// (the sequence parameter set) before csd-1 (the picture parameter set that refers to it). A
// buffer the format lacks is left out. The format must not be null, so callers check the samples
// first.
std::vector<uint8_t> parameterSets(const Clip& c) {
    std::vector<uint8_t> all;
    for (const char* name : {"csd-0", "csd-1"}) {
        sp<ABuffer> b;
        if (c.format->findBuffer(name, &b)) all.insert(all.end(), b->data(), b->data() + b->size());
    }
    return all;
}

void BM_DecodeFFmpegDirect(benchmark::State& state) {
    const Clip& c = clip();
    if (c.samples.empty()) return state.SkipWithError("no clip");
    int64_t frames = 0;
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = kCodecThreads;
        const std::vector<uint8_t> extra = parameterSets(c);
        // libavcodec may read past the end of extradata, so zeroed padding follows the real bytes,
        // and extradata_size leaves the padding out. It has to come from the av_malloc family
        // because avcodec_free_context frees it, and has to be set before avcodec_open2.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(ctx->extradata, extra.data(), extra.size());
        ctx->extradata_size = static_cast<int>(extra.size());
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // One packed I420 picture: 1920 * 1080 * 3 / 2 = 3,110,400 bytes, reused for each frame.
        std::vector<uint8_t> copy(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
        // Takes frames until the decoder returns nonzero, which means it wants more input or,
        // after the flush, that it has ended. avcodec_receive_frame drops the frame's earlier
        // contents itself, so no unref is needed between turns.
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                // The one copy a consumer needs of a frame.
                for (int p = 0; p < 3; ++p) {
                    // Plane 0 is 1920x1080, planes 1 and 2 are 960x540 each.
                    const int h = p ? kHeight / 2 : kHeight, w = p ? kWidth / 2 : kWidth;
                    // The planes start at bytes 0, 2,073,600 and 2,592,000 of the packed picture.
                    uint8_t* dst = copy.data() + (p == 0 ? 0 : (p == 1 ? kWidth * kHeight : kWidth * kHeight * 5 / 4));
                    // Row by row, because linesize may be larger than the visible width while the
                    // destination has no gaps.
                    for (int y = 0; y < h; ++y) memcpy(dst + y * w, frame->data[p] + y * frame->linesize[p], static_cast<size_t>(w));
                }
                ++frames;
            }
        };
        for (size_t i = 0; i < c.samples.size(); ++i) {
            av_new_packet(pkt, static_cast<int>(c.samples[i].size()));
            memcpy(pkt->data, c.samples[i].data(), c.samples[i].size());
            pkt->pts = c.times[i];
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            // Emptying the decoder after each packet leaves it ready to accept the next one; a
            // decoder with output waiting may refuse input.
            drain();
        }
        // A null packet starts the flush. Frames still held back by the codec threads or by
        // reordering come out in the drain that follows, and without it they would be missing from
        // the count.
        avcodec_send_packet(ctx, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    state.SetItemsProcessed(frames);
}

// A single thread plays both client roles: each turn of the inner loop offers at most one input
// and collects at most one output. The looper serves the codecs of all iterations, so it starts
// before the first is created and stops after the last is released.
void BM_DecodeMediaCodec(benchmark::State& state) {
    const Clip& c = clip();
    if (c.samples.empty()) return state.SkipWithError("no clip");
    sp<ALooper> looper = new ALooper;
    looper->start();
    int64_t frames = 0;
    for (auto _ : state) {
        sp<MediaCodec> codec = MediaCodec::CreateByType(looper, AString("video/avc"), false);
        // A copy, so that the colour format set next does not end up in the shared clip.
        sp<AMessage> format = c.format->dup();
        format->setInt32("color-format", COLOR_FormatYUV420Planar);
        codec->configure(format, nullptr, nullptr, 0);
        codec->start();
        size_t next = 0;
        bool eos = false;
        while (!eos) {
            size_t index;
            // next runs through the samples and one step beyond for the end marker. With 30
            // samples, 0 to 29 queue data, 30 queues the empty end-of-stream buffer, and at 31 the
            // test fails before another input buffer is dequeued. The zero timeout keeps this call
            // from holding up the output side.
            const bool took = next <= c.samples.size() && codec->dequeueInputBuffer(&index, 0) == OK;
            if (took) {
                if (next == c.samples.size()) {
                    codec->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
                } else {
                    sp<MediaCodecBuffer> buf;
                    codec->getInputBuffer(index, &buf);
                    memcpy(buf->data(), c.samples[next].data(), c.samples[next].size());
                    codec->queueInputBuffer(index, 0, c.samples[next].size(), c.times[next], 0);
                }
                ++next;
            }
            size_t offset, size;
            int64_t t;
            uint32_t flags;
            // Without an input to give, the client waits for an output instead of spinning.
            status_t err = codec->dequeueOutputBuffer(&index, &offset, &size, &t, &flags, took ? 0 : kTimeoutUs);
            // Only OK hands over a buffer; a timeout or a format change does not, and the loop
            // goes round again.
            if (err == OK) {
                eos = (flags & MediaCodec::BUFFER_FLAG_EOS) != 0;
                // The buffer flagged as end of stream is not counted as a frame, but it is
                // released like the others.
                if (!eos) ++frames;
                codec->releaseOutputBuffer(index);
            }
        }
        codec->release();
    }
    looper->stop();
    state.SetItemsProcessed(frames);
}

// 3,110,400 bytes for a packed I420 picture. The cast comes first so that the product is computed
// in size_t.
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
constexpr int kBitrate = 13000000;

// The encoders' input: kEncodeFrames pictures of testsrc2, decoded once to I420.
const std::vector<uint8_t>& pictures() {
    // Made once and kept, like the clip. The user id in the path keeps users of one machine off
    // each other's file, and -y overwrites what an earlier run left. Thirty pictures take
    // 93,312,000 bytes.
    static std::vector<uint8_t>* p = [] {
        auto* out = new std::vector<uint8_t>;
        const std::string path = "/tmp/cutline-bench-1080p-" + std::to_string(getuid()) + ".yuv";
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                                std::to_string(kEncodeFrames) + " -pix_fmt yuv420p -f rawvideo '" + path + "'";
        if (std::system(cmd.c_str()) != 0) return out;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return out;
        out->resize(kFrameBytes * kEncodeFrames);
        // A short read empties the vector, so the encoders skip instead of encoding a partly
        // filled sequence.
        if (fread(out->data(), 1, out->size(), f) != out->size()) out->clear();
        fclose(f);
        return out;
    }();
    return *p;
}

// Needs i in 0 to kEncodeFrames - 1, a non-empty pictures() and room for kFrameBytes at d. Picture
// 2, for instance, starts at byte 6,220,800. Both encoders call it inside the timed loop and so
// pay the same copy.
void fillFrame(uint8_t* d, int i) { memcpy(d, pictures().data() + kFrameBytes * static_cast<size_t>(i), kFrameBytes); }

void BM_EncodeFFmpegDirect(benchmark::State& state) {
    if (pictures().empty()) return state.SkipWithError("no pictures");
    int64_t frames = 0;
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->width = kWidth;
        ctx->height = kHeight;
        // One tick is one frame, which is why pts below is simply the picture's number.
        ctx->time_base = AVRational{1, 30};
        ctx->framerate = AVRational{30, 1};
        ctx->bit_rate = kBitrate;
        ctx->rc_max_rate = kBitrate;
        // With the buffer equal to the maximum rate, the rate control works over one second of
        // stream.
        ctx->rc_buffer_size = kBitrate;
        // Thirty pictures are one second at 30 fps, the same key frame spacing as the
        // i-frame-interval of 1 in BM_EncodeMediaCodec.
        ctx->gop_size = 30;
        ctx->max_b_frames = 0;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->thread_count = kCodecThreads;
        // Puts the parameter sets in the context's extradata instead of the packets. The other
        // encoder benchmark leaves its codec config buffer out of the count for the same result.
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        av_opt_set(ctx->priv_data, "profile", "high", 0);
        // No lookahead, and threads that share the slices of one picture instead of working on
        // several pictures, so the encoder does not hold pictures back. Like the other private
        // options, it must be set before avcodec_open2.
        av_opt_set(ctx->priv_data, "x264-params", "rc-lookahead=0:sync-lookahead=0:sliced-threads=1", 0);
        avcodec_open2(ctx, codec, nullptr);
        AVFrame* f = av_frame_alloc();
        AVPacket* pkt = av_packet_alloc();
        std::vector<uint8_t> input(kFrameBytes);
        // Runs one turn more than there are pictures; the last turn sends the null frame that
        // flushes the encoder.
        for (int i = 0; i <= kEncodeFrames; ++i) {
            if (i < kEncodeFrames) {
                // av_frame_unref below resets the frame's fields, so format and size are set again
                // before each av_frame_get_buffer. A new buffer is taken each time because the
                // encoder may still hold a reference to the previous one.
                f->format = AV_PIX_FMT_YUV420P;
                f->width = kWidth;
                f->height = kHeight;
                av_frame_get_buffer(f, 0);
                fillFrame(input.data(), i);
                // The copy the layer makes from the client's buffer into the encoder's frame.
                for (int p = 0; p < 3; ++p) {
                    const int h = p ? kHeight / 2 : kHeight, w = p ? kWidth / 2 : kWidth;
                    const uint8_t* src = input.data() + (p == 0 ? 0 : (p == 1 ? kWidth * kHeight : kWidth * kHeight * 5 / 4));
                    for (int y = 0; y < h; ++y) memcpy(f->data[p] + y * f->linesize[p], src + y * w, static_cast<size_t>(w));
                }
                f->pts = i;
                avcodec_send_frame(ctx, f);
                av_frame_unref(f);
            } else {
                avcodec_send_frame(ctx, nullptr);
            }
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                ++frames;
                av_packet_unref(pkt);
            }
        }
        av_packet_free(&pkt);
        av_frame_free(&f);
        avcodec_free_context(&ctx);
    }
    state.SetItemsProcessed(frames);
}

void BM_EncodeMediaCodec(benchmark::State& state) {
    if (pictures().empty()) return state.SkipWithError("no pictures");
    sp<ALooper> looper = new ALooper;
    looper->start();
    int64_t frames = 0;
    for (auto _ : state) {
        sp<MediaCodec> codec = MediaCodec::CreateByType(looper, AString("video/avc"), true);
        sp<AMessage> format = new AMessage;
        format->setString("mime", "video/avc");
        format->setInt32("width", kWidth);
        format->setInt32("height", kHeight);
        format->setInt32("bitrate", kBitrate);
        format->setInt32("frame-rate", 30);
        format->setInt32("i-frame-interval", 1);
        format->setInt32("color-format", COLOR_FormatYUV420Planar);
        format->setInt32("profile", AVCProfileHigh);
        codec->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE);
        codec->start();
        int queued = 0;
        bool eos = false;
        while (!eos) {
            size_t index;
            // Same scheme as in BM_DecodeMediaCodec: pictures first, then one empty end-of-stream
            // buffer, then no more input.
            const bool took = queued <= kEncodeFrames && codec->dequeueInputBuffer(&index, 0) == OK;
            if (took) {
                if (queued == kEncodeFrames) {
                    codec->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
                } else {
                    sp<MediaCodecBuffer> buf;
                    codec->getInputBuffer(index, &buf);
                    fillFrame(buf->data(), queued);
                    // Times are in microseconds, 33,333 for a frame at 30 fps, so picture 29 is
                    // stamped 966,657.
                    codec->queueInputBuffer(index, 0, kFrameBytes, queued * 33333LL, 0);
                }
                ++queued;
            }
            size_t offset, size;
            int64_t t;
            uint32_t flags;
            if (codec->dequeueOutputBuffer(&index, &offset, &size, &t, &flags, took ? 0 : kTimeoutUs) == OK) {
                eos = (flags & MediaCodec::BUFFER_FLAG_EOS) != 0;
                // The codec config buffer holds parameter sets and not a picture, so counting it
                // would overstate the frame rate.
                if (!eos && !(flags & MediaCodec::BUFFER_FLAG_CODECCONFIG)) ++frames;
                codec->releaseOutputBuffer(index);
            }
        }
        codec->release();
    }
    looper->stop();
    state.SetItemsProcessed(frames);
}

}  // namespace

// The codecs work on threads of their own, so the rates are taken from wall time; the CPU time of
// the benchmark thread would miss much of the work.
BENCHMARK(BM_DecodeFFmpegDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeMediaCodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFFmpegDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeMediaCodec)->Unit(benchmark::kMillisecond)->UseRealTime();
