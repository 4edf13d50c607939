// File-mode video decoder: the first video track of a file decoded to NV12 frames without row padding, handed to
// the manager's video analysis thread through the shared queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "filemode/FileDecoder.h"

namespace MediaContextAnalyzer {

struct VideoData {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;       // 0 when the format does not give it
    int32_t sliceHeight = 0;  // 0 when the format does not give it
    int32_t reserved[3] = {0, 0, 0};
    int32_t frameCount = 0;
    int64_t durationUs = 0;
    int32_t rotation = 0;
    int32_t frameRate = 0;
    std::string mime;
};

// Results of decodeOneFrame.
enum DecodeResult : int32_t {
    CODEC_ERROR = -1,
    CODEC_OK = 0,
    CODEC_CHANGED = 1,
    CODEC_EOS = 2,
    CODEC_NO_OUTPUT = 3,
};

// Copies an NV12 picture of `width` x `height` whose planes have rows of `stride` bytes and a luma plane of
// `sliceHeight` rows (`srcSize` bytes in all) into `dst` of `frameSize` bytes, without padding. Rows beyond
// `srcSize` are left black. Returns the bytes of the copied picture.
int copyNv12WithoutPadding(uint8_t* dst, int32_t frameSize, const uint8_t* src, size_t srcSize, int32_t width,
                           int32_t height, int32_t stride, int32_t sliceHeight);

// Also started by the manager's controlling thread; decodes on its own thread (`run`).
class VideoDecoder : public FileDecoder {
public:
    // Results of initDecoder.
    static constexpr int kInitOk = 0;
    static constexpr int kInitFailed = -1;
    static constexpr int kInitTooLarge = -2;
    static constexpr int kInitDolbyVision = -3;
    static constexpr int kInitTooFewFrames = -4;
    static constexpr int kInitNoVideoTrack = -5;

    VideoDecoder() = default;
    VideoDecoder(SharedContext* sharedContext, const char* path, int length)
        : FileDecoder(sharedContext, path, length) {}
    ~VideoDecoder() override;

    int initDecoder();
    bool startDecoder();
    int run();
    void doDecode();
    int decodeOneFrame(uint8_t** buffer, size_t* size, int64_t* timeUs);
    // Copies the codec's frame at `src` into `dst` as tightly packed NV12; returns the bytes written.
    int copyToAlignedBuffer(uint8_t* dst, const uint8_t* src) const;
    void releaseDecodedBuffer();
    void setVideoFormatInfo(int width, int height, int stride, int sliceHeight);
    void closeDecoder() override;
    void stopDecoder();
    // Asks the decoding thread to end after its current step, without waiting for it.
    void requestStop() { mStop = true; }
    void seekDecoder(int64_t timeUs);
    VideoData getVideoData() const { return mVideoData; }
    // The track duration; set up by initDecoder and not changed by decoding, so any thread may read it then.
    int64_t durationUs() const { return mVideoData.durationUs; }

private:
    VideoData mVideoData;
    int64_t mOutputIndex = -1;
    int32_t mFrameBufferSize = 0;
    int32_t mDefaultFrameRate = 30;
    int32_t mDecodedWidth = 0;
    int32_t mDecodedHeight = 0;
    int32_t mDecodedStride = 0;
    int32_t mDecodedSliceHeight = 0;
    int32_t mMaxPixels = 3840 * 2160;
    int32_t mMinFrameCount = 10;
    // Bytes the codec reported for the last output buffer: copies never read beyond them.
    size_t mOutputSize = 0;
};

}  // namespace MediaContextAnalyzer
