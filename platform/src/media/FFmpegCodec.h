// One libavcodec codec behind MediaCodec: opens from a format message, takes input samples or raw
// frames and yields output samples or raw frames converted to the platform's layouts. Used on the codec's
// looper thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Errors.h>

#include "CodecTable.h"

namespace platform::media {

// A decoded picture held as libavcodec gave it, converted to the output layout only when its bytes are wanted: a
// hardware decoder's frame that is released unread costs no copy, and this one no conversion.
class DeferredPicture {
public:
    virtual ~DeferredPicture() = default;
    // Bytes of the packed picture.
    virtual size_t size() const = 0;
    // Writes the picture into `target` packed (size() bytes), or into the planes of the given strides (the output
    // layout's planes: luma, then chroma, semi-planar for a surface's layouts); false when it cannot.
    virtual bool writePacked(uint8_t* target) const = 0;
    virtual bool writePlanes(uint8_t* const planes[4], const int strides[4]) const = 0;
};

struct CodecOutput {
    // When set, decoded frames and PCM are written straight into the memory it returns for a size;
    // otherwise (and always for compressed output) into `data`.
    std::function<uint8_t*(size_t)> allocate;
    std::vector<uint8_t> data;
    size_t directSize = 0;
    bool direct = false;
    int64_t timeUs = 0;
    uint32_t flags = 0;
    // With deferred pictures, the frame of a direct output whose bytes are not written yet.
    std::shared_ptr<DeferredPicture> picture;

    size_t size() const { return direct ? directSize : data.size(); }
};

class FFmpegCodec {
public:
    FFmpegCodec(const CodecDescription& desc);
    ~FFmpegCodec();

    // Checks the format; encoders open here. Later calls replace the configuration.
    android::status_t configure(const android::sp<android::AMessage>& format);
    // Input: one sample (decoders) or raw frame / PCM (encoders). -EAGAIN when the codec must give output
    // first. Codec-config input of a decoder is kept for its opening (or sent in-band once open).
    android::status_t send(const uint8_t* data, size_t size, int64_t timeUs, uint32_t flags);
    // Encoders: one picture given as planes in an FFmpeg pixel format (from an input surface); converted to
    // the encoder's layout, RGB with the encoder's colour matrix, 8-bit YUV from the matrix and range its
    // dataspace names (taken as the encoder's when it names none).
    android::status_t sendPlanes(const uint8_t* const planes[4], const int linesizes[4], int pixelFormat, int width,
                                 int height, int64_t timeUs, int32_t dataSpace);
    // Decoders: output in the semi-planar layouts a surface takes (NV12, or P010 for 10-bit).
    void setSurfaceOutput(bool surface);
    // Video decoders: a direct output's picture is handed over as a DeferredPicture, its bytes left unwritten.
    void setDeferredPictures(bool deferred);
    // Run-time parameters: "video-bitrate" and "request-sync" on video encoders; other keys are ignored.
    android::status_t setParameters(const android::sp<android::AMessage>& params);
    // Starts draining: after the last output, receive() gives ERROR_END_OF_STREAM.
    android::status_t sendEos();
    // OK with an output, -EAGAIN when it needs more input, ERROR_END_OF_STREAM, or an error.
    android::status_t receive(CodecOutput* out);
    void flush();

    // The output format after the last receive(); changed() is true once after each change.
    android::sp<android::AMessage> outputFormat() const { return mOutputFormat; }
    bool takeFormatChange();
    // Bytes an input buffer must hold.
    size_t inputBufferSize() const;
    size_t outputBufferSize() const;
    bool isVideo() const;

    struct State;

private:
    std::unique_ptr<State> mState;
    android::sp<android::AMessage> mOutputFormat;
    bool mFormatChanged = false;
};

}  // namespace platform::media
