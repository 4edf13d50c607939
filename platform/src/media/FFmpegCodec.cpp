// Stands in for the platform's codec components: libavcodec decoders and encoders (libx264, libx265,
// FFmpeg's AAC), with libswscale and libswresample for the platform's buffer layouts.
#include "FFmpegCodec.h"

#define LOG_TAG "FFmpegCodec"
#include <algorithm>
#include <cstring>
#include <deque>
#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <log/log.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <platform/YuvToRgba.h>
#include <string>
#include <strings.h>
#include <system/graphics.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "CpuCores.h"
#include "FFmpegUtils.h"
#include <platform/RgbToI420.h>

namespace platform::media {

using namespace android;

namespace {

constexpr AVRational kMicroseconds = {1, 1000000};
constexpr size_t kDefaultVideoInputBytes = 2 * 1024 * 1024;
constexpr size_t kDefaultAudioInputBytes = 64 * 1024;
constexpr size_t kMinAudioOutputBytes = 64 * 1024;
constexpr size_t kMinEncodedOutputBytes = 1024 * 1024;
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
constexpr int kDefaultFrameRate = 30;
constexpr int kDefaultVideoBitrate = 4000000;
constexpr int kDefaultAudioBitrate = 128000;
constexpr int kDefaultSampleRate = 48000;
constexpr int kDefaultChannels = 2;
constexpr int kAacFrameSamples = 1024;
constexpr int kOpusSampleRate = 48000;
// The most an Opus stream can skip at its start: its header's pre-skip is a 16-bit count of 48 kHz samples.
constexpr int64_t kOpusMaxPreSkipSamples = 65535;
constexpr int64_t kNsPerSecond = 1000000000;
constexpr int kVorbisTrailerBytes = 4;
// Codec threads at most; never more than the processors the process may run on.
constexpr int kCodecThreads = 4;
// Video decoders up to this many pixels a picture (4K) decode on two threads: several times real time at 1080p,
// above it at 4K, and each more frame thread holds pictures of its own (12 MB each at 4K).
constexpr int64_t kTwoThreadDecoderMaxPixels = 3840 * 2176;
constexpr int kSmallDecoderThreads = 2;
// Threads of an H.264 encoder: one a processor the process may run on, up to this many (more only hold more
// frames without encoding faster).
constexpr int kH264EncoderThreads = 8;
// Bytes of input pictures an H.264 encoder's frame threads may hold at once (each thread past the first holds
// one frame back): it runs as many frame threads as fit, and when not even two fit its threads share each frame by
// slices (see openEncoder). Eight threads on 1080p pictures fit, five on 4K ones (each more thread costs about
// 60 MB there, its own reconstructed and reference frames included).
constexpr int64_t kFrameThreadsBudgetBytes = int64_t{60} << 20;
// HDR10+ payloads kept for frames not decoded yet; older ones belong to frames the decoder dropped.
constexpr size_t kMaxPendingHdr10Plus = 32;
// Damaged samples a video decoder conceals in a row (skipping them, as a device decoder shows the previous
// picture); past this many without a picture in between the stream cannot be decoded and the codec fails.
constexpr int kMaxConcealedSamplesInARow = 30;
// Input times kept to give encoded frames their exact time back when the encoder counts in frames:
// more than the frames an encoder holds (threads, B-frames, look-ahead).
constexpr size_t kEncoderTimeSlots = 128;

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

int32_t findInt(const sp<AMessage>& msg, const char* key, int32_t fallback) {
    int32_t v;
    return msg->findInt32(key, &v) ? v : fallback;
}

AVPixelFormat pixelFormatOfColorFormat(int32_t colorFormat, bool tenBit) {
    switch (colorFormat) {
        case COLOR_FormatYUV420SemiPlanar: return AV_PIX_FMT_NV12;
        case COLOR_FormatYUVP010:
        case COLOR_QCOM_FormatYUV420Packed10bit: return AV_PIX_FMT_P010LE;
        case COLOR_FormatYUV420Planar: return AV_PIX_FMT_YUV420P;
        default: return tenBit ? AV_PIX_FMT_P010LE : AV_PIX_FMT_YUV420P;
    }
}

// The J (full-range) format of an 8-bit planar layout; other formats as they are. Converted from a J format,
// swscale brings the samples into the limited range of the output.
AVPixelFormat fullRangeFormatOf(AVPixelFormat f) {
    switch (f) {
        case AV_PIX_FMT_YUV420P: return AV_PIX_FMT_YUVJ420P;
        case AV_PIX_FMT_YUV422P: return AV_PIX_FMT_YUVJ422P;
        case AV_PIX_FMT_YUV444P: return AV_PIX_FMT_YUVJ444P;
        case AV_PIX_FMT_YUV440P: return AV_PIX_FMT_YUVJ440P;
        case AV_PIX_FMT_YUV411P: return AV_PIX_FMT_YUVJ411P;
        default: return f;
    }
}

bool isFullRangeFormat(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
           f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

int32_t colorFormatOfPixelFormat(AVPixelFormat f) {
    switch (f) {
        case AV_PIX_FMT_NV12: return COLOR_FormatYUV420SemiPlanar;
        case AV_PIX_FMT_P010LE: return COLOR_FormatYUVP010;
        default: return COLOR_FormatYUV420Planar;
    }
}

// Xiph lacing of the three Vorbis headers, with an empty comment header.
std::vector<uint8_t> vorbisExtradata(const std::vector<uint8_t>& id, const std::vector<uint8_t>& setup) {
    static const uint8_t kComment[] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::vector<uint8_t> out = {2};
    for (size_t len : {id.size(), sizeof(kComment)}) {
        while (len >= 255) {
            out.push_back(255);
            len -= 255;
        }
        out.push_back(static_cast<uint8_t>(len));
    }
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), kComment, kComment + sizeof(kComment));
    out.insert(out.end(), setup.begin(), setup.end());
    return out;
}

// The VPS, SPS and PPS units of HEVC configuration in start-code form, without the SEI around them.
std::vector<uint8_t> hevcParameterSets(const uint8_t* data, size_t size) {
    constexpr int kFirstParameterSet = 32, kLastParameterSet = 34;  // VPS, SPS, PPS
    std::vector<uint8_t> out;
    size_t start = SIZE_MAX;
    auto take = [&](size_t end) {
        if (start == SIZE_MAX || start >= end) return;
        const int type = (data[start] >> 1) & 0x3f;
        if (type >= kFirstParameterSet && type <= kLastParameterSet) out.insert(out.end(), data + start, data + end);
    };
    for (size_t i = 0; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            take(i);
            start = i + 3;
            i += 2;
        }
    }
    take(size);
    return out;
}

// general_level_idc of the first SPS of HEVC configuration in start-code form; 0 when there is none.
int hevcLevelIdc(const uint8_t* data, size_t size) {
    constexpr int kSpsType = 33;
    constexpr size_t kLevelOffset = 14;  // NAL header, ids, profile space to constraint flags
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || ((data[i + 3] >> 1) & 0x3f) != kSpsType) continue;
        // Unescapes until the level byte.
        std::vector<uint8_t> rbsp;
        int zeros = 0;
        for (size_t j = i + 3; j < size && rbsp.size() <= kLevelOffset; ++j) {
            if (zeros >= 2 && data[j] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[j] == 0 ? zeros + 1 : 0;
            rbsp.push_back(data[j]);
        }
        return rbsp.size() > kLevelOffset ? rbsp[kLevelOffset] : 0;
    }
    return 0;
}

// The raw decoder gives 8-, 24- and 32-bit integer PCM as 16-bit PCM, as the platform's does; other PCM as it
// comes.
int32_t rawOutputEncoding(int32_t input) {
    return input == kAudioEncodingPcm8bit || input == kAudioEncodingPcm24bitPacked || input == kAudioEncodingPcm32bit
               ? kAudioEncodingPcm16bit
               : input;
}

