// Sample decoding on arbitrary codec configuration and samples: an FFmpegCodec decoder of H.264, HEVC, AAC or
// Opus configured from a format whose "csd-" buffers come from the input (Opus's second one is its codec delay),
// fed the input's samples (HEVC's searched for HDR10+ metadata) and drained.
// Layout: byte 0 picks the codec (bits 0-1), surface output (bit 2), configuration given in-band rather than in
// the format (bit 3), float PCM (bit 4) and a flush after the third sample (bit 5); then four little-endian u16:
// width and height, or half the sample rate and the channel count; then the encoder delay and padding; then
// records [u8 kind][u16 little-endian length][bytes], kind bits 0-1: 0 a configuration buffer, 1 a sample,
// 2 a sync sample, 3 end of stream; kind bits 2-7 step the sample time by that many milliseconds.
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/CodecTable.h"
#include "media/FFmpegCodec.h"

using android::sp;
namespace media = platform::media;

namespace {

constexpr const char* kMimes[] = {android::MEDIA_MIMETYPE_VIDEO_AVC, android::MEDIA_MIMETYPE_VIDEO_HEVC,
                                  android::MEDIA_MIMETYPE_AUDIO_AAC, android::MEDIA_MIMETYPE_AUDIO_OPUS};
constexpr size_t kHeaderBytes = 9;
constexpr size_t kMaxConfigs = 3;
constexpr int kMaxRecords = 48;
constexpr int kMaxSide = 1024;
constexpr int kMaxChannels = 8;
constexpr int kFlushAfterSamples = 3;
constexpr int kMaxOutputsPerInput = 8;
constexpr int kMaxDrainOutputs = 64;
constexpr int64_t kUsPerMs = 1000;
constexpr int32_t kPcmFloat = 4;  // the "pcm-encoding" of float samples

const media::CodecDescription* softwareDecoder(const char* mime) {
    size_t count = 0;
    const media::CodecDescription* table = media::codecTable(&count);
    for (size_t i = 0; i < count; ++i) {
        const media::CodecDescription& c = table[i];
        if (!c.encoder && !c.hardware && !c.testOnly && strcmp(c.mime, mime) == 0 && media::codecAvailable(c)) {
            return &c;
        }
    }
    return nullptr;
}

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Takes what the codec has ready; false when it failed.
bool drain(media::FFmpegCodec& codec, int bound) {
    for (int i = 0; i < bound; ++i) {
        media::CodecOutput out;
        const android::status_t err = codec.receive(&out);
        if (err == -EAGAIN || err == android::ERROR_END_OF_STREAM) return true;
        if (err != android::OK) return false;
        if (codec.takeFormatChange()) codec.outputFormat();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    const uint8_t choice = data[0];
    const char* mime = kMimes[choice & 3];
    const media::CodecDescription* desc = softwareDecoder(mime);
    if (desc == nullptr) return 0;
    const bool video = (choice & 3) < 2;
    const bool inBand = (choice & 8) != 0;

    // The records.
    struct Record {
        int kind;
        int64_t stepUs;
        const uint8_t* bytes;
        size_t size;
    };
    std::vector<Record> records;
    for (size_t at = kHeaderBytes; at + 3 <= size && records.size() < kMaxRecords;) {
        const size_t length = std::min<size_t>(u16(data + at + 1), size - at - 3);
        records.push_back({data[at] & 3, (data[at] >> 2) * kUsPerMs, data + at + 3, length});
        at += 3 + length;
    }

    sp<android::AMessage> format = new android::AMessage;
    format->setString("mime", mime);
    if (video) {
        format->setInt32("width", u16(data + 1) % (kMaxSide + 1));
        format->setInt32("height", u16(data + 3) % (kMaxSide + 1));
    } else {
        format->setInt32("sample-rate", 2 * u16(data + 1));
        format->setInt32("channel-count", u16(data + 3) % (kMaxChannels + 1));
        format->setInt32("encoder-delay", u16(data + 5));
        format->setInt32("encoder-padding", u16(data + 7));
        if (choice & 16) format->setInt32("pcm-encoding", kPcmFloat);
    }
    size_t configs = 0;
    if (!inBand) {
        for (const Record& r : records) {
            if (r.kind != 0 || configs == kMaxConfigs) continue;
            char name[8];
            snprintf(name, sizeof(name), "csd-%zu", configs++);
            format->setBuffer(name, android::ABuffer::CreateAsCopy(r.bytes, r.size));
        }
    }

    media::FFmpegCodec codec(*desc);
    codec.setSurfaceOutput((choice & 4) != 0);
    if (codec.configure(format) != android::OK) return 0;
    codec.inputBufferSize();
    codec.outputBufferSize();
    int64_t timeUs = 0;
    int samples = 0;
    bool ended = false;
    for (const Record& r : records) {
        if (r.kind == 0 && !inBand) continue;
        if (r.kind == 3) {
            codec.sendEos();
            ended = true;
            break;
        }
        timeUs += r.stepUs;
        const uint32_t flags = r.kind == 0   ? android::BUFFER_FLAG_CODEC_CONFIG
                               : r.kind == 2 ? android::BUFFER_FLAG_KEY_FRAME
                                             : 0;
        android::status_t err = codec.send(r.bytes, r.size, timeUs, flags);
        if (err == -EAGAIN) {
            if (!drain(codec, kMaxOutputsPerInput)) return 0;
            err = codec.send(r.bytes, r.size, timeUs, flags);
        }
        if (err != android::OK && err != -EAGAIN) return 0;
        if (!drain(codec, kMaxOutputsPerInput)) return 0;
        if (r.kind != 0 && ++samples == kFlushAfterSamples && (choice & 32)) codec.flush();
    }
    if (!ended) codec.sendEos();
    drain(codec, kMaxDrainOutputs);
    return 0;
}
