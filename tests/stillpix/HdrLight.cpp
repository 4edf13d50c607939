/*
 * Builds grey HDR and SDR test pictures and works out the light they should show, as a reference
 * for gain maps. The transfer functions turn signal codes into light, with SDR white as 1.
 * reconstruct applies a decoded map to an SDR picture pixel by pixel, and lightExcess compares the
 * resulting luminance with a reference function and reports the worst pixel. decodeGainmapFile
 * supplies the picture, map and parameters when the input is an encoded file. Per-pixel results
 * are stored row by row, so both steps must use the same width.
 */
#include "HdrLight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace stilltest {

using android::sp;
using android::TolvaFrame;

namespace {

// Display P3 luminance weights.
constexpr double kP3Weights[3] = {0.228975, 0.691739, 0.079287};
// Picture pixels per map sample in each direction; reconstruct is right only for maps made at this
// scale.
constexpr int kMapScale = 4;

}  // namespace

// The two branches meet at e = 0.5: the square gives 0.25 / 3 = 1/12, and the exponential gives
// (4a + b) / 12, also 1/12. A signal of 1 gives 1.
double hlgInverseOetf(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

double pqEotf(double e) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(e, 1 / m2);
    // Near black p falls below c1, and a fractional power of a negative number is NaN, so the
    // difference is held at 0. A signal of 1 gives 1, which stands for 10000 nits.
    return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

double srgbEotf(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double srgbInverseEotf(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

// For grey the three channels equal the luminance, so the HLG system gamma reduces to a plain
// power of 1.2 for a 1000-nit display. A signal of 0.75 comes out at about 203 nits, close to 1,
// and a signal of 1 at 1000 / 203, about 4.93.
double hlgGreyRelative(double signal) { return 1000.0 * std::pow(hlgInverseOetf(signal), 1.2) / kSdrWhiteNits; }

double pqGreyRelative(double signal) { return 10000.0 * pqEotf(signal) / kSdrWhiteNits; }

double greyRelative(android::TolvaColorTransfer transfer, double signal) {
    // Anything other than HLG is treated as PQ.
    return transfer == android::TOLVA_COLOR_TRANSFER_HLG ? hlgGreyRelative(signal) : pqGreyRelative(signal);
}

HdrPicture rgba1010102(int w, int h, android::TolvaColorTransfer transfer, const std::function<int(int, int)>& code) {
    HdrPicture p;
    p.pixels.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = static_cast<uint32_t>(code(x, y));
            // The same code goes into the three 10-bit channels, with opaque alpha in the top two
            // bits. Codes must stay within 0 to 1023, or they spill into the next channel.
            const uint32_t px = c | (c << 10) | (c << 20) | (3u << 30);
            memcpy(p.pixels.data() + (static_cast<size_t>(y) * w + x) * 4, &px, 4);
        }
    }
    // The buffer has its final size before its address goes to the frame. Returning the picture
    // keeps that address, because moving a vector hands over its storage; resizing pixels later
    // could leave the frame with a stale pointer.
    p.frame->set(android::TOLVA_COLOR_FORMAT_RGBA1010102, w, h, w * 4, h, 0, p.pixels.data(),
                 static_cast<int>(p.pixels.size()));
    p.frame->setColorGamut(android::TOLVA_COLOR_GAMUT_BT2100);
    p.frame->setColorTransfer(transfer);
    p.frame->setColorRange(android::TOLVA_COLOR_RANGE_LIMITED);
    return p;
}

HdrPicture p010(int w, int h, android::TolvaColorTransfer transfer, const std::function<int(int, int)>& code) {
    HdrPicture p;
    // Two bytes per sample and one and a half samples per pixel: full-size luma, then interleaved
    // chroma at half size.
    p.pixels.resize(static_cast<size_t>(w) * h * 3);
    auto* y16 = reinterpret_cast<uint16_t*>(p.pixels.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Maps the full code range to limited-range luma: 0 becomes 64, 1023 becomes 940 and
            // 512 becomes 502. The shift by 6 then puts the ten bits at the top of the 16-bit
            // word, as P010 stores them.
            const int luma = static_cast<int>(std::lround(64 + 876.0 * code(x, y) / 1023.0));
            y16[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(luma << 6);
        }
    }
    // Chroma 512 is the neutral middle of ten bits, so the picture is grey.
    std::fill(y16 + static_cast<size_t>(w) * h, y16 + static_cast<size_t>(w) * h * 3 / 2,
              static_cast<uint16_t>(512 << 6));
    p.frame->set(android::TOLVA_COLOR_FORMAT_P010, w, h, w * 2, h, 0, p.pixels.data(),
                 static_cast<int>(p.pixels.size()));
    p.frame->setColorGamut(android::TOLVA_COLOR_GAMUT_BT2100);
    p.frame->setColorTransfer(transfer);
    p.frame->setColorRange(android::TOLVA_COLOR_RANGE_LIMITED);
    return p;
}

sp<TolvaFrame> srgbGrey(int w, int h, const std::function<double(int, int)>& light) {
    sp<TolvaFrame> frame = new TolvaFrame();
    if (!frame->allocate(android::TOLVA_COLOR_FORMAT_YUV420, w, h)) return nullptr;
    auto* p = static_cast<uint8_t*>(frame->getPixels());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double l = std::clamp(light(x, y), 0.0, 1.0);
            // Rows are written w bytes apart. Light of 0.5 encodes to about 0.735 and is stored as
            // 188.
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::lround(255 * srgbInverseEotf(l)));
        }
    }
    // Fills the rest of the buffer, both chroma planes, with the neutral value 128.
    memset(p + static_cast<size_t>(w) * h, 128, static_cast<size_t>(frame->getPixelsSize()) - size_t(w) * h);
    return frame;
}

