// HDR light for the gain-map tests: BT.2100 reference formulas in double precision, grey HDR pictures, and the
// Ultra HDR reconstruction (the gain map applied to an SDR picture with a parameter record), computed here
// independently of the library.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "TolvaDecoder.h"
#include "TolvaFrame.h"
#include "TolvaGainmapInfo.h"

namespace stilltest {

constexpr double kSdrWhiteNits = 203.0;

// Reconstruction tolerance of the gain-map core: 2% of the value plus 0.003 of SDR white (0.6 cd/m2) for the
// blacks, from 8-bit SDR and 8-bit map quantisation over the map's range and the 10-bit input.
constexpr double kRelativeTolerance = 0.02;
constexpr double kAbsoluteTolerance = 0.003;
// What JPEG coding of the SDR picture and the map adds: about one code of the 8-bit pictures near white.
constexpr double kJpegRelativeLoss = 0.01;
constexpr double kJpegAbsoluteLoss = 0.001;

double hlgInverseOetf(double e);
double pqEotf(double e);
double srgbEotf(double v);
double srgbInverseEotf(double l);
// Grey HDR signal (0..1) to display light relative to SDR white.
double hlgGreyRelative(double signal);
double pqGreyRelative(double signal);
double greyRelative(android::TolvaColorTransfer transfer, double signal);

// A caller-owned picture wrapped in a frame.
struct HdrPicture {
    std::vector<uint8_t> pixels;
    android::sp<android::TolvaFrame> frame = new android::TolvaFrame();
};

// BT.2100 RGBA1010102 / limited-range P010 grey pictures whose 10-bit signal code is code(x, y).
HdrPicture rgba1010102(int w, int h, android::TolvaColorTransfer transfer, const std::function<int(int, int)>& code);
HdrPicture p010(int w, int h, android::TolvaColorTransfer transfer, const std::function<int(int, int)>& code);
// A full-range I420 grey picture whose sRGB-encoded linear light is light(x, y) (clipped to 0..1).
android::sp<android::TolvaFrame> srgbGrey(int w, int h, const std::function<double(int, int)>& light);

struct Reconstruction {
    std::vector<double> hdr;     // luminance relative to SDR white
    std::vector<double> sdr;
    std::vector<double> hdrRgb;  // linear Display P3, three per pixel
    std::vector<double> sdrRgb;
};

// The Ultra HDR decode of an I420 SDR picture and a map (its first plane) made with a scale factor of 4: SDR linear
// light, the map interpolated between its sample centres (the middle of each 4 x 4 block), log2 boost =
// min (1-r) + max r with the record's log2 bounds, HDR = (SDR + offset) 2^boost - offset per channel.
Reconstruction reconstruct(const android::sp<android::TolvaFrame>& sdr, const android::sp<android::TolvaFrame>& map,
                           const android::TolvaGainmapInfo& info);

// The largest |light - reference| over its tolerance, (kRelativeTolerance + extraRelative) x reference +
// kAbsoluteTolerance + extraAbsolute, with the pixel where it is; at most 1 passes.
struct Excess {
    double worst = 0;
    int x = 0, y = 0;
};
Excess lightExcess(const Reconstruction& r, int width, int height, const std::function<double(int, int)>& reference,
                   double extraRelative = 0, double extraAbsolute = 0);

// A file with a gain map decoded by our decoder: the primary and the map as I420 and the parameters read back.
struct DecodedGainmapFile {
    android::sp<android::TolvaFrame> primary;
    android::sp<android::TolvaFrame> map;
    android::TolvaGainmapInfo info;
};
bool decodeGainmapFile(const std::vector<uint8_t>& file, DecodedGainmapFile* out);

}  // namespace stilltest