// Raw decoder input in its output encoding: an unsigned 8-bit sample becomes the signed 16-bit one of its level,
// a 24- or 32-bit little-endian sample keeps its two top bytes.
void rawPcmToOutput(const uint8_t* data, size_t size, int32_t encoding, std::vector<uint8_t>* out) {
    constexpr size_t kOutBytesPerSample = 2;
    if (encoding == kAudioEncodingPcm8bit) {
        constexpr int kUnsignedZero8 = 128;
        constexpr int kShiftTo16Bits = 8;
        out->resize(size * kOutBytesPerSample);
        for (size_t i = 0; i < size; ++i) {
            const uint16_t s = static_cast<uint16_t>((data[i] - kUnsignedZero8) * (1 << kShiftTo16Bits));
            (*out)[i * kOutBytesPerSample] = static_cast<uint8_t>(s);
            (*out)[i * kOutBytesPerSample + 1] = static_cast<uint8_t>(s >> kShiftTo16Bits);
        }
        return;
    }
    const size_t inBytesPerSample =
        encoding == kAudioEncodingPcm24bitPacked ? 3 : (encoding == kAudioEncodingPcm32bit ? 4 : 0);
    if (inBytesPerSample == 0) {
        out->assign(data, data + size);
        return;
    }
    const size_t samples = size / inBytesPerSample;
    out->resize(samples * kOutBytesPerSample);
    for (size_t i = 0; i < samples; ++i) {
        const uint8_t* top = data + (i + 1) * inBytesPerSample - kOutBytesPerSample;
        (*out)[i * kOutBytesPerSample] = top[0];
        (*out)[i * kOutBytesPerSample + 1] = top[1];
    }
}

// A decoded frame referenced with the conversion that gives its output layout.
class HeldPicture : public DeferredPicture {
public:
    HeldPicture(std::shared_ptr<SwsContext> sws, int width, int height, AVPixelFormat dst)
        : mSws(std::move(sws)), mWidth(width), mHeight(height), mDst(dst) {}
    size_t size() const override { return static_cast<size_t>(av_image_get_buffer_size(mDst, mWidth, mHeight, 1)); }
    bool writePacked(uint8_t* target) const override {
        uint8_t* planes[4] = {nullptr};
        int strides[4] = {0};
        if (av_image_fill_arrays(planes, strides, target, mDst, mWidth, mHeight, 1) < 0) return false;
        return writePlanes(planes, strides);
    }
    bool writePlanes(uint8_t* const planes[4], const int strides[4]) const override {
        return sws_scale(mSws.get(), frame->data, frame->linesize, 0, mHeight, planes, strides) == mHeight;
    }

    std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};

private:
    std::shared_ptr<SwsContext> mSws;
    const int mWidth, mHeight;
    const AVPixelFormat mDst;
};

}  // namespace

struct FFmpegCodec::State {
    const CodecDescription& desc;
    const bool video;
    const bool passthrough;  // raw PCM "decoder"
    const bool vorbis;
    const bool hevc;
    sp<AMessage> format;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx;
    std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
    // Shared with the deferred pictures converted through it.
    std::shared_ptr<SwsContext> sws;
    bool deferredPictures = false;
    std::unique_ptr<SwrContext, SwrDeleter> swr;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    std::vector<std::vector<uint8_t>> csd;  // decoder codec-config, in order
    std::vector<uint8_t> pendingPassthrough;
    std::deque<std::pair<int64_t, std::vector<uint8_t>>> hdr10Plus;  // decoder input time, payload
    int64_t passthroughTimeUs = 0;
    bool passthroughReady = false;
    bool passthroughEos = false;
    bool eosSent = false;
    // The flush packet (frame) waits until the codec asks for input: libavcodec drops a decoder's packet still
    // buffered in front of it when the flush packet arrives, and refuses an encoder's flush while it holds a frame.
    bool drainPending = false;
    bool encoderDrained = false;
    bool configEmitted = false;
    // Video encoders: inputs kept before a frame comes back (said as the output format's "latency"), the
    // inputs given so far, and whether a frame has come back yet.
    int heldFrames = 0;
    int64_t framesSent = 0;
    bool frameReturned = false;
    // Damaged samples since the last picture (video decoders), errors since the last sample given (audio decoders:
    // audio frames decode each on its own, so a damaged one is skipped however many come in a row, its time left
    // empty for the client to fill; only a decoder that keeps failing without new input fails).
    int concealedInARow = 0;
    // Video output layout.
    int width = 0, height = 0;
    AVPixelFormat outPixFmt = AV_PIX_FMT_NONE;
    int32_t requestedColorFormat = 0;
    // Audio output layout.
    int outChannels = 0, outRate = 0, maxChannels = 8;
    AVSampleFormat outSampleFmt = AV_SAMPLE_FMT_S16;
    int64_t nextAudioTimeUs = -1;
    // Audio decoders drop the encoder's priming ("encoder-delay", Opus's codec delay) at the stream's start and
    // its padding ("encoder-padding") at its end. Each sample is held until the next one comes, so that
    // the last one is known when the end of stream arrives; libavcodec cuts the frames by the packets' skip side
    // data.
    bool trim = false;
    int32_t trimDelay = 0, trimPadding = 0;
    bool startPending = true;  // the next sample is the first since configure or flush
    int64_t streamStartUs = INT64_MIN;
    std::unique_ptr<AVPacket, PacketDeleter> held{av_packet_alloc()};
    bool hasHeld = false;
    // Encoder input.
    int inWidth = 0, inHeight = 0;
    AVPixelFormat inPixFmt = AV_PIX_FMT_YUV420P;
    int inChannels = 0, inRate = 0;
    int64_t fifoStartUs = -1;
    int64_t fifoSamplesOut = 0;
    bool surfaceOutput = false;
    std::unique_ptr<SwsContext, SwsDeleter> planesSws;
    AVPixelFormat planesFmt = AV_PIX_FMT_NONE;
    int planesW = 0, planesH = 0;
    std::vector<uint8_t> yuvToRgbScratch;  // YUV input in other colours than the encoder's, as RGBA
    // Video encoders in the frame rate's time base: each input's tick (strictly increasing) and time.
    bool frameTicks = false;
    int64_t lastTick = INT64_MIN;
    std::vector<std::pair<int64_t, int64_t>> tickTimes =
        std::vector<std::pair<int64_t, int64_t>>(kEncoderTimeSlots, {INT64_MIN, 0});
    size_t nextTickSlot = 0;
    bool syncRequested = false;
    // HEVC takes a new bitrate by draining and reopening its encoder before the next picture; the drained
    // packets come out first.
    bool reopenPending = false;
    int fixedLevelIdc = 0;  // the first encoder's level, kept by its replacements so the SPS stays the same
    std::deque<std::unique_ptr<AVPacket, PacketDeleter>> drained;

    State(const CodecDescription& d)
        : desc(d), video(strncasecmp(d.mime, "video/", 6) == 0), passthrough(d.ffmpegName[0] == '\0'),
          vorbis(strcasecmp(d.mime, MEDIA_MIMETYPE_AUDIO_VORBIS) == 0),
          hevc(strcasecmp(d.mime, MEDIA_MIMETYPE_VIDEO_HEVC) == 0) {}

    status_t openDecoder();
    status_t openEncoder();
    // The reused frame with a new buffer of the video encoder's input picture; null when out of memory.
    AVFrame* videoInputFrame();
    // Sends a raw picture to the video encoder at `timeUs`, a key frame when one was requested.
    status_t encodeFrame(AVFrame* f, int64_t timeUs);
    void setBitrate(int32_t bitsPerSecond);
    status_t reopenEncoder();
    int64_t timeOfPacket(int64_t pts) const;
    status_t decodeFrameToOutput(CodecOutput* out, sp<AMessage>* newFormat);
    // A decoder's error on one sample: true when it is concealed and decoding goes on.
    bool conceal(int err, const char* step);
    // Sends the held sample, with the padding to cut when it is the last one; -EAGAIN while the decoder is full.
    status_t sendHeld(bool last);