Reconstruction reconstruct(const sp<TolvaFrame>& sdr, const sp<TolvaFrame>& map, const android::TolvaGainmapInfo& info) {
    const int w = sdr->getWidth(), h = sdr->getHeight(), s = sdr->getStride(), e = sdr->getElevation();
    const auto* yp = static_cast<const uint8_t*>(sdr->getPixels());
    // Planes are found by stride and elevation, not by the visible width and height, so padded
    // frames are read correctly.
    const uint8_t* up = yp + static_cast<size_t>(s) * e;
    const uint8_t* vp = up + static_cast<size_t>(s / 2) * (e / 2);
    const auto* mp = static_cast<const uint8_t*>(map->getPixels());
    const int mw = map->getWidth(), mh = map->getHeight(), ms = map->getStride();
    // The bounds are already log2 values. Entry 0 of the bounds and of gamma serves the three
    // channels, while the offsets are taken per channel.
    const double logMin = info.minContentBoost[0], logMax = info.maxContentBoost[0];
    const double centre = kMapScale / 2;
    Reconstruction out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double yy = yp[y * s + x] / 255.0;
            const double cb = (up[(y / 2) * (s / 2) + x / 2] - 128) / 255.0;
            const double cr = (vp[(y / 2) * (s / 2) + x / 2] - 128) / 255.0;
            const double rgb[3] = {srgbEotf(std::clamp(yy + 1.402 * cr, 0.0, 1.0)),
                                   srgbEotf(std::clamp(yy - 0.344136 * cb - 0.714136 * cr, 0.0, 1.0)),
                                   srgbEotf(std::clamp(yy + 1.772 * cb, 0.0, 1.0))};
            // Subtracting the centre, 2, lines pixels up with sample centres. For x = 5, u = 0.75,
            // so sample 0 weighs 0.25 and sample 1 weighs 0.75. Pixels before the first centre or
            // after the last are clamped to the edge sample.
            const double u = std::clamp((x - centre) / kMapScale, 0.0, mw - 1.0);
            const double v = std::clamp((y - centre) / kMapScale, 0.0, mh - 1.0);
            const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
            // At the last column or row the neighbour is the sample itself, which keeps the read
            // inside the map.
            const int u1 = std::min(u0 + 1, mw - 1), v1 = std::min(v0 + 1, mh - 1);
            const double fu = u - u0, fv = v - v0;
            const double g = ((1 - fu) * (1 - fv) * mp[v0 * ms + u0] + fu * (1 - fv) * mp[v0 * ms + u1] +
                              (1 - fu) * fv * mp[v1 * ms + u0] + fu * fv * mp[v1 * ms + u1]) / 255.0;
            // Undoes the map's gamma before the bounds are applied. The interpolation is done in
            // log2: bounds of 0 and 2 with r = 0.5 give a boost of 2.
            const double r = std::pow(g, 1.0 / info.gamma[0]);
            const double boost = std::exp2(logMin * (1 - r) + logMax * r);
            double hdr = 0, sdrY = 0;
            for (int c = 0; c < 3; ++c) {
                const double channel = (rgb[c] + info.offsetSdr[c]) * boost - info.offsetHdr[c];
                hdr += kP3Weights[c] * channel;
                sdrY += kP3Weights[c] * rgb[c];
                out.hdrRgb.push_back(channel);
                out.sdrRgb.push_back(rgb[c]);
            }
            out.hdr.push_back(hdr);
            out.sdr.push_back(sdrY);
        }
    }
    return out;
}

Excess lightExcess(const Reconstruction& r, int width, int height, const std::function<double(int, int)>& reference,
                   double extraRelative, double extraAbsolute) {
    Excess e;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double ref = reference(x, y);
            // The absolute part keeps the divisor above zero where the reference is black. With a
            // reference of 1 and no extras the tolerance is 0.023, so an error of 0.0115 counts as
            // 0.5.
            const double tolerance =
                (kRelativeTolerance + extraRelative) * ref + kAbsoluteTolerance + extraAbsolute;
            const double excess = std::fabs(r.hdr[static_cast<size_t>(y) * width + x] - ref) / tolerance;
            if (excess > e.worst) e = {excess, x, y};
        }
    }
    return e;
}

bool decodeGainmapFile(const std::vector<uint8_t>& file, DecodedGainmapFile* out) {
    sp<android::TolvaDecoder> decoder = android::TolvaDecoder::Create(file.data(), static_cast<int>(file.size()));
    // The order matters: init comes before the gain map query, and the output format is set before
    // process, since reconstruct reads planar 8-bit data.
    if (decoder == nullptr || !decoder->init(file.data(), static_cast<int>(file.size())) || !decoder->hasGainmap() ||
        !decoder->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_YUV420))
        return false;
    android::TolvaInfo info;
    if (!decoder->getGainmapInfo(&info)) return false;
    // The record is stored before the pictures are decoded, so after a false result out may be
    // partly filled and should not be used.
    out->info = info.gainmapInfo;
    out->primary = decoder->process(android::TOLVA_DECODE_MODE_PRIMARY);
    out->map = decoder->process(android::TOLVA_DECODE_MODE_GAINMAP);
    return out->primary != nullptr && out->map != nullptr;
}

}  // namespace stilltest
