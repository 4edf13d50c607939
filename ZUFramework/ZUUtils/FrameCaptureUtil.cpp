// Converts one 10-bit HDR capture into an SDR main picture and a gain map with the TolvaUltraHdr
// library. The caller's pixels are described by a frame, the converter returns a result holding
// one frame per role, and the pixels and gain-map record of those frames are copied into `out`.
// The checks and both allocations come before the first write to `out`, an order that must be kept
// for a failed call to leave it unchanged.
#define LOG_TAG "FrameCaptureUtil"

#include "ZUUtils/FrameCaptureUtil.h"

#include <TolvaFrame.h>
#include <TolvaHdrImageFrame.h>
#include <TolvaUltraHdr.h>
#include <log/log.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace ZUUtils {
namespace {

constexpr char kModule[] = "ZU Utils";
constexpr int kBytesPerPixel = 4;

}  // namespace

void FrameCaptureUtil::processGlimra(ZUCore::GlimraColorFormat format, int width, int height, uint8_t* pixels,
                                     const std::shared_ptr<ZUCore::GlimraFrame>& out) {
    // The buffer holds width x height pixels of four bytes: only the 10-bit RGBA capture has that layout,
    // and its byte count must fit the library's int sizes.
    if (!out || !pixels || format != ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102 || width <= 0 || height <= 0 ||
        static_cast<int64_t>(width) * kBytesPerPixel * height > INT_MAX) {
        ALOGE("[%s] %s failed to process of TolvaUltraHdr", kModule, __func__);
        return;
    }
    // Rows are packed, so a 3840 x 2160 capture has a stride of 15360 bytes and a size of
    // 33177600.
    const int stride = width * kBytesPerPixel;
    const int size = stride * height;

    android::sp<android::TolvaFrame> frame = new android::TolvaFrame();
    // The format is cast by number, so both enums must give RGBA1010102 the same value.
    frame->set(static_cast<android::TolvaColorFormat>(format), width, height, stride, height, 0, pixels, size);
    // Gamut, transfer and range are fixed here, not taken from the capture, so the pixels have to
    // be encoded this way already.
    frame->setColorGamut(android::TOLVA_COLOR_GAMUT_BT2100);
    frame->setColorTransfer(android::TOLVA_COLOR_TRANSFER_HLG);
    frame->setColorRange(android::TOLVA_COLOR_RANGE_LIMITED);

    android::sp<android::TolvaUltraHdr> converter = new android::TolvaUltraHdr();
    const android::TolvaColorFormat outFormat = android::TOLVA_COLOR_FORMAT_RGBA8888;
    android::sp<android::TolvaHdrImageFrame> result = converter->process(frame, outFormat);
    if (!result) {
        ALOGE("[%s] %s failed to process of TolvaUltraHdr", kModule, __func__);
        return;
    }
    android::sp<android::TolvaFrame> mainFrame = result->getFrame(android::HDR_IMAGE_ROLE_SDR);
    if (!mainFrame) {
        ALOGE("[%s] %s failed to get main frame", kModule, __func__);
        return;
    }
    android::sp<android::TolvaFrame> gainFrame = result->getFrame(android::HDR_IMAGE_ROLE_GAINMAP);
    if (!gainFrame) {
        ALOGE("[%s] %s - failed to get gain frame", kModule, __func__);
        return;
    }

    const int mainSize = mainFrame->getPixelsSize();
    const int gainSize = gainFrame->getPixelsSize();
    // With nothrow a failed allocation gives null instead of an exception. Since delete[] accepts
    // null, one cleanup branch serves whichever of the two failed.
    uint8_t* mainPixels = new (std::nothrow) uint8_t[mainSize];
    uint8_t* gainPixels = new (std::nothrow) uint8_t[gainSize];
    if (!mainPixels || !gainPixels) {
        delete[] mainPixels;
        delete[] gainPixels;
        ALOGE("[%s] %s failed to process of TolvaUltraHdr", kModule, __func__);
        return;
    }
    ZUCore::MainFrame& mainOut = out->mainFrame;
    // `out` owns its arrays: the old one is freed here, so it must be null or come from new[].
    delete[] mainOut.pixels;
    mainOut.pixels = mainPixels;
    memcpy(mainOut.pixels, mainFrame->getPixels(), static_cast<size_t>(mainSize));
    mainOut.size = mainSize;

    ZUCore::Gainmap& gainOut = out->gainmap;
    gainOut.size = gainSize;
    delete[] gainOut.pixels;
    gainOut.pixels = gainPixels;
    memcpy(gainOut.pixels, gainFrame->getPixels(), static_cast<size_t>(gainSize));
    gainOut.width = gainFrame->getWidth();
    gainOut.height = gainFrame->getHeight();
    ALOGD("[%s] %s gainmapSize = %d, width = %d, height = %d", kModule, __func__, gainOut.size, width, height);

    // The library's record holds boosts and capacities as log2; the Java Gainmap takes them as ratios.
    const android::TolvaGainmapInfo* info = gainFrame->getGainmapInfo();
    for (int c = 0; c < ZUCore::kGainmapChannelCount; ++c) {
        // A stored 2 becomes a ratio of 4 and a stored 0 becomes 1, which means no boost. Gamma
        // and the offsets are not logarithms and are copied as they are.
        gainOut.ratioMax[c] = std::exp2(info->maxContentBoost[c]);
        gainOut.ratioMin[c] = std::exp2(info->minContentBoost[c]);
        gainOut.gamma[c] = info->gamma[c];
        gainOut.epsilonHdr[c] = info->offsetHdr[c];
        gainOut.epsilonSdr[c] = info->offsetSdr[c];
    }
    gainOut.displayRatioForFullHdr = std::exp2(info->hdrCapacityMax);
    gainOut.minDisplayRatioForHdrTransition = std::exp2(info->hdrCapacityMin);
    // Strong pointers go in reverse order of their making as the scope ends.
}

}  // namespace ZUUtils