    // Decoded output of at most `capacity` bytes, which `fill` writes straight into the client's buffer when it
    // gives one, else into `data`; `fill` returns the bytes it wrote, or a negative value on failure.
    template <typename Fill>
    static status_t writeOutput(CodecOutput* out, size_t capacity, Fill&& fill) {
        out->direct = static_cast<bool>(out->allocate);
        uint8_t* target = nullptr;
        if (out->direct) {
            target = out->allocate(capacity);
        } else {
            out->data.resize(capacity);
            target = out->data.data();
        }
        if (!target) return NO_MEMORY;
        const int64_t written = fill(target);
        if (written < 0) return UNKNOWN_ERROR;
        if (out->direct) {
            out->directSize = static_cast<size_t>(written);
        } else {
            out->data.resize(static_cast<size_t>(written));
        }
        return OK;
    }
};

FFmpegCodec::FFmpegCodec(const CodecDescription& desc) : mState(new State(desc)) {}
FFmpegCodec::~FFmpegCodec() = default;

bool FFmpegCodec::isVideo() const { return mState->video; }

bool FFmpegCodec::takeFormatChange() {
    bool c = mFormatChanged;
    mFormatChanged = false;
    return c;
}

status_t FFmpegCodec::configure(const sp<AMessage>& format) {
    State& s = *mState;
    s.format = format->dup();
    s.ctx.reset();
    s.csd.clear();
    s.configEmitted = false;
    s.heldFrames = 0;
    s.framesSent = 0;
    s.frameReturned = false;
    s.concealedInARow = 0;
    s.eosSent = false;
    s.encoderDrained = false;
    s.drained.clear();
    s.reopenPending = false;
    s.fixedLevelIdc = 0;
    for (int i = 0;; ++i) {
        sp<ABuffer> b;
        char name[16];
        snprintf(name, sizeof(name), "csd-%d", i);
        if (!format->findBuffer(name, &b) || b == nullptr) break;
        s.csd.emplace_back(b->data(), b->data() + b->size());
    }
    s.requestedColorFormat = findInt(format, "color-format", 0);
    s.maxChannels = findInt(format, "max-output-channel-count", 8);
    s.trimDelay = std::max(0, findInt(format, "encoder-delay", 0));
    s.trimPadding = std::max(0, findInt(format, "encoder-padding", 0));
    s.trim = !s.desc.encoder && !s.video && !s.passthrough && (s.trimDelay > 0 || s.trimPadding > 0);
    s.startPending = true;
    s.streamStartUs = INT64_MIN;
    av_packet_unref(s.held.get());
    s.hasHeld = false;
    s.outSampleFmt = findInt(format, "pcm-encoding", kAudioEncodingPcm16bit) == kAudioEncodingPcmFloat
                         ? AV_SAMPLE_FMT_FLT
                         : AV_SAMPLE_FMT_S16;
    if (s.desc.encoder) return s.openEncoder();
    if (s.passthrough) return OK;
    if (!avcodec_find_decoder_by_name(s.desc.ffmpegName)) return NAME_NOT_FOUND;
    return OK;
}

status_t FFmpegCodec::State::openDecoder() {
    const AVCodec* codec = avcodec_find_decoder_by_name(desc.ffmpegName);
    if (!codec) return NAME_NOT_FOUND;
    ctx.reset(avcodec_alloc_context3(codec));
    if (!ctx) return NO_MEMORY;
    std::vector<uint8_t> extra;
    if (vorbis && csd.size() >= 2) {
        extra = vorbisExtradata(csd[0], csd[1]);
    } else if (!csd.empty() && strcasecmp(desc.mime, MEDIA_MIMETYPE_AUDIO_OPUS) == 0) {
        extra = csd[0];  // the OpusHead; the delays in csd-1/2 are in it as well
        // The codec delay (csd-1, in nanoseconds) is cut at the stream's start like an AAC priming.
        if (csd.size() >= 2 && csd[1].size() == sizeof(int64_t)) {
            int64_t delayNs = 0;
            memcpy(&delayNs, csd[1].data(), sizeof(delayNs));
            const int64_t samples = av_rescale(std::max<int64_t>(delayNs, 0), kOpusSampleRate, kNsPerSecond);
            trimDelay = static_cast<int32_t>(std::min(std::max<int64_t>(samples, 0), kOpusMaxPreSkipSamples));
            trim = trimDelay > 0 || trimPadding > 0;
        }
    } else {
        for (const auto& c : csd) extra.insert(extra.end(), c.begin(), c.end());
    }
    if (!extra.empty()) {
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(ctx->extradata, extra.data(), extra.size());
        ctx->extradata_size = static_cast<int>(extra.size());
    }
    ctx->pkt_timebase = kMicroseconds;
    if (video) {
        ctx->width = findInt(format, "width", 0);
        ctx->height = findInt(format, "height", 0);
        const int64_t pixels = static_cast<int64_t>(ctx->width) * ctx->height;
        ctx->thread_count = std::min(
            platform::usableCores(),
            pixels > 0 && pixels <= kTwoThreadDecoderMaxPixels ? kSmallDecoderThreads : kCodecThreads);
    } else {
        ctx->sample_rate = findInt(format, "sample-rate", 0);
        av_channel_layout_default(&ctx->ch_layout, findInt(format, "channel-count", 0));
    }
    int err = avcodec_open2(ctx.get(), codec, nullptr);
    if (err < 0) {
        char buf[128];
        ALOGE("cannot open %s: %s", desc.ffmpegName, ffmpegError(err, buf, sizeof(buf)));
        ctx.reset();
        return ERROR_UNSUPPORTED;
    }
    return OK;
}

