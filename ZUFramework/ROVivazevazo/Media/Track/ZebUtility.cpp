// Prepares a ZebWrapper client for the video decoder and moves decoded Codec2 frames towards it.
// initZebWrapper fills the format and starts the client on the output queue's surface. A frame
// then takes one of two ways: getDecoderOutputBuffer wraps its memory as a GraphicBuffer, or
// copyDecoderOutputToZebInputBuffer wraps it the same way and has createZebWrapperInputBuffer copy
// the pixels into the client's own buffer. Both go through extractGraphicBufferFrom. No state is
// kept here, so stride, height and elevation must come in with each call.
#define LOG_TAG "ZebUtility"
#include "ROVivazevazo/Media/Track/ZebUtility.h"

#include <C2AllocatorGralloc.h>
#include <C2Buffer.h>

#include <algorithm>
#include <cstring>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/BufferQueueController.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"

using android::ABuffer;
using android::AMessage;
using android::GraphicBuffer;
using android::sp;
using android::status_t;
using android::ZebWrapper;

namespace ROVivazevazo {

namespace {
constexpr int32_t kColorFormatDefault = 2;
constexpr int32_t kColorFormat10Bit = 3;
constexpr int32_t kColorFormatPaddedStride = 4;
constexpr int32_t kStrideAlignment = 16;
constexpr int32_t kDeflickerMaxElevation = 720;
constexpr int32_t kClientFps = 30;
constexpr int32_t kBitDepth10 = 10;
constexpr uint32_t kLockUsage = GraphicBuffer::USAGE_SW_READ_OFTEN | GraphicBuffer::USAGE_SW_WRITE_OFTEN;
constexpr int32_t kRangeInfoBase = 7000;
constexpr status_t kUnexpectedNull = INT32_MIN + 8;

// Copies row by row because the two strides may differ. rowBytes must not exceed either stride;
// bytes of a destination row beyond it keep their old content.
void copyRows(uint8_t* dst, size_t dstStride, const uint8_t* src, size_t srcStride, size_t rowBytes, size_t rows) {
    for (size_t r = 0; r < rows; ++r) memcpy(dst + r * dstStride, src + r * srcStride, rowBytes);
}
}  // namespace

// Derives the colour formats and the elevation from the parameters, writes them into the caller's
// format and passes that to the client's init, whose status is returned. A null output queue means
// init gets a null surface.
status_t ZebUtility::initZebWrapper(const sp<ZebWrapper>& client, const sp<AMessage>& format,
                                    const ZebWrapperParams& params, int32_t processingType, int32_t viewMode,
                                    const sp<BufferQueueController>& outputQueue, const sp<AMessage>& notify) {
    MM_LOGI("[%s] %s colorFormat = %d, bitdepth = %d", params.colorType, params.bitDepth);
    int32_t inputColorFormat = kColorFormatDefault;
    int32_t outputColorFormat = kColorFormatDefault;
    // Rounds the width up to a multiple of 16: 1080 gives 1095 / 16 * 16 = 1088. A stride of 1152
    // is above that and selects the padded input format, while a stride of 1088 keeps the default.
    const int32_t alignedWidth = (params.width + kStrideAlignment - 1) / kStrideAlignment * kStrideAlignment;
    if (processingType == VideoDecoder::kFrc && params.stride > alignedWidth) {
        inputColorFormat = kColorFormatPaddedStride;
        MM_LOGD("[%s] %s stride %d exceeds the aligned width %d", params.stride, alignedWidth);
    }
    // Comes after the stride test on purpose of order: a 10-bit frame with a non-zero colour type
    // replaces the padded choice, and it is the one case that changes the output format too.
    if (processingType == VideoDecoder::kFrc && params.bitDepth == kBitDepth10 && params.colorType != 0) {
        inputColorFormat = outputColorFormat = kColorFormat10Bit;
    }
    int32_t elevation = params.elevation;
    if (processingType == VideoDecoder::kDeflicker && elevation > kDeflickerMaxElevation) elevation = kDeflickerMaxElevation;
    MM_LOGD("[%s] %s Begin width:%d, height:%d, stride:%d, elevation:%d", params.width, params.height, params.stride,
            elevation);
    format->setInt32(ZebWrapper::kKeyWidth, params.width);
    format->setInt32(ZebWrapper::kKeyHeight, params.height);
    format->setInt32(ZebWrapper::kKeyStride, params.stride);
    format->setInt32(ZebWrapper::kKeyElevation, elevation);
    format->setInt32(ZebWrapper::kKeyRotation, params.orientation);
    format->setInt32(ZebWrapper::kKeyFps, kClientFps);
    format->setInt32(ZebWrapper::kKeyInputColorFormat, inputColorFormat);
    format->setInt32(ZebWrapper::kKeyOutputColorFormat, outputColorFormat);
    if (processingType == VideoDecoder::kFrc) {
        // View mode 1 is passed on as a format entry, whereas the other modes set a client
        // parameter before init. The parameter points at a local variable, so its memory is valid
        // only during the call.
        if (viewMode == 1) {
            format->setInt32(ZebWrapper::kKeyThreadNum, 1);
        } else {
            int32_t value = 0;
            ZebWrapper::ZebParameterInfo info;
            info.data = &value;
            info.size = sizeof(value);
            client->setParameter(ZebWrapper::PARAM_KEY_FRC, info);
        }
    }
    return client->init(format, outputQueue != nullptr ? outputQueue->getSurface() : nullptr, notify);
}

// Gives the caller the decoder's frame without copying pixels. The block's stride is dropped here,
// and an error of the extraction is returned unchanged, unlike in the copying path, which turns it
// into kUnexpectedNull.
status_t ZebUtility::getDecoderOutputBuffer(const sp<android::MediaCodecBuffer>& codecBuffer, sp<GraphicBuffer>* out) {
    std::shared_ptr<C2Buffer> c2 = codecBuffer != nullptr ? codecBuffer->asC2Buffer() : nullptr;
    if (!c2) {
        MM_LOGE("[%s] %s Fail to get C2Buffer from decodedBuffer");
        return kUnexpectedNull;
    }
    uint32_t stride = 0;
    return extractGraphicBufferFrom(c2, out, &stride);
}

// Rebuilds a GraphicBuffer from the gralloc handle inside the Codec2 buffer. Only the first
// graphic block is used. On failure neither out nor stride is written, so callers must test the
// status before using them.
status_t ZebUtility::extractGraphicBufferFrom(const std::shared_ptr<C2Buffer>& c2Buffer, sp<GraphicBuffer>* out,
                                              uint32_t* stride) {
    const std::vector<C2ConstGraphicBlock> blocks = c2Buffer->data().graphicBlocks();
    if (blocks.empty()) {
        MM_LOGE("[%s] %s c2Buffer doesn't have any graphicBlocks.");
        return VideoDecoder::kNoData;
    }
    uint32_t width = 0, height = 0, format = 0, blockStride = 0, generation = 0, slot = 0;
    uint64_t usage = 0, producerId = 0;
    const C2Handle* handle = blocks.front().handle();
    // The handle carries its own description; size, pixel format, usage and stride read here must
    // be passed to the GraphicBuffer below so that it matches the real allocation.
    android::UnwrapNativeCodec2GrallocMetadata(handle, &width, &height, &format, &usage, &blockStride, &generation,
                                               &producerId, &slot);
    native_handle_t* nativeHandle = android::UnwrapNativeCodec2GrallocHandle(handle);
    if (nativeHandle == nullptr) {
        MM_LOGE("[%s] %s fail to unwrap native codec to graphic alloc handle.");
        return kUnexpectedNull;
    }
    // CLONE_HANDLE makes the GraphicBuffer keep its own duplicate of the handle, which is why the
    // unwrapped one can be deleted straight afterwards, before the init check and on both
    // outcomes.
    sp<GraphicBuffer> graphic = new GraphicBuffer(nativeHandle, GraphicBuffer::CLONE_HANDLE, width, height,
                                                  static_cast<android::PixelFormat>(format), 1, usage, blockStride);
    // Frees just the handle structure. It does not close the file descriptors, which still belong
    // to the Codec2 buffer's handle.
    native_handle_delete(nativeHandle);
    if (graphic->initCheck() != android::OK) {
        MM_LOGE("[%s] %s fail to init on graphicBuffer");
        return VideoDecoder::kNoComponent;
    }
    *out = graphic;
    *stride = blockStride;
    return android::OK;
}

status_t ZebUtility::copyDecoderOutputToZebInputBuffer(const sp<android::MediaCodecBuffer>& codecBuffer,
                                                       const sp<ABuffer>& input, const ZebWrapperParams& params) {
    std::shared_ptr<C2Buffer> c2 = codecBuffer != nullptr ? codecBuffer->asC2Buffer() : nullptr;
    if (!c2) {
        MM_LOGE("[%s] %s Fail to get C2Buffer from decodedBuffer");
        return kUnexpectedNull;
    }
    sp<GraphicBuffer> graphic;
    uint32_t stride = 0;
    if (extractGraphicBufferFrom(c2, &graphic, &stride) != android::OK) {
        MM_LOGE("[%s] %s Fail to extract graphic buffer from decodedBuffer.");
        return kUnexpectedNull;
    }
    return createZebWrapperInputBuffer(graphic, input, params);
}

// Locks the frame for the CPU, checks that the input can hold the whole layout, then copies luma
// and chroma. Once the lock has succeeded, each way out must unlock the buffer again.
status_t ZebUtility::createZebWrapperInputBuffer(const sp<GraphicBuffer>& graphicBuffer, const sp<ABuffer>& input,
                                                 const ZebWrapperParams& params) {
    android_ycbcr ycbcr{};
    const status_t err = graphicBuffer->lockYCbCr(kLockUsage, &ycbcr);
    MM_LOGE("[%s] %s frameWidth = %lu, frameHeight = %d, yAddr = %p, cbAddr = %p, crAddr = %p, cstride = %zu, "
            "mZebWrapperParams.height = %d, step= %lu, fixelFormat = %d",
            static_cast<unsigned long>(graphicBuffer->getWidth()), static_cast<int>(graphicBuffer->getHeight()),
            ycbcr.y, ycbcr.cb, ycbcr.cr, ycbcr.cstride, params.height, static_cast<unsigned long>(ycbcr.chroma_step),
            static_cast<int>(graphicBuffer->getPixelFormat()));
    if (err != android::OK) {
        MM_LOGE("[%s] %s can not lock graphic buffer(%d)", err);
        return kUnexpectedNull;
    }
    const size_t dstStride = static_cast<size_t>(std::max(params.stride, 0));
    // Takes the smaller of the two heights so that no row is read beyond the source; a negative
    // height becomes zero rows.
    const size_t rows = static_cast<size_t>(std::max(std::min<int32_t>(params.height, graphicBuffer->getHeight()), 0));
    // With stride 1920, height 1080 and elevation 1088, chroma starts at 1920 * 1088 = 2088960 and
    // 540 chroma rows add 1036800, so 3125760 bytes are needed. Taking the larger of elevation and
    // height keeps chroma from overlapping the luma rows.
    const size_t chromaOffset = dstStride * static_cast<size_t>(std::max(params.elevation, params.height));
    const size_t needed = chromaOffset + dstStride * (rows / 2);
    if (input == nullptr || input->capacity() < needed || ycbcr.y == nullptr || ycbcr.cb == nullptr || ycbcr.cr == nullptr) {
        graphicBuffer->unlock();
        MM_LOGE("[%s] %s client input of %zu bytes cannot hold %zu", input != nullptr ? input->capacity() : 0, needed);
        return kUnexpectedNull;
    }
    uint8_t* dst = input->base();
    // The shorter stride limits the row, so a copy neither runs into the next destination row nor
    // reads beyond the source row.
    const size_t lumaRowBytes = std::min(dstStride, ycbcr.ystride);
    copyRows(dst, dstStride, static_cast<const uint8_t*>(ycbcr.y), ycbcr.ystride, lumaRowBytes, rows);
    uint8_t* chroma = dst + chromaOffset;
    const auto* cb = static_cast<const uint8_t*>(ycbcr.cb);
    const auto* cr = static_cast<const uint8_t*>(ycbcr.cr);
    // chroma_step is the distance in bytes between two samples of the same colour. A step of 1
    // means separate planes; 2 means interleaved one-byte samples and 4 interleaved two-byte
    // samples, giving a sample size of 1 or 2 below.
    if (ycbcr.chroma_step != 1) {
        // Semi-planar source: Cb-first rows copy as they are; Cr-first rows swap each sample pair.
        const size_t sample = ycbcr.chroma_step / 2;
        const size_t rowBytes = std::min(dstStride, ycbcr.cstride);
        // The lower address shows which colour comes first in the interleaved rows.
        if (cb < cr) {
            copyRows(chroma, dstStride, cb, ycbcr.cstride, rowBytes, rows / 2);
        } else {
            for (size_t r = 0; r < rows / 2; ++r) {
                const uint8_t* src = cr + r * ycbcr.cstride;
                uint8_t* out = chroma + r * dstStride;
                // Stops before an incomplete pair at the row's end. With one-byte samples, a
                // source pair 10, 20 is written as 20, 10.
                for (size_t x = 0; x + 2 * sample <= rowBytes; x += 2 * sample) {
                    memcpy(out + x, src + x + sample, sample);
                    memcpy(out + x + sample, src + x, sample);
                }
            }
        }
    } else {
        // Planar source: interleave one Cb and one Cr sample per pair.
        const size_t pairs = std::min(dstStride / 2, ycbcr.cstride);
        // For a destination stride of 1920 and a source stride of 1024, 960 pairs are written per
        // row. This branch handles one byte per sample.
        for (size_t r = 0; r < rows / 2; ++r) {
            uint8_t* out = chroma + r * dstStride;
            for (size_t x = 0; x < pairs; ++x) {
                out[2 * x] = cb[r * ycbcr.cstride + x];
                out[2 * x + 1] = cr[r * ycbcr.cstride + x];
            }
        }
    }
    // The valid range runs from the start of luma to the end of chroma, including any unused rows
    // between the two planes.
    input->setRange(0, needed);
    graphicBuffer->unlock();
    return android::OK;
}

// Replaces the client's ranges with one entry per region, in list order. The third value is half
// the multiplier, rounded down, plus the base: 8 gives 7004 and 1 gives 7000. Entries must not be
// null, and an empty list is still sent.
void ZebUtility::updateZebRangeInfos(const sp<ZebWrapper>& client, const std::vector<std::shared_ptr<RegionInfo>>& regions) {
    std::vector<ZebWrapper::RangeInfo> ranges;
    for (const auto& region : regions) {
        ranges.push_back({region->adjustedStartTimeUs, region->adjustedEndTimeUs,
                          region->frcMultiplier / 2 + kRangeInfoBase});
    }
    client->setRangeInfos(ranges);
}

}  // namespace ROVivazevazo
