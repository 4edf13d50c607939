// Owns the export's video encoder and the "ZU_Encode_Looper" its handler runs on, builds the encoder from the
// export settings of the context and forwards the encoder processor's calls to it. Without an encoder (no track
// description) the forwarding calls answer as for no surface: handle 0, errors from read.
#pragma once

#include <media/stagefright/foundation/ALooper.h>
#include <utils/StrongPointer.h>

#include <cstdint>
#include <map>
#include <memory>

#include "ROVivazevazo/Storage/ExportInfo.h"

namespace android {
class MediaBufferBase;
}

namespace VUVurevoruvo {
class Task;
}

namespace ZUGraphics {
class IGraphics;
}

namespace ROVivazevazo {

class MultimediaContext;
class VideoEncoder;

class VideoEncoderController {
public:
    static std::shared_ptr<VideoEncoderController> Create(const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                                                          const std::weak_ptr<MultimediaContext>& context,
                                                          const std::shared_ptr<VUVurevoruvo::Task>& notify);

    VideoEncoderController(const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                           const std::weak_ptr<MultimediaContext>& context,
                           const std::shared_ptr<VUVurevoruvo::Task>& notify);
    ~VideoEncoderController();

    // Builds, initialises and configures the encoder: 0, its failing status, or INT_MIN without a description.
    int initialize();
    uint64_t getSurfaceHandle() const;
    int start();
    int stop();
    int read(android::MediaBufferBase*& buffer, int* eos);
    int signalEndOfInputStream();
    int write(const void* luma, const void* chroma, int64_t timestampNs, int width, int height, int stride);
    bool isBframeEnabled() const;
    void release();

private:
    android::sp<VideoEncoder> mVideoEncoder;
    android::sp<android::ALooper> mLooper;
    std::weak_ptr<MultimediaContext> mContext;
    std::weak_ptr<ZUGraphics::IGraphics> mGraphics;
    std::shared_ptr<VUVurevoruvo::Task> mNotify;
    std::weak_ptr<ExportInfo::VideoTrackInfoMap> mVideoTrackInfoList;
    int mFrameworkType = 0;
};

}  // namespace ROVivazevazo