status_t FFmpegCodec::State::openEncoder() {
    const AVCodec* codec = avcodec_find_encoder_by_name(desc.ffmpegName);
    if (!codec) return NAME_NOT_FOUND;
    ctx.reset(avcodec_alloc_context3(codec));
    if (!ctx) return NO_MEMORY;
    ctx->time_base = kMicroseconds;
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (video) {
        inWidth = ctx->width = findInt(format, "width", kDefaultWidth);
        inHeight = ctx->height = findInt(format, "height", kDefaultHeight);
        if (ctx->width <= 0 || ctx->height <= 0 || (ctx->width & 1) || (ctx->height & 1)) return BAD_VALUE;
        float fps = 0;
        if (!format->findAsFloat("frame-rate", &fps) || fps <= 0) fps = kDefaultFrameRate;
        ctx->framerate = av_d2q(fps, 1000000);
        // H.264 counts time in frames, so its stream timing says the frame rate; the input times are kept
        // and given back to the encoded frames.
        frameTicks = !hevc;
        if (frameTicks) ctx->time_base = av_inv_q(ctx->framerate);
        lastTick = INT64_MIN;
        std::fill(tickTimes.begin(), tickTimes.end(), std::make_pair(INT64_MIN, int64_t{0}));
        nextTickSlot = 0;
        syncRequested = false;
        ctx->bit_rate = findInt(format, "bitrate", kDefaultVideoBitrate);
        float iframeSeconds = 1;
        format->findAsFloat("i-frame-interval", &iframeSeconds);
        ctx->gop_size = iframeSeconds <= 0 ? 1 : std::max(1, static_cast<int>(fps * iframeSeconds + 0.5f));
        ctx->max_b_frames = std::max(0, findInt(format, "max-bframes", 0));
        const int32_t profile = findInt(format, "profile", 0);
        const bool hevc = strcasecmp(desc.mime, MEDIA_MIMETYPE_VIDEO_HEVC) == 0;
        const bool tenBit = hevc && (profile == HEVCProfileMain10 || profile == HEVCProfileMain10HDR10 ||
                                     profile == HEVCProfileMain10HDR10Plus);
        ctx->pix_fmt = tenBit ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
        inPixFmt = pixelFormatOfColorFormat(requestedColorFormat, tenBit);
        ffmpegColorsFromPlatform(findInt(format, "color-range", 0), findInt(format, "color-standard", 0),
                                 findInt(format, "color-transfer", 0), &ctx->color_range, &ctx->color_primaries,
                                 &ctx->color_trc, &ctx->colorspace);
        ctx->thread_count = std::min(platform::usableCores(), hevc ? kCodecThreads : kH264EncoderThreads);
        // A rate capped at the bitrate over one second (the VBV maximum rate and buffer), as a device encoder
        // holds its bitrate; libx264 can change it while it runs, libx265 takes it at its (re)opening.
        ctx->rc_max_rate = ctx->bit_rate;
        ctx->rc_buffer_size = static_cast<int>(ctx->bit_rate);
        if (!hevc) {
            av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
            if (profile == AVCProfileBaseline || profile == AVCProfileConstrainedBaseline) {
                av_opt_set(ctx->priv_data, "profile", "baseline", 0);
            } else if (profile == AVCProfileMain) {
                av_opt_set(ctx->priv_data, "profile", "main", 0);
            } else {
                av_opt_set(ctx->priv_data, "profile", "high", 0);
            }
            // Without look-ahead delay; with variable-rate input libx264 holds a frame back to learn its duration,
            // so rate control works from the frame rate (times are kept). Frame threads, each holding a frame, as
            // many as the budget of held pictures allows, unless the caller asks for one output per input
            // ("latency" 1) or not even two fit: then the threads share each frame.
            const int64_t frameBytes = static_cast<int64_t>(ctx->width) * ctx->height +
                                       2 * static_cast<int64_t>((ctx->width + 1) / 2) * ((ctx->height + 1) / 2);
            const int64_t fitting = 1 + kFrameThreadsBudgetBytes / std::max<int64_t>(1, frameBytes);
            const int frameThreads = static_cast<int>(std::min<int64_t>(ctx->thread_count, fitting));
            const bool oneOutPerInput = findInt(format, "latency", 0) == 1 || frameThreads <= 1;
            if (!oneOutPerInput) ctx->thread_count = frameThreads;
            av_opt_set(ctx->priv_data, "x264-params",
                       oneOutPerInput ? "rc-lookahead=0:sync-lookahead=0:sliced-threads=1:force-cfr=1"
                                      : "rc-lookahead=0:sync-lookahead=0:force-cfr=1",
                       0);
            heldFrames = oneOutPerInput ? 0 : ctx->thread_count - 1;
        } else {
            av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
            // Closed GOPs, so that decoding can start at every sync sample; x265 looks ahead at least one
            // frame beyond a run of B-frames.
            av_opt_set_int(ctx->priv_data, "forced-idr", 1, 0);
            std::string params = "log-level=error:frame-threads=1:open-gop=0:rc-lookahead=" +
                                 std::to_string(ctx->max_b_frames > 0 ? ctx->max_b_frames + 1 : 0);
            constexpr int kLevelIdcPerTenth = 3;  // general_level_idc is 30 times the level
            if (fixedLevelIdc > 0) params += ":level-idc=" + std::to_string(fixedLevelIdc / kLevelIdcPerTenth);
            HDRStaticInfo info;
            if (ColorUtils::getHDRStaticInfoFromFormat(format, &info)) {
                const auto& t = info.sType1;
                char md[192];
                snprintf(md, sizeof(md), ":hdr10=1:master-display=G(%u,%u)B(%u,%u)R(%u,%u)WP(%u,%u)L(%u,%u):max-cll=%u,%u",
                         t.mG.x, t.mG.y, t.mB.x, t.mB.y, t.mR.x, t.mR.y, t.mW.x, t.mW.y,
                         static_cast<unsigned>(t.mMaxDisplayLuminance) * 10000u, t.mMinDisplayLuminance,
                         t.mMaxContentLightLevel, t.mMaxFrameAverageLightLevel);
                params += md;
            }
            av_opt_set(ctx->priv_data, "x265-params", params.c_str(), 0);
        }
    } else {
        inRate = ctx->sample_rate = findInt(format, "sample-rate", kDefaultSampleRate);
        inChannels = findInt(format, "channel-count", kDefaultChannels);
        if (inRate <= 0 || inChannels <= 0 || inChannels > 8) return BAD_VALUE;
        av_channel_layout_default(&ctx->ch_layout, inChannels);
        ctx->bit_rate = findInt(format, "bitrate", kDefaultAudioBitrate);
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx->profile = FF_PROFILE_AAC_LOW;
    }
    int err = avcodec_open2(ctx.get(), codec, nullptr);
    if (err < 0) {
        char buf[128];
        ALOGE("cannot open %s: %s", desc.ffmpegName, ffmpegError(err, buf, sizeof(buf)));
        ctx.reset();
        return BAD_VALUE;
    }
    if (!video) {
        SwrContext* r = nullptr;
        AVChannelLayout in;
        av_channel_layout_default(&in, inChannels);
        swr_alloc_set_opts2(&r, &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate, &in, AV_SAMPLE_FMT_S16, inRate, 0,
                            nullptr);
        swr.reset(r);
        if (!swr || swr_init(swr.get()) < 0) return NO_INIT;
        fifo.reset(av_audio_fifo_alloc(ctx->sample_fmt, inChannels, kAacFrameSamples * 4));
        fifoStartUs = -1;
        fifoSamplesOut = 0;
    }
    return OK;
}

size_t FFmpegCodec::inputBufferSize() const {
    const State& s = *mState;
    if (s.desc.encoder) {
        if (s.video) {
            const size_t bytesPerSample = s.inPixFmt == AV_PIX_FMT_P010LE ? 2 : 1;
            return static_cast<size_t>(s.inWidth) * s.inHeight * 3 / 2 * bytesPerSample;
        }
        return kDefaultAudioInputBytes;
    }
    int32_t maxInput = findInt(s.format, "max-input-size", 0);
    if (maxInput > 0) return static_cast<size_t>(maxInput);
    return s.video ? kDefaultVideoInputBytes : kDefaultAudioInputBytes;
}

size_t FFmpegCodec::outputBufferSize() const {
    const State& s = *mState;
    if (s.desc.encoder) {
        return std::max(kMinEncodedOutputBytes, static_cast<size_t>(s.inWidth) * s.inHeight * 3 / 2);
    }
    if (s.video) {
        const int w = s.width ? s.width : findInt(s.format, "width", kDefaultWidth);
        const int h = s.height ? s.height : findInt(s.format, "height", kDefaultHeight);
        return static_cast<size_t>(w) * h * 3;
    }
    return kMinAudioOutputBytes;
}

