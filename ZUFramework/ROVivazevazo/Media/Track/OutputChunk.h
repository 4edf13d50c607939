// What a track hands out when it is pulled: the shared base of every chunk kind, and the audio chunk (a block of
// decoded PCM that still refers to the decoder's buffer). Chunks move between threads by shared_ptr copies and are
// not written after hand-out.
#pragma once

#include <cstdint>
#include <media/MediaCodecBuffer.h>
#include <media/stagefright/foundation/AMessage.h>

namespace ROVivazevazo {

class OutputChunk {
public:
    enum Flag : uint32_t {
        kFlagNone = 0,
        kFlagEos = 4,
        kFlagPadding = 1024,
        kFlagEndPadding = 2048,
        kFlagError = 4096,
    };
    enum Type : int { kTypeVideo = 0, kTypeAudio = 1, kTypeRewriteVideo = 2, kTypeMetadata = 3 };

    virtual ~OutputChunk() = default;
    virtual int getOutputChunkType() const = 0;

    int64_t absoluteTimeMs = -1;
    int64_t timeUs = -1;
    uint32_t flags = 0;
    int32_t layerIndex = -1;
};

class AudioOutputChunk : public OutputChunk {
public:
    int getOutputChunkType() const override { return kTypeAudio; }

    // "timeUs" (media time of the block) and "absoluteTimeUs" (timeline time of its first byte). For a decoded
    // buffer this is the decoder's release message: posting it gives the buffer back; for silence it has no target.
    android::sp<android::AMessage> mMeta;
    android::sp<android::MediaCodecBuffer> mBuffer;
};

}  // namespace ROVivazevazo
