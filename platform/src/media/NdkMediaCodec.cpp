// Stands in for the platform's NDK codec interface: a MediaCodec in synchronous mode on its own looper.
#include <media/NdkMediaCodec.h>

#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/MediaErrors.h>

#include "NdkFormatPriv.h"

using namespace android;

// Exposes the NDK codec calls as C functions over a stagefright MediaCodec. Each handle owns one
// codec and the looper thread that the codec's messages run on. Callers create a handle by type or
// name, configure and start it, then cycle buffers: dequeue an index, get the memory for it, and
// queue or release it. No callback is installed, so callers poll with a timeout. Stagefright
// errors go through one table before they reach the caller, except for a few results that the
// dequeue calls turn into the NDK's info codes.
struct AMediaCodec {
    sp<ALooper> looper;
    sp<MediaCodec> codec;
    // The codec is released first because its calls are messages handled on the looper, which must
    // still be running. The codec is null when creation failed, and then only the looper is
    // stopped.
    ~AMediaCodec() {
        if (codec != nullptr) codec->release();
        if (looper != nullptr) looper->stop();
    }
};

namespace {

// `encoder` matters only for a lookup by type; a component name already settles it, so the by-name
// caller's false has no effect.
AMediaCodec* create(const char* name, bool byName, bool encoder) {
    if (!name) return nullptr;
    auto* c = new AMediaCodec;
    c->looper = new ALooper;
    c->looper->setName("NDK MediaCodec");
    // The first false makes the loop run on its own thread instead of blocking the caller; the
    // second says that thread makes no Java calls.
    c->looper->start(false, false, PRIORITY_DEFAULT);
    c->codec = byName ? MediaCodec::CreateByComponentName(c->looper, AString(name))
                      : MediaCodec::CreateByType(c->looper, AString(name), encoder);
    if (c->codec == nullptr) {
        // The destructor stops the looper thread that was already started.
        delete c;
        return nullptr;
    }
    return c;
}

// A code without a case here becomes AMEDIA_ERROR_UNKNOWN, so informational results must be picked
// out before calling this.
media_status_t translate(status_t err) {
    switch (err) {
        case OK: return AMEDIA_OK;
        case -EAGAIN: return AMEDIA_ERROR_WOULD_BLOCK;
        case INVALID_OPERATION: return AMEDIA_ERROR_INVALID_OPERATION;
        case BAD_VALUE:
        case BAD_INDEX: return AMEDIA_ERROR_INVALID_PARAMETER;
        case ERROR_END_OF_STREAM: return AMEDIA_ERROR_END_OF_STREAM;
        case ERROR_UNSUPPORTED:
        case NAME_NOT_FOUND: return AMEDIA_ERROR_UNSUPPORTED;
        default: return AMEDIA_ERROR_UNKNOWN;
    }
}

}  // namespace