status_t FFmpegCodec::send(const uint8_t* data, size_t size, int64_t timeUs, uint32_t flags) {
    State& s = *mState;
    if (!s.desc.encoder) {
        if (flags & BUFFER_FLAG_CODEC_CONFIG) {
            if (!s.ctx) {
                s.csd.emplace_back(data, data + size);
                return OK;
            }
            if (!s.video) return OK;  // audio configuration is fixed once open
        }
        if (s.passthrough) {
            if (s.passthroughReady) return -EAGAIN;
            rawPcmToOutput(data, size, findInt(s.format, "pcm-encoding", kAudioEncodingPcm16bit), &s.pendingPassthrough);
            s.passthroughTimeUs = timeUs;
            s.passthroughReady = true;
            return OK;
        }
        if (!s.ctx) {
            status_t err = s.openDecoder();
            if (err != OK) return err;
        }
        if (s.vorbis && size >= static_cast<size_t>(kVorbisTrailerBytes)) size -= kVorbisTrailerBytes;
        if (size == 0) return OK;
        if (!s.video) s.concealedInARow = 0;
        av_packet_unref(s.packet.get());
        if (av_new_packet(s.packet.get(), static_cast<int>(size)) < 0) return NO_MEMORY;
        if (s.hevc) {
            av_shrink_packet(s.packet.get(), static_cast<int>(copyWithoutLatePrefixSei(data, size, s.packet->data)));
        } else {
            memcpy(s.packet->data, data, size);
        }
        s.packet->pts = s.packet->dts = timeUs;
        if (flags & BUFFER_FLAG_KEY_FRAME) s.packet->flags |= AV_PKT_FLAG_KEY;
        if (s.trim) {
            if (s.hasHeld && s.sendHeld(false) == -EAGAIN) return -EAGAIN;
            if (s.startPending) {
                // The priming is dropped at the stream's start only: after a seek elsewhere decoding starts there.
                s.startPending = false;
                if (s.streamStartUs == INT64_MIN) s.streamStartUs = timeUs;
                if (timeUs <= s.streamStartUs && s.trimDelay > 0) {
                    uint8_t* skip = av_packet_new_side_data(s.packet.get(), AV_PKT_DATA_SKIP_SAMPLES, 10);
                    if (!skip) return NO_MEMORY;
                    memset(skip, 0, 10);
                    AV_WL32(skip, static_cast<uint32_t>(s.trimDelay));
                }
            }
            av_packet_move_ref(s.held.get(), s.packet.get());
            s.hasHeld = true;
            return OK;
        }
        int err = avcodec_send_packet(s.ctx.get(), s.packet.get());
        if (err == AVERROR(EAGAIN)) return -EAGAIN;
        if (err < 0) {
            // A damaged sample is skipped, as a device decoder would conceal it.
            char buf[128];
            ALOGW("%s rejected a sample: %s", s.desc.ffmpegName, ffmpegError(err, buf, sizeof(buf)));
            if (s.video && ++s.concealedInARow > kMaxConcealedSamplesInARow) return UNKNOWN_ERROR;
            return OK;
        }
        std::vector<uint8_t> payload;
        if (s.hevc && findHdr10PlusPayload(data, size, &payload)) {
            if (s.hdr10Plus.size() >= kMaxPendingHdr10Plus) s.hdr10Plus.pop_front();
            s.hdr10Plus.emplace_back(timeUs, std::move(payload));
        }
        return OK;
    }
    if (!s.ctx) return NO_INIT;
    if (s.video) {
        const int w = s.inWidth, h = s.inHeight;
        uint8_t* planes[4] = {nullptr};
        int strides[4] = {0};
        if (av_image_fill_arrays(planes, strides, data, s.inPixFmt, w, h, 1) < 0) return BAD_VALUE;
        if (size < static_cast<size_t>(av_image_get_buffer_size(s.inPixFmt, w, h, 1))) return BAD_VALUE;
        AVFrame* f = s.videoInputFrame();
        if (!f) return NO_MEMORY;
        if (s.inPixFmt == s.ctx->pix_fmt) {
            av_image_copy(f->data, f->linesize, const_cast<const uint8_t**>(planes), strides, s.inPixFmt, w, h);
            return s.encodeFrame(f, timeUs);
        }
        if (!s.sws) {
            s.sws.reset(sws_getContext(w, h, s.inPixFmt, w, h, s.ctx->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr),
                        SwsDeleter());
            if (!s.sws) return NO_INIT;
        }
        sws_scale(s.sws.get(), planes, strides, 0, h, f->data, f->linesize);
        return s.encodeFrame(f, timeUs);
    }
    // PCM 16-bit interleaved into the FIFO of encoder frames.
    const int frameBytes = 2 * s.inChannels;
    const int samples = static_cast<int>(size / static_cast<size_t>(frameBytes));
    if (samples > 0) {
        if (s.fifoStartUs < 0) s.fifoStartUs = timeUs;
        std::vector<uint8_t> planar(static_cast<size_t>(samples) * 4 * static_cast<size_t>(s.inChannels));
        std::vector<uint8_t*> out(static_cast<size_t>(s.inChannels));
        for (int c = 0; c < s.inChannels; ++c) out[static_cast<size_t>(c)] = planar.data() + static_cast<size_t>(c) * samples * 4;
        const uint8_t* in[1] = {data};
        int converted = swr_convert(s.swr.get(), out.data(), samples, in, samples);
        if (converted > 0) av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(out.data()), converted);
    }
    return OK;
}

void FFmpegCodec::setSurfaceOutput(bool surface) { mState->surfaceOutput = surface; }

void FFmpegCodec::setDeferredPictures(bool deferred) { mState->deferredPictures = deferred && mState->video; }

namespace {

using RgbToI420 = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);

// libyuv's conversion of 8-bit RGB frames of the encoder's size into its BT.601 8-bit 4:2:0, the conversion
// swscale is set up for below for them; none when the frame needs swscale.
RgbToI420 rgbToI420(AVPixelFormat srcFmt, int width, int height, const AVCodecContext& ctx) {
    if (ctx.pix_fmt != AV_PIX_FMT_YUV420P || width != ctx.width || height != ctx.height ||
        ctx.colorspace == AVCOL_SPC_BT2020_NCL || ctx.colorspace == AVCOL_SPC_BT709) {
        return nullptr;
    }
    const bool full = ctx.color_range == AVCOL_RANGE_JPEG;
    switch (srcFmt) {
        case AV_PIX_FMT_RGBA:
        case AV_PIX_FMT_RGB0: return full ? libyuv::ABGRToJ420 : libyuv::ABGRToI420;
        case AV_PIX_FMT_BGRA: return full ? libyuv::ARGBToJ420 : libyuv::ARGBToI420;
        default: return nullptr;
    }
}

// The other matrices of 8-bit RGB frames of the encoder's size into its 8-bit 4:2:0: BT.709 and BT.2020 luma
// weights, chroma taken as libyuv takes it above.
bool matrixRgbToI420(AVPixelFormat srcFmt, int width, int height, const AVCodecContext& ctx,
                     platform::YuvWeights* weights) {
    if (ctx.pix_fmt != AV_PIX_FMT_YUV420P || width != ctx.width || height != ctx.height) return false;
    if (srcFmt != AV_PIX_FMT_RGBA && srcFmt != AV_PIX_FMT_RGB0 && srcFmt != AV_PIX_FMT_BGRA) return false;
    const bool full = ctx.color_range == AVCOL_RANGE_JPEG;
    if (ctx.colorspace == AVCOL_SPC_BT709) {
        *weights = {platform::kBt709Kr, platform::kBt709Kb, full};
        return true;
    }
    if (ctx.colorspace == AVCOL_SPC_BT2020_NCL) {
        *weights = {platform::kBt2020Kr, platform::kBt2020Kb, full};
        return true;
    }
    return false;
}

// Whether YUV in these colours is already in the encoder's: the matrix its RGB input is converted with (BT.709,
// BT.2020, else BT.601) and its range.
bool sameMatrix(const platform::media::ColorDescription& in, const AVCodecContext& ctx) {
    const int32_t encoderStandard = ctx.colorspace == AVCOL_SPC_BT709        ? COLOR_STANDARD_BT709
                                    : ctx.colorspace == AVCOL_SPC_BT2020_NCL ? COLOR_STANDARD_BT2020
                                                                             : COLOR_STANDARD_BT601_PAL;
    const int32_t inStandard = in.standard == COLOR_STANDARD_BT601_NTSC ? COLOR_STANDARD_BT601_PAL : in.standard;
    const bool full = ctx.color_range == AVCOL_RANGE_JPEG;
    return inStandard == encoderStandard && (in.range == COLOR_RANGE_FULL) == full;
}

void copyToI420(const uint8_t* const planes[4], const int linesizes[4], AVPixelFormat f, AVFrame* out, int width,
                int height) {
    if (f == AV_PIX_FMT_YUV420P) {
        libyuv::I420Copy(planes[0], linesizes[0], planes[1], linesizes[1], planes[2], linesizes[2], out->data[0],
                         out->linesize[0], out->data[1], out->linesize[1], out->data[2], out->linesize[2], width,
                         height);
    } else {
        (f == AV_PIX_FMT_NV12 ? libyuv::NV12ToI420 : libyuv::NV21ToI420)(
            planes[0], linesizes[0], planes[1], linesizes[1], out->data[0], out->linesize[0], out->data[1],
            out->linesize[1], out->data[2], out->linesize[2], width, height);
    }
}

}  // namespace

