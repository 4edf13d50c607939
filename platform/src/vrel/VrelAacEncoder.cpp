// Stands in for the device's AAC encoder library over FFmpeg's native "aac" encoder: 16-bit interleaved blocks
// are converted to the encoder's planar float input and each call drains at most one raw AAC-LC frame.
#include "vrel/vrel_aac.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cstring>

namespace {

// Samples per channel in one AAC-LC frame. vrele_create rejects an encoder that opens with another
// frame_size, so vrele_encode can fill a whole AVFrame per call.
constexpr int kFrameSamples = 1024;

struct Encoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int channels = 0;
    int64_t pts = 0;
};

// Copied with memcpy because the records are plain bytes with fields at given offsets, so
// alignment and aliasing don't matter. The caller vouches for offset and type.
template <typename T>
T field(const void* record, int offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(T));
    return value;
}

template <typename T>
void setField(void* record, int offset, T value) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(T));
}

// Also serves half-built encoders from vrele_create: the FFmpeg free functions accept a pointer to
// null.
void release(Encoder* encoder) {
    av_packet_free(&encoder->packet);
    av_frame_free(&encoder->frame);
    avcodec_free_context(&encoder->context);
    delete encoder;
}

}  // namespace

extern "C" {

int vrel_init(void) {
    return avcodec_find_encoder_by_name("aac") != nullptr ? 0 : -1;
}

void vrel_deinit(void) {}

// err stays -1 on each early return and turns 0 only once the frame buffer exists. The caller owns
// the handle and ends it with vrele_delete.
void* vrele_create(const vrel_create_desc* desc, int32_t* err) {
    *err = -1;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!desc || !codec || desc->channels < 1 || desc->channels > 2 || desc->sampleRate <= 0) return nullptr;
    auto* encoder = new Encoder;
    encoder->channels = desc->channels;
    encoder->context = avcodec_alloc_context3(codec);
    encoder->frame = av_frame_alloc();
    encoder->packet = av_packet_alloc();
    AVCodecContext* c = encoder->context;
    if (!c || !encoder->frame || !encoder->packet) {
        release(encoder);
        return nullptr;
    }
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = desc->sampleRate;
    c->bit_rate = desc->bitrate;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, desc->sampleRate};
    av_channel_layout_default(&c->ch_layout, desc->channels);
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    // frame_size is filled in by avcodec_open2, so it can't be checked earlier.
    if (avcodec_open2(c, codec, nullptr) < 0 || c->frame_size != kFrameSamples) {
        release(encoder);
        return nullptr;
    }
    encoder->frame->format = AV_SAMPLE_FMT_FLTP;
    encoder->frame->nb_samples = kFrameSamples;
    encoder->frame->sample_rate = desc->sampleRate;
    av_channel_layout_copy(&encoder->frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(encoder->frame, 0) < 0) {
        release(encoder);
        return nullptr;
    }
    *err = 0;
    return encoder;
}

int vrele_encode(void* handle, void* input, void* output, void* result) {
    auto* encoder = static_cast<Encoder*>(handle);
    if (!encoder || !input || !output || !result) return -1;
    // Cleared before the other checks, so a later failure or a call without a packet reads as
    // nothing produced.
    std::memset(result, 0, VREL_RES_RECORD_SIZE);
    const int32_t samples = field<int32_t>(input, VREL_IN_SAMPLES);
    const int32_t channels = field<int32_t>(input, VREL_IN_CHANNELS);
    const auto* pcm = field<const int16_t*>(input, VREL_IN_PCM);
    auto* out = field<uint8_t*>(output, VREL_OUT_DATA);
    const int32_t capacity = field<int32_t>(output, VREL_OUT_CAPACITY);
    // samples counts both channels together: stereo needs 2048, mono 1024.
    if (!pcm || !out || channels != encoder->channels || samples != kFrameSamples * channels) return -2;
    // The encoder may still hold a reference to the last frame's data. This swaps in a fresh
    // buffer then, so plane pointers must be read afterwards.
    if (av_frame_make_writable(encoder->frame) < 0) return -3;
    for (int ch = 0; ch < channels; ++ch) {
        auto* plane = reinterpret_cast<float*>(encoder->frame->data[ch]);
        // Maps -32768 to -1.0 and 32767 to just under 1.0. In stereo, sample 3 of channel 1 comes
        // from pcm[7].
        for (int i = 0; i < kFrameSamples; ++i) plane[i] = pcm[i * channels + ch] / 32768.0f;
    }
    encoder->frame->pts = encoder->pts;
    encoder->pts += kFrameSamples;
    if (avcodec_send_frame(encoder->context, encoder->frame) < 0) return -4;
    const int got = avcodec_receive_packet(encoder->context, encoder->packet);
    // The encoder wants more input before its first packet: success, with the produced field still
    // 0.
    if (got == AVERROR(EAGAIN)) return 0;
    if (got < 0) return -5;
    const int size = encoder->packet->size;
    // The packet is dropped here, so a retry with a larger buffer won't bring this frame back.
    if (size > capacity) {
        av_packet_unref(encoder->packet);
        return -6;
    }
    std::memcpy(out, encoder->packet->data, static_cast<size_t>(size));
    av_packet_unref(encoder->packet);
    setField<int32_t>(result, VREL_RES_PRODUCED, 1);
    setField<int32_t>(result, VREL_RES_SIZE, size);
    return 0;
}

void vrele_delete(void* handle) {
    if (handle) release(static_cast<Encoder*>(handle));
}

}  // extern "C"
