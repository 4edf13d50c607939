// The platform media framework's codec, backed by libavcodec: decoders and encoders driven through
// input and output buffers, either synchronously (dequeue...) or asynchronously (setCallback: 'callbackID'
// 1 input available "index"; 2 output available "index", "offset", "size", "timeUs", "flags"; 3 error "err";
// 4 output format changed "format").
//
// The codec's work runs on the looper given at creation; the client calls it from its own thread(s). After
// flush() all input buffers are offered again: at once in synchronous mode, with callbacks at the next start()
// (as the platform does); a start() after flush() adds nothing else.
// Decoders never flag an output with BUFFER_FLAG_CODECCONFIG. Vorbis input samples end with a 4-byte count
// of valid samples, which the decoder drops. Vendor format keys are accepted and ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <media/ICrypto.h>
#include <media/MediaCodecBuffer.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/AString.h>
#include <gui/Surface.h>
#include <utils/Vector.h>

namespace android {

struct MediaCodec : public AHandler {
    enum ConfigureFlags { CONFIGURE_FLAG_ENCODE = 1 };
    enum BufferFlags {
        BUFFER_FLAG_SYNCFRAME = 1,
        BUFFER_FLAG_CODECCONFIG = 2,
        BUFFER_FLAG_EOS = 4,
        BUFFER_FLAG_PARTIAL_FRAME = 8,
    };
    enum {
        CB_INPUT_AVAILABLE = 1,
        CB_OUTPUT_AVAILABLE = 2,
        CB_ERROR = 3,
        CB_OUTPUT_FORMAT_CHANGED = 4,
        CB_RESOURCE_RECLAIMED = 5,
    };

    // Null (and *err set) when the layer has no such codec.
    static sp<MediaCodec> CreateByType(const sp<ALooper>& looper, const AString& mime, bool encoder,
                                       status_t* err = nullptr, pid_t pid = -1, uid_t uid = -1);
    static sp<MediaCodec> CreateByComponentName(const sp<ALooper>& looper, const AString& name,
                                                status_t* err = nullptr, pid_t pid = -1, uid_t uid = -1);

    status_t configure(const sp<AMessage>& format, const sp<Surface>& nativeWindow, const sp<ICrypto>& crypto,
                       uint32_t flags);
    status_t setCallback(const sp<AMessage>& callback);
    // The maker's performance hint (mode 1 on, 0 off, with a scale and the frame rate): logged
    // "setBoosterMode(<mode>, <scale>, <rate>) on <name>", nothing else.
    status_t setBoosterMode(int mode, float scale, float frameRate);
    // Not available yet on this platform layer: INVALID_OPERATION.
    status_t createInputSurface(sp<IGraphicBufferProducer>* bufferProducer);
    status_t start();
    status_t stop();
    status_t reset();
    status_t release();
    status_t flush();

    status_t queueInputBuffer(size_t index, size_t offset, size_t size, int64_t presentationTimeUs, uint32_t flags,
                              AString* errorDetailMsg = nullptr);
    // -EAGAIN when none came within the time (negative: wait without limit).
    status_t dequeueInputBuffer(size_t* index, int64_t timeoutUs = 0);
    // -EAGAIN, INFO_FORMAT_CHANGED (-1012) once per format change, OK with an index.
    status_t dequeueOutputBuffer(size_t* index, size_t* offset, size_t* size, int64_t* presentationTimeUs,
                                 uint32_t* flags, int64_t timeoutUs = 0);
    status_t renderOutputBufferAndRelease(size_t index);
    status_t renderOutputBufferAndRelease(size_t index, int64_t timestampNs);
    status_t releaseOutputBuffer(size_t index);
    status_t signalEndOfInputStream();

    status_t getOutputFormat(sp<AMessage>* format) const;
    status_t getInputFormat(sp<AMessage>* format) const;
    status_t getInputBuffers(Vector<sp<MediaCodecBuffer>>* buffers) const;
    status_t getOutputBuffers(Vector<sp<MediaCodecBuffer>>* buffers) const;
    status_t getOutputBuffer(size_t index, sp<MediaCodecBuffer>* buffer);
    status_t getInputBuffer(size_t index, sp<MediaCodecBuffer>* buffer);
    status_t getName(AString* componentName) const;
    // Video encoders apply "video-bitrate" (bits per second) and "request-sync" (the next picture is a key
    // frame); other keys are ignored with a debug log. INVALID_OPERATION before configure.
    status_t setParameters(const sp<AMessage>& params);

    struct Impl;

protected:
    ~MediaCodec() override;
    void onMessageReceived(const sp<AMessage>& msg) override;

private:
    friend struct MediaCodecFactory;
    MediaCodec(const sp<ALooper>& looper, size_t tableIndex);
    status_t runOnLooper(const std::function<status_t()>& fn);
    void kick();
    void work();
    void postCallback(int32_t id, const std::function<void(const sp<AMessage>&)>& fill);
    void offerInputLocked(size_t index, std::vector<size_t>* offered);
    void failLocked(status_t err);
    std::unique_ptr<Impl> mImpl;
};

}  // namespace android