status_t FFmpegCodec::sendPlanes(const uint8_t* const planes[4], const int linesizes[4], int pixelFormat, int width,
                                 int height, int64_t timeUs, int32_t dataSpace) {
    State& s = *mState;
    if (!s.desc.encoder || !s.video || !s.ctx) return INVALID_OPERATION;
    const auto srcFmt = static_cast<AVPixelFormat>(pixelFormat);
    platform::media::ColorDescription inColors;
    platform::media::YuvPlanes yuv;
    if (platform::media::yuvPlanesOf(planes, linesizes, srcFmt, &yuv) &&
        platform::media::colorsOfDataSpace(dataSpace, &inColors) &&
        inColors.transfer == COLOR_TRANSFER_SDR_VIDEO && width == s.ctx->width &&
        height == s.ctx->height && s.ctx->pix_fmt == AV_PIX_FMT_YUV420P) {
        if (sameMatrix(inColors, *s.ctx)) {
            AVFrame* f = s.videoInputFrame();
            if (!f) return NO_MEMORY;
            copyToI420(planes, linesizes, srcFmt, f, width, height);
            return s.encodeFrame(f, timeUs);
        }
        // Through RGB, converted as a frame drawn from it would be, into the encoder's matrix.
        const int rgbaStride = width * 4;
        s.yuvToRgbScratch.resize(static_cast<size_t>(rgbaStride) * height);
        if (!platform::media::yuvToRgbaExact(yuv, width, height, inColors,
                                             s.yuvToRgbScratch.data(), rgbaStride, false)) {
            return BAD_VALUE;
        }
        const uint8_t* rgba[4] = {s.yuvToRgbScratch.data(), nullptr, nullptr, nullptr};
        const int rgbaLines[4] = {rgbaStride, 0, 0, 0};
        return sendPlanes(rgba, rgbaLines, AV_PIX_FMT_RGBA, width, height, timeUs, HAL_DATASPACE_UNKNOWN);
    }
    if (RgbToI420 convert = rgbToI420(srcFmt, width, height, *s.ctx)) {
        AVFrame* f = s.videoInputFrame();
        if (!f) return NO_MEMORY;
        convert(planes[0], linesizes[0], f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                f->linesize[2], width, height);
        return s.encodeFrame(f, timeUs);
    }
    platform::YuvWeights weights{};
    if (matrixRgbToI420(srcFmt, width, height, *s.ctx, &weights)) {
        AVFrame* f = s.videoInputFrame();
        if (!f) return NO_MEMORY;
        platform::weightedRgbToI420(planes[0], linesizes[0], srcFmt == AV_PIX_FMT_BGRA, weights, f->data[0],
                                    f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], width,
                                    height);
        return s.encodeFrame(f, timeUs);
    }
    if (!s.planesSws || srcFmt != s.planesFmt || width != s.planesW || height != s.planesH) {
        // RGB input: chroma is taken from every pixel and then filtered down, which swscale does in half the time
        // of its pairwise chroma input at 1080p.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(srcFmt);
        const int flags = SWS_BILINEAR | (d && (d->flags & AV_PIX_FMT_FLAG_RGB) ? SWS_FULL_CHR_H_INP : 0);
        s.planesSws.reset(sws_getContext(width, height, srcFmt, s.inWidth, s.inHeight, s.ctx->pix_fmt, flags, nullptr,
                                         nullptr, nullptr));
        if (!s.planesSws) return BAD_VALUE;
        if (d && (d->flags & AV_PIX_FMT_FLAG_RGB)) {
            const int space = s.ctx->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020
                              : s.ctx->colorspace == AVCOL_SPC_BT709   ? SWS_CS_ITU709
                                                                      : SWS_CS_ITU601;
            sws_setColorspaceDetails(s.planesSws.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(space), s.ctx->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0,
                                     1 << 16, 1 << 16);
        }
        s.planesFmt = srcFmt;
        s.planesW = width;
        s.planesH = height;
    }
    AVFrame* f = s.videoInputFrame();
    if (!f) return NO_MEMORY;
    sws_scale(s.planesSws.get(), planes, linesizes, 0, height, f->data, f->linesize);
    return s.encodeFrame(f, timeUs);
}

// libx264 applies a changed bitrate at its next picture; libx265 cannot change it while open.
void FFmpegCodec::State::setBitrate(int32_t bitsPerSecond) {
    format->setInt32("bitrate", bitsPerSecond);
    ctx->bit_rate = bitsPerSecond;
    ctx->rc_max_rate = bitsPerSecond;
    ctx->rc_buffer_size = bitsPerSecond;
    reopenPending = hevc;
}

status_t FFmpegCodec::State::reopenEncoder() {
    reopenPending = false;
    const size_t configSize = static_cast<size_t>(std::max(ctx->extradata_size, 0));
    const std::vector<uint8_t> config = hevcParameterSets(ctx->extradata, configSize);
    if (fixedLevelIdc == 0) fixedLevelIdc = hevcLevelIdc(ctx->extradata, configSize);
    avcodec_send_frame(ctx.get(), nullptr);
    for (;;) {
        std::unique_ptr<AVPacket, PacketDeleter> p(av_packet_alloc());
        if (!p) return NO_MEMORY;
        if (avcodec_receive_packet(ctx.get(), p.get()) != 0) break;
        drained.push_back(std::move(p));
    }
    const status_t err = openEncoder();
    if (err != OK) return err;
    if (config != hevcParameterSets(ctx->extradata, static_cast<size_t>(std::max(ctx->extradata_size, 0)))) {
        ALOGW("%s: parameter sets changed with the bitrate", desc.name);
    }
    return OK;
}

AVFrame* FFmpegCodec::State::videoInputFrame() {
    AVFrame* f = frame.get();
    av_frame_unref(f);
    f->format = ctx->pix_fmt;
    f->width = inWidth;
    f->height = inHeight;
    return av_frame_get_buffer(f, 0) < 0 ? nullptr : f;
}

status_t FFmpegCodec::State::encodeFrame(AVFrame* f, int64_t timeUs) {
    if (reopenPending) {
        const status_t err = reopenEncoder();
        if (err != OK) return err;
    }
    int64_t pts = timeUs;
    if (frameTicks) {
        // Times closer than a frame take the next tick; the encoder needs them strictly increasing.
        pts = av_rescale_q(timeUs, kMicroseconds, ctx->time_base);
        if (lastTick != INT64_MIN && pts <= lastTick) pts = lastTick + 1;
    }
    f->pts = pts;
    f->pict_type = syncRequested ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int err = avcodec_send_frame(ctx.get(), f);
    if (err == AVERROR(EAGAIN)) return -EAGAIN;
    if (err < 0) return UNKNOWN_ERROR;
    ++framesSent;
    syncRequested = false;
    if (frameTicks) {
        lastTick = pts;
        tickTimes[nextTickSlot] = {pts, timeUs};
        nextTickSlot = (nextTickSlot + 1) % tickTimes.size();
    }
    return OK;
}

int64_t FFmpegCodec::State::timeOfPacket(int64_t pts) const {
    if (!frameTicks) return pts;
    for (const auto& [tick, timeUs] : tickTimes) {
        if (tick == pts) return timeUs;
    }
    return av_rescale_q(pts, ctx->time_base, kMicroseconds);
}

status_t FFmpegCodec::setParameters(const sp<AMessage>& params) {
    State& s = *mState;
    for (size_t i = 0; i < params->countEntries(); ++i) {
        AMessage::Type type;
        const char* name = params->getEntryNameAt(i, &type);
        int32_t value = 0;
        if (s.desc.encoder && s.video && s.ctx && strcmp(name, "video-bitrate") == 0 && params->findInt32(name, &value)) {
            if (value <= 0) return BAD_VALUE;
            s.setBitrate(value);
        } else if (s.desc.encoder && s.video && strcmp(name, "request-sync") == 0) {
            s.syncRequested = true;
        } else {
            ALOGD("%s ignores parameter %s", s.desc.name, name);
        }
    }
    return OK;
}

