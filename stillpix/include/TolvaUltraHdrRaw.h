// Conversions between TolvaFrame and the Ultra HDR engine's raw image descriptor.
#pragma once

#include <memory>
#include <utils/RefBase.h>

#include "TolvaFrame.h"
#include "ultrahdr/UltraHdrImage.h"

namespace android {

uhdr_color_transfer convertColorTransfer(TolvaColorTransfer transfer);
uhdr_color_gamut convertColorGamut(TolvaColorGamut gamut);
uhdr_color_range convertColorRange(TolvaColorRange range);
uhdr_img_fmt convertColorFormat(TolvaColorFormat format);

// Wrappers pointing into the frame's pixels (nothing is copied); null for an unsupported format.
std::unique_ptr<uhdr_raw_image> convert10BitRawToTolva(const sp<TolvaFrame>& frame);
std::unique_ptr<uhdr_raw_image> convert8BitRawToTolva(const sp<TolvaFrame>& frame);
// The 10-bit frame as an owned P010 image, or null.
std::unique_ptr<ultrahdr::uhdr_raw_image_ext> convert10BitYCbCrRawToTolva(const sp<TolvaFrame>& frame);

void printHDRSetting(uhdr_color_transfer transfer, uhdr_color_gamut gamut, uhdr_color_range range);

}  // namespace android
