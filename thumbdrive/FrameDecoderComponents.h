// The one seam through which the frame decoder makes the components of its runs: the frame source, the
// output buffer queue and handler, and the output generator. Tests install doubles; the library's own
// components are the default.
#pragma once

#include <media/IMediaHTTPService.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/KeyedVector.h>
#include <utils/RefBase.h>
#include <utils/String8.h>

#include "AsyncVideoFrameDecoder.h"
#include "generator/VideoOutputGeneratorBase.h"
#include "output/OutputBufferHandler.h"
#include "output/OutputBufferQueue.h"
#include "source/FrameSource.h"

namespace android {

struct FrameDecoderComponents : public RefBase {
    // A frame source with its data source set, or null with the refusal in *err.
    virtual sp<FrameSource> createFrameSource(const sp<AMessage>& notify, int fd, int64_t offset, int64_t length,
                                              status_t* err) = 0;
    virtual sp<FrameSource> createFrameSource(const sp<AMessage>& notify, const sp<IMediaHTTPService>& httpService,
                                              const char* url, const KeyedVector<String8, String8>* headers,
                                              status_t* err) = 0;
    virtual sp<OutputBufferQueue> createOutputBufferQueue() = 0;
    // The generator for this run, or null; *err (0 at the call) may carry the reason.
    virtual sp<VideoOutputGeneratorBase> createOutputGenerator(const sp<AMessage>& notify,
                                                               const sp<FrameSource>& source,
                                                               const sp<OutputBufferQueue>& queue, int32_t seekOption,
                                                               int32_t preferredCodec, bool nonRealTime,
                                                               bool hwCodecAvailable, const sp<AMessage>& format,
                                                               status_t* err) = 0;
    virtual sp<OutputBufferHandler> createOutputBufferHandler(const sp<AMessage>& notify,
                                                              const sp<OutputBufferQueue>& queue) = 0;

    // The components that frame decoders created from now on use; null restores the library's own.
    static void install(const sp<FrameDecoderComponents>& components);
    static sp<FrameDecoderComponents> current();

protected:
    ~FrameDecoderComponents() override = default;
};

}  // namespace android