bool FFmpegCodec::State::conceal(int err, const char* step) {
    if (err == AVERROR(ENOMEM) || ++concealedInARow > kMaxConcealedSamplesInARow) return false;
    char buf[128];
    ALOGW("%s %s, concealed: %s", desc.ffmpegName, step, ffmpegError(err, buf, sizeof(buf)));
    return true;
}

status_t FFmpegCodec::State::sendHeld(bool last) {
    if (last && trimPadding > 0) {
        size_t size = 0;
        uint8_t* skip = av_packet_get_side_data(held.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
        if (!skip) {
            skip = av_packet_new_side_data(held.get(), AV_PKT_DATA_SKIP_SAMPLES, 10);
            if (!skip) return NO_MEMORY;
            memset(skip, 0, 10);
        }
        AV_WL32(skip + 4, static_cast<uint32_t>(trimPadding));
    }
    const int err = avcodec_send_packet(ctx.get(), held.get());
    if (err == AVERROR(EAGAIN)) return -EAGAIN;
    if (err < 0) {
        char buf[128];
        ALOGW("%s rejected a sample: %s", desc.ffmpegName, ffmpegError(err, buf, sizeof(buf)));
    }
    av_packet_unref(held.get());
    hasHeld = false;
    return OK;
}

status_t FFmpegCodec::sendEos() {
    State& s = *mState;
    if (s.eosSent) return OK;
    s.eosSent = true;
    if (s.passthrough) {
        s.passthroughEos = true;
        return OK;
    }
    if (!s.ctx && !s.desc.encoder) {
        if (s.openDecoder() != OK) return OK;  // nothing was decoded: end at once
    }
    if (!s.ctx) return OK;
    if (!s.desc.encoder) {
        s.drainPending = true;
    } else if (s.video) {
        s.encoderDrained = true;
        s.drainPending = true;  // sent from receive(), once the encoder asks for input
    }  // audio encoders drain from receive(), after the FIFO
    return OK;
}

void FFmpegCodec::flush() {
    State& s = *mState;
    s.eosSent = false;
    s.drainPending = false;
    s.passthroughReady = false;
    s.passthroughEos = false;
    s.nextAudioTimeUs = -1;
    s.hdr10Plus.clear();
    s.concealedInARow = 0;
    s.startPending = true;
    av_packet_unref(s.held.get());
    s.hasHeld = false;
    if (s.desc.encoder) return;  // encoders are not flushed by their users
    if (s.ctx) avcodec_flush_buffers(s.ctx.get());
}

status_t FFmpegCodec::State::decodeFrameToOutput(CodecOutput* out, sp<AMessage>* newFormat) {
    AVFrame* f = frame.get();
    const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (video) {
        const auto srcFmt = static_cast<AVPixelFormat>(f->format);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(srcFmt);
        const bool tenBit = d && d->comp[0].depth > 8;
        const AVPixelFormat dst = surfaceOutput ? (tenBit ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12)
                                                : pixelFormatOfColorFormat(requestedColorFormat, tenBit);
        if (f->width != width || f->height != height || dst != outPixFmt || !sws) {
            width = f->width;
            height = f->height;
            outPixFmt = dst;
            // 8-bit full-range pictures are converted into the limited range, once, and reported so: every reader
            // of the output (the plain external sampling of a frame among them) then takes it as it is.
            const AVPixelFormat from = f->color_range == AVCOL_RANGE_JPEG ? fullRangeFormatOf(srcFmt) : srcFmt;
            const bool toLimited = isFullRangeFormat(from);
            sws.reset(sws_getContext(width, height, from, width, height, dst, SWS_POINT, nullptr, nullptr, nullptr),
                      SwsDeleter());
            if (!sws) return UNKNOWN_ERROR;
            sp<AMessage> fmt = new AMessage;
            fmt->setString("mime", MEDIA_MIMETYPE_VIDEO_RAW);
            fmt->setInt32("width", width);
            fmt->setInt32("height", height);
            fmt->setInt32("stride", width);
            fmt->setInt32("slice-height", height);
            fmt->setInt32("color-format", colorFormatOfPixelFormat(dst));
            fmt->setRect("crop", 0, 0, width - 1, height - 1);
            const AVColorRange outRange = toLimited ? AVCOL_RANGE_MPEG : f->color_range;
            ColorAspects a = codecAspectsFromFFmpeg(outRange, f->color_primaries, f->color_trc, f->colorspace);
            int32_t range, standard, transfer;
            ColorUtils::convertCodecColorAspectsToPlatformAspects(a, &range, &standard, &transfer);
            // An untagged stream gets what players show it as: BT.601 at standard definition, BT.709 above.
            platform::media::ColorDescription tagged;
            tagged.standard = standard;
            tagged.range = range;
            tagged.transfer = transfer;
            const platform::media::ColorDescription shown = platform::media::resolveColors(tagged, width, height);
            fmt->setInt32("color-range", shown.range);
            fmt->setInt32("color-standard", shown.standard);
            fmt->setInt32("color-transfer", shown.transfer);
            const AVFrameSideData* md = av_frame_get_side_data(f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
            const AVFrameSideData* cl = av_frame_get_side_data(f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
            HDRStaticInfo info;
            if (hdrStaticInfoFromFFmpeg(md ? reinterpret_cast<const AVMasteringDisplayMetadata*>(md->data) : nullptr,
                                        cl ? reinterpret_cast<const AVContentLightMetadata*>(cl->data) : nullptr,
                                        &info)) {
                ColorUtils::setHDRStaticInfoIntoFormat(info, fmt);
            }
            *newFormat = fmt;
        }
        const int size = av_image_get_buffer_size(dst, width, height, 1);
        if (deferredPictures && out->allocate) {
            auto picture = std::make_shared<HeldPicture>(sws, width, height, dst);
            if (!out->allocate(static_cast<size_t>(size)) || av_frame_ref(picture->frame.get(), f) < 0) {
                return NO_MEMORY;
            }
            out->direct = true;
            out->directSize = static_cast<size_t>(size);
            out->picture = std::move(picture);
            out->timeUs = pts;
            out->flags = 0;
            return OK;
        }
        const status_t written = writeOutput(out, static_cast<size_t>(size), [&](uint8_t* target) -> int64_t {
            uint8_t* planes[4] = {nullptr};
            int strides[4] = {0};
            av_image_fill_arrays(planes, strides, target, dst, width, height, 1);
            sws_scale(sws.get(), f->data, f->linesize, 0, height, planes, strides);
            return size;
        });
        if (written != OK) return written;
        out->timeUs = pts;
        out->flags = 0;
        return OK;
    }
    const int inChannels = f->ch_layout.nb_channels;
    const int channels = std::min(inChannels, std::max(1, maxChannels));
    if (channels != outChannels || f->sample_rate != outRate || !swr) {
        outChannels = channels;
        outRate = f->sample_rate;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        SwrContext* r = nullptr;
        swr_alloc_set_opts2(&r, &outLayout, outSampleFmt, outRate, &f->ch_layout,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        swr.reset(r);
        if (!swr || swr_init(swr.get()) < 0) return UNKNOWN_ERROR;
        sp<AMessage> fmt = new AMessage;
        fmt->setString("mime", MEDIA_MIMETYPE_AUDIO_RAW);
        fmt->setInt32("sample-rate", outRate);
        fmt->setInt32("channel-count", outChannels);
        fmt->setInt32("pcm-encoding", outSampleFmt == AV_SAMPLE_FMT_FLT ? kAudioEncodingPcmFloat : kAudioEncodingPcm16bit);
        *newFormat = fmt;
    }
    const int bytesPerSample = outSampleFmt == AV_SAMPLE_FMT_FLT ? 4 : 2;
    const int maxOut = swr_get_out_samples(swr.get(), f->nb_samples);
    const size_t frameBytes = static_cast<size_t>(bytesPerSample * outChannels);
    const status_t written =
        writeOutput(out, static_cast<size_t>(std::max(maxOut, 0)) * frameBytes, [&](uint8_t* target) -> int64_t {
            uint8_t* dst[1] = {target};
            const int n =
                swr_convert(swr.get(), dst, maxOut, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            return n < 0 ? -1 : static_cast<int64_t>(n) * static_cast<int64_t>(frameBytes);
        });
    if (written != OK) return written;
    if (pts != AV_NOPTS_VALUE) nextAudioTimeUs = pts;
    out->timeUs = nextAudioTimeUs < 0 ? 0 : nextAudioTimeUs;
    nextAudioTimeUs = out->timeUs + static_cast<int64_t>(f->nb_samples) * 1000000 / std::max(1, f->sample_rate);
    out->flags = 0;
    return OK;
}

status_t FFmpegCodec::receive(CodecOutput* out) {
    State& s = *mState;
    out->data.clear();
    out->direct = false;
    out->directSize = 0;
    out->flags = 0;
    out->picture.reset();
    if (s.passthrough) {
        if (s.passthroughReady) {
            if (!mOutputFormat) {
                sp<AMessage> fmt = new AMessage;
                fmt->setString("mime", MEDIA_MIMETYPE_AUDIO_RAW);
                fmt->setInt32("sample-rate", findInt(s.format, "sample-rate", kDefaultSampleRate));
                fmt->setInt32("channel-count", findInt(s.format, "channel-count", kDefaultChannels));
                fmt->setInt32("pcm-encoding",
                              rawOutputEncoding(findInt(s.format, "pcm-encoding", kAudioEncodingPcm16bit)));
                mOutputFormat = fmt;
                mFormatChanged = true;
            }
            out->data.swap(s.pendingPassthrough);
            out->timeUs = s.passthroughTimeUs;
            s.passthroughReady = false;
            return OK;
        }
        return s.passthroughEos ? ERROR_END_OF_STREAM : -EAGAIN;
    }
    if (!s.ctx) return s.eosSent ? ERROR_END_OF_STREAM : -EAGAIN;
    if (!s.desc.encoder) {
        int err = 0;
        do {
            err = avcodec_receive_frame(s.ctx.get(), s.frame.get());
            if (err == AVERROR(EAGAIN) && s.hasHeld) {
                // The held sample goes in when the next one or the end of stream has come.
                if (s.drainPending && s.sendHeld(true) == NO_MEMORY) return NO_MEMORY;
                if (!s.hasHeld) err = avcodec_receive_frame(s.ctx.get(), s.frame.get());
            }
            if (err == AVERROR(EAGAIN) && s.drainPending && !s.hasHeld) {
                s.drainPending = false;
                avcodec_send_packet(s.ctx.get(), nullptr);
                err = avcodec_receive_frame(s.ctx.get(), s.frame.get());
            }
            if (err == AVERROR(EAGAIN)) return -EAGAIN;
            if (err == AVERROR_EOF) return ERROR_END_OF_STREAM;
        } while (err < 0 && s.conceal(err, "could not decode a sample"));
        if (err < 0) return UNKNOWN_ERROR;
        if (s.video) s.concealedInARow = 0;
        sp<AMessage> newFormat;
        status_t st = s.decodeFrameToOutput(out, &newFormat);
        av_frame_unref(s.frame.get());
        if (newFormat != nullptr) {
            mOutputFormat = newFormat;
            mFormatChanged = true;
        }
        // A frame with HDR10+ metadata comes with a format of its own that carries the payload and the
        // frame's time.
        for (auto it = s.hdr10Plus.begin(); st == OK && it != s.hdr10Plus.end(); ++it) {
            if (it->first != out->timeUs) continue;
            sp<AMessage> fmt = mOutputFormat->dup();
            fmt->setBuffer("hdr10-plus-info", ABuffer::CreateAsCopy(it->second.data(), it->second.size()));
            fmt->setInt64("timeUs", out->timeUs);
            mOutputFormat = fmt;
            mFormatChanged = true;
            s.hdr10Plus.erase(it);
            break;
        }
        return st;
    }
    if (!s.configEmitted) {
        s.configEmitted = true;
        sp<AMessage> fmt = s.format->dup();
        if (s.video) fmt->setInt32("latency", s.heldFrames);
        if (s.ctx->extradata_size > 0) {
            sp<ABuffer> csd = ABuffer::CreateAsCopy(s.ctx->extradata, static_cast<size_t>(s.ctx->extradata_size));
            fmt->setBuffer("csd-0", csd);
            mOutputFormat = fmt;
            mFormatChanged = true;
            out->data.assign(s.ctx->extradata, s.ctx->extradata + s.ctx->extradata_size);
            out->timeUs = 0;
            out->flags = BUFFER_FLAG_CODEC_CONFIG;
            return OK;
        }
        mOutputFormat = fmt;
        mFormatChanged = true;
    }
    for (;;) {
        if (!s.drained.empty()) {
            av_packet_unref(s.packet.get());
            av_packet_move_ref(s.packet.get(), s.drained.front().get());
            s.drained.pop_front();
            break;
        }
        int err = avcodec_receive_packet(s.ctx.get(), s.packet.get());
        if (err == 0) break;
        if (err == AVERROR_EOF) return ERROR_END_OF_STREAM;
        if (err != AVERROR(EAGAIN)) return UNKNOWN_ERROR;
        if (s.video) {
            if (!s.drainPending) return -EAGAIN;
            s.drainPending = false;
            avcodec_send_frame(s.ctx.get(), nullptr);
            continue;
        }
        // Whole encoder frames from the FIFO; the rest, padded with silence, once the input has ended.
        const int frameSize = s.ctx->frame_size > 0 ? s.ctx->frame_size : kAacFrameSamples;
        const int available = av_audio_fifo_size(s.fifo.get());
        if (available >= frameSize || (s.eosSent && available > 0)) {
            AVFrame* f = s.frame.get();
            av_frame_unref(f);
            f->nb_samples = frameSize;
            f->format = s.ctx->sample_fmt;
            av_channel_layout_copy(&f->ch_layout, &s.ctx->ch_layout);
            f->sample_rate = s.ctx->sample_rate;
            if (av_frame_get_buffer(f, 0) < 0) return NO_MEMORY;
            av_samples_set_silence(f->extended_data, 0, frameSize, s.inChannels, s.ctx->sample_fmt);
            av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(f->extended_data), std::min(available, frameSize));
            f->pts = s.fifoStartUs + s.fifoSamplesOut * 1000000 / s.ctx->sample_rate;
            s.fifoSamplesOut += frameSize;
            if (avcodec_send_frame(s.ctx.get(), f) < 0) return UNKNOWN_ERROR;
        } else if (s.eosSent && !s.encoderDrained) {
            s.encoderDrained = true;
            avcodec_send_frame(s.ctx.get(), nullptr);
        } else {
            return -EAGAIN;
        }
    }
    if (s.video && !s.frameReturned && s.ctx->max_b_frames == 0) {
        // The first frame back says how many inputs the encoder really keeps (threads it may have cut). With
        // B-frames the frames come back reordered, and no such count holds.
        s.frameReturned = true;
        const int held = static_cast<int>(std::max<int64_t>(0, s.framesSent - 1));
        if (!s.drainPending && !s.eosSent && held != s.heldFrames && mOutputFormat != nullptr) {
            s.heldFrames = held;
            sp<AMessage> fmt = mOutputFormat->dup();
            fmt->setInt32("latency", held);
            mOutputFormat = fmt;
            mFormatChanged = true;
        }
    }
    out->data.assign(s.packet->data, s.packet->data + s.packet->size);
    out->timeUs = s.video ? s.timeOfPacket(s.packet->pts) : s.packet->pts;
    out->flags = (s.packet->flags & AV_PKT_FLAG_KEY) ? BUFFER_FLAG_KEY_FRAME : 0;
    av_packet_unref(s.packet.get());
    return OK;
}

}  // namespace platform::media