extern "C" {

AMediaCodec* AMediaCodec_createDecoderByType(const char* mime) { return create(mime, false, false); }
AMediaCodec* AMediaCodec_createEncoderByType(const char* mime) { return create(mime, false, true); }
AMediaCodec* AMediaCodec_createCodecByName(const char* name) { return create(name, true, false); }

media_status_t AMediaCodec_delete(AMediaCodec* c) {
    delete c;
    return AMEDIA_OK;
}

media_status_t AMediaCodec_configure(AMediaCodec* c, const AMediaFormat* format, ANativeWindow* /*surface*/,
                                     AMediaCrypto* /*crypto*/, uint32_t flags) {
    if (!c || !format) return AMEDIA_ERROR_INVALID_PARAMETER;
    // The cast is needed because formatMessage takes a non-const format. It hands back the
    // format's own message, not a copy.
    sp<AMessage> msg = platform::media::formatMessage(const_cast<AMediaFormat*>(format));
    // The two null arguments are the surface and the crypto object: whatever the caller passed for
    // them is ignored, and output is read through buffers.
    return translate(c->codec->configure(msg, nullptr, nullptr, flags));
}

media_status_t AMediaCodec_start(AMediaCodec* c) { return c ? translate(c->codec->start()) : AMEDIA_ERROR_INVALID_OBJECT; }
media_status_t AMediaCodec_stop(AMediaCodec* c) { return c ? translate(c->codec->stop()) : AMEDIA_ERROR_INVALID_OBJECT; }
media_status_t AMediaCodec_flush(AMediaCodec* c) { return c ? translate(c->codec->flush()) : AMEDIA_ERROR_INVALID_OBJECT; }

ssize_t AMediaCodec_dequeueInputBuffer(AMediaCodec* c, int64_t timeoutUs) {
    if (!c) return AMEDIA_ERROR_INVALID_OBJECT;
    size_t index;
    status_t err = c->codec->dequeueInputBuffer(&index, timeoutUs);
    // Tested before translate(), which would turn a plain timeout into AMEDIA_ERROR_WOULD_BLOCK
    // instead of the code that polling callers look for.
    if (err == -EAGAIN) return AMEDIACODEC_INFO_TRY_AGAIN_LATER;
    return err == OK ? static_cast<ssize_t>(index) : static_cast<ssize_t>(translate(err));
}

uint8_t* AMediaCodec_getInputBuffer(AMediaCodec* c, size_t idx, size_t* out_size) {
    sp<MediaCodecBuffer> buf;
    if (!c || c->codec->getInputBuffer(idx, &buf) != OK) return nullptr;
    // The size is the whole capacity counted from base(), so the offset later given to
    // queueInputBuffer is counted from the same place.
    if (out_size) *out_size = buf->capacity();
    return buf->base();
}

media_status_t AMediaCodec_queueInputBuffer(AMediaCodec* c, size_t idx, off_t offset, size_t size, uint64_t time,
                                            uint32_t flags) {
    // A negative offset is refused here because the cast to size_t below would turn -1 into a huge
    // positive offset.
    if (!c || offset < 0) return AMEDIA_ERROR_INVALID_PARAMETER;
    return translate(c->codec->queueInputBuffer(idx, static_cast<size_t>(offset), size, static_cast<int64_t>(time), flags));
}

ssize_t AMediaCodec_dequeueOutputBuffer(AMediaCodec* c, AMediaCodecBufferInfo* info, int64_t timeoutUs) {
    if (!c || !info) return AMEDIA_ERROR_INVALID_PARAMETER;
    size_t index, offset, size;
    int64_t timeUs;
    uint32_t flags;
    status_t err = c->codec->dequeueOutputBuffer(&index, &offset, &size, &timeUs, &flags, timeoutUs);
    if (err == -EAGAIN) return AMEDIACODEC_INFO_TRY_AGAIN_LATER;
    // No buffer index comes with this result, and `info` is left untouched. The caller can fetch
    // the new format and then dequeue again.
    if (err == INFO_FORMAT_CHANGED) return AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED;
    if (err != OK) return translate(err);
    info->offset = static_cast<int32_t>(offset);
    info->size = static_cast<int32_t>(size);
    info->presentationTimeUs = timeUs;
    info->flags = flags;
    return static_cast<ssize_t>(index);
}

uint8_t* AMediaCodec_getOutputBuffer(AMediaCodec* c, size_t idx, size_t* out_size) {
    sp<MediaCodecBuffer> buf;
    if (!c || c->codec->getOutputBuffer(idx, &buf) != OK) return nullptr;
    // This is the capacity, not the amount of valid data: the valid bytes are given by the offset
    // and size that dequeueOutputBuffer put in `info`.
    if (out_size) *out_size = buf->capacity();
    return buf->base();
}

media_status_t AMediaCodec_releaseOutputBuffer(AMediaCodec* c, size_t idx, bool /*render*/) {
    return c ? translate(c->codec->releaseOutputBuffer(idx)) : AMEDIA_ERROR_INVALID_OBJECT;
}

AMediaFormat* AMediaCodec_getOutputFormat(AMediaCodec* c) {
    sp<AMessage> fmt;
    if (!c || c->codec->getOutputFormat(&fmt) != OK) return nullptr;
    // newFormat keeps the message it is given, so a duplicate stops the caller's edits from
    // reaching the codec's own message.
    return platform::media::newFormat(fmt->dup());
}

media_status_t AMediaCodec_signalEndOfInputStream(AMediaCodec* c) {
    return c ? translate(c->codec->signalEndOfInputStream()) : AMEDIA_ERROR_INVALID_OBJECT;
}

}  // extern "C"
