// Stateless helpers of the video decoder's post-processing glue: the client's initialisation format and the copy of
// decoded Codec2 frames into the client's semi-planar input buffers. Called on the decoder's looper.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <media/MediaCodecBuffer.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <ui/GraphicBuffer.h>
#include <zeb/ZebWrapper.h>

#include "ROVivazevazo/Media/Track/VideoDecoder.h"

class C2Buffer;

namespace ROVivazevazo {

class BufferQueueController;
struct RegionInfo;

class ZebUtility {
public:
    static android::status_t initZebWrapper(const android::sp<android::ZebWrapper>& client,
                                            const android::sp<android::AMessage>& format, const ZebWrapperParams& params,
                                            int32_t processingType, int32_t viewMode,
                                            const android::sp<BufferQueueController>& outputQueue,
                                            const android::sp<android::AMessage>& notify);
    static android::status_t getDecoderOutputBuffer(const android::sp<android::MediaCodecBuffer>& codecBuffer,
                                                    android::sp<android::GraphicBuffer>* out);
    static android::status_t extractGraphicBufferFrom(const std::shared_ptr<C2Buffer>& c2Buffer,
                                                      android::sp<android::GraphicBuffer>* out, uint32_t* stride);
    static android::status_t copyDecoderOutputToZebInputBuffer(const android::sp<android::MediaCodecBuffer>& codecBuffer,
                                                               const android::sp<android::ABuffer>& input,
                                                               const ZebWrapperParams& params);
    // Luma rows from the start of `input`, interleaved Cb/Cr rows from stride x elevation on, each row copied with
    // the source's and the destination's strides.
    static android::status_t createZebWrapperInputBuffer(const android::sp<android::GraphicBuffer>& graphicBuffer,
                                                         const android::sp<android::ABuffer>& input,
                                                         const ZebWrapperParams& params);
    static void updateZebRangeInfos(const android::sp<android::ZebWrapper>& client,
                                    const std::vector<std::shared_ptr<RegionInfo>>& regions);
};

}  // namespace ROVivazevazo
