// Owned raw images, 10-bit layout conversions, YCbCr gamut conversion and unsigned fractions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "ultrahdr/ColorMath.h"
#include "ultrahdr/UltraHdrImage.h"

namespace ultrahdr {
namespace {

// Larger pictures are refused (about 1 gigapixel).
constexpr uint64_t kMaxPixels = 1ull << 30;
constexpr int kTenBitMax = 1023;
// A full-scale sample is 1023 << 6 = 65472, so shifted codes still fit in 16 bits.
constexpr int kP010Shift = 6;  // 10-bit samples sit in the high bits of each 16-bit word
constexpr uint32_t kOpaqueAlpha2Bit = 3u;
// Denominators grow at least as fast as the Fibonacci numbers and pass 32 bits within about 50
// terms, so this cap is only a backstop.
constexpr int kFractionTerms = 64;
constexpr double kFractionRelativeTolerance = 1e-7;  // float precision

// Rounds up, so an odd last column or row still gets its own chroma sample: 5 gives 3.
uint32_t half(uint32_t v) { return (v + 1) / 2; }

// Limited or full range code values of a 10-bit YCbCr sample.
struct Range10 {
    // Luma code = yOffset + yScale * Y for Y in 0..1; chroma code = 512 + cScale * C for C in
    // -0.5..0.5. Limited range therefore spans 64..940 for luma and 64..960 for chroma.
    float yOffset, yScale, cScale;
};
Range10 range10(uhdr_color_range range) {
    return range == UHDR_CR_FULL ? Range10{0.0f, 1023.0f, 1023.0f} : Range10{64.0f, 876.0f, 896.0f};
}

// Adding 0.5 before truncating rounds to the nearest code. The clamp runs on the signed value, so
// a negative result becomes 0 instead of wrapping to a huge unsigned number.
uint32_t toCode10(float v) { return static_cast<uint32_t>(std::clamp(static_cast<int>(v + 0.5f), 0, kTenBitMax)); }

// Strides count samples of the plane, not bytes. The second P010 plane interleaves Cb and Cr, so a
// width of 5 needs 3 pairs, or 6 samples, where a separate chroma plane needs 3.
uint32_t minStride(const uhdr_raw_image* img, int plane) {
    if (plane == 0) return img->w;
    return img->fmt == UHDR_IMG_FMT_P010 ? 2 * half(img->w) : half(img->w);
}

// Checks just the first `planes` planes; the caller passes how many its format uses. Wider strides
// are accepted, so readers must step by stride and not by width.
bool validPlanes(const uhdr_raw_image* src, int planes) {
    if (!src || src->w == 0 || src->h == 0) return false;
    for (int i = 0; i < planes; ++i) {
        if (!src->planes[i] || src->stride[i] < minStride(src, i)) return false;
    }
    return true;
}

}  // namespace

// Allocates one block and points the planes into it, packed without row padding. Returns null for
// an empty or oversized picture, an unlisted format or a failed allocation. The pixels are left
// uninitialised, so the caller has to fill every plane.
std::unique_ptr<uhdr_raw_image_ext> uhdr_raw_image_ext::make(uhdr_img_fmt fmt, uhdr_color_gamut cg,
                                                             uhdr_color_transfer ct, uhdr_color_range range,
                                                             uint32_t w, uint32_t h) {
    // The product is formed in 64 bits so that large 32-bit dimensions can't wrap below the limit.
    if (w == 0 || h == 0 || static_cast<uint64_t>(w) * h > kMaxPixels) return nullptr;
    const size_t pixels = static_cast<size_t>(w) * h;
    const size_t chroma = static_cast<size_t>(half(w)) * half(h);
    size_t bytes = 0;
    switch (fmt) {
        // For 5x3 there are 15 luma samples and 3 * 2 = 6 chroma positions, giving (15 + 12) * 2 =
        // 54 bytes here and 27 bytes for 8-bit 4:2:0.
        case UHDR_IMG_FMT_P010: bytes = (pixels + 2 * chroma) * sizeof(uint16_t); break;
        case UHDR_IMG_FMT_YCBCR420: bytes = pixels + 2 * chroma; break;
        case UHDR_IMG_FMT_Y8: bytes = pixels; break;
        case UHDR_IMG_FMT_RGBA1010102: bytes = pixels * sizeof(uint32_t); break;
        default: return nullptr;
    }
    std::unique_ptr<uhdr_raw_image_ext> img(new (std::nothrow) uhdr_raw_image_ext());
    if (!img) return nullptr;
    img->mStorage.reset(new (std::nothrow) uint8_t[bytes]);
    if (!img->mStorage) return nullptr;
    uint8_t* base = img->mStorage.get();
    img->fmt = fmt;
    img->cg = cg;
    img->ct = ct;
    img->range = range;
    img->w = w;
    img->h = h;
    img->planes[0] = base;
    img->planes[1] = img->planes[2] = nullptr;
    img->stride[0] = w;
    img->stride[1] = img->stride[2] = 0;
    if (fmt == UHDR_IMG_FMT_P010) {
        // base is a byte pointer, so the luma size is scaled to bytes here, while the stride below
        // stays in 16-bit samples.
        img->planes[1] = base + pixels * sizeof(uint16_t);
        img->stride[1] = 2 * half(w);
    } else if (fmt == UHDR_IMG_FMT_YCBCR420) {
        img->planes[1] = base + pixels;
        img->planes[2] = base + pixels + chroma;
        img->stride[1] = img->stride[2] = half(w);
    }
    return img;
}

// Returns a new P010 image in either case: P010 input is copied, RGBA1010102 input is converted
// with the luma weights of its own gamut. Other formats give null. Gamut, transfer and range tags
// carry over, and no transfer function is applied.
std::unique_ptr<uhdr_raw_image_ext> convert_raw_input_to_ycbcr(const uhdr_raw_image* src) {
    if (!src) return nullptr;
    if (src->fmt == UHDR_IMG_FMT_P010) {
        if (!validPlanes(src, 2)) return nullptr;
        auto out = uhdr_raw_image_ext::make(UHDR_IMG_FMT_P010, src->cg, src->ct, src->range, src->w, src->h);
        if (!out) return nullptr;
        // Copied row by row because the source may have padded rows while the new image has none.
        for (uint32_t y = 0; y < src->h; ++y) {
            memcpy(static_cast<uint16_t*>(out->planes[0]) + static_cast<size_t>(y) * out->stride[0],
                   static_cast<const uint16_t*>(src->planes[0]) + static_cast<size_t>(y) * src->stride[0],
                   src->w * sizeof(uint16_t));
        }
        for (uint32_t y = 0; y < half(src->h); ++y) {
            memcpy(static_cast<uint16_t*>(out->planes[1]) + static_cast<size_t>(y) * out->stride[1],
                   static_cast<const uint16_t*>(src->planes[1]) + static_cast<size_t>(y) * src->stride[1],
                   2 * half(src->w) * sizeof(uint16_t));
        }
        return out;
    }
    if (src->fmt != UHDR_IMG_FMT_RGBA1010102 || !validPlanes(src, 1)) return nullptr;
    auto out = uhdr_raw_image_ext::make(UHDR_IMG_FMT_P010, src->cg, src->ct, src->range, src->w, src->h);
    if (!out) return nullptr;
    const Range10 r = range10(src->range);
    const YuvCoefficients k = yuvCoefficientsFor(src->cg);
    const float kg = 1.0f - k.kr - k.kb;
    // B - Y reaches at most 1 - kb, so this factor brings Cb into -0.5..0.5; the same holds for R
    // - Y and Cr.
    const float cbScale = 1.0f / (2.0f * (1.0f - k.kb)), crScale = 1.0f / (2.0f * (1.0f - k.kr));
    const uint32_t w = src->w, h = src->h;
    const auto* in = static_cast<const uint32_t*>(src->planes[0]);
    auto* yPlane = static_cast<uint16_t*>(out->planes[0]);
    auto* uvPlane = static_cast<uint16_t*>(out->planes[1]);
    const uint32_t inStride = src->stride[0], yStride = out->stride[0], uvStride = out->stride[1];
    // Each band has to start on an even row: the body takes rows in pairs and writes chroma row y
    // / 2, so an odd start would split a 2x2 block and let two bands write the same chroma row.
    parallelRows(static_cast<int>(h), 2, [&](int first, int end) {
        constexpr float kNorm = 1.0f / kTenBitMax;
        for (uint32_t y = static_cast<uint32_t>(first); y < static_cast<uint32_t>(end); y += 2) {
            // An odd height or width leaves blocks of one row or column at the edge; the limits
            // here and on cols keep reads and writes inside the picture.
            const uint32_t rows = std::min(2u, h - y);
            for (uint32_t x = 0; x < w; x += 2) {
                const uint32_t cols = std::min(2u, w - x);
                float sr = 0, sg = 0, sb = 0;
                for (uint32_t dy = 0; dy < rows; ++dy) {
                    const uint32_t* inRow = in + static_cast<size_t>(y + dy) * inStride + x;
                    uint16_t* yRow = yPlane + static_cast<size_t>(y + dy) * yStride + x;
                    for (uint32_t dx = 0; dx < cols; ++dx) {
                        const uint32_t px = inRow[dx];
                        // Red sits in the low 10 bits, then green, then blue; the two alpha bits
                        // are dropped. RGB is scaled by 1023 whatever the range tag says, as the
                        // range only shapes the YCbCr codes.
                        const float rr = (px & 0x3ff) * kNorm;
                        const float gg = ((px >> 10) & 0x3ff) * kNorm;
                        const float bb = ((px >> 20) & 0x3ff) * kNorm;
                        // White in limited range gives 64 + 876 = 940, stored as 940 << 6 = 60160.
                        yRow[dx] = static_cast<uint16_t>(toCode10(r.yOffset + r.yScale * (k.kr * rr + kg * gg + k.kb * bb))
                                                         << kP010Shift);
                        sr += rr;
                        sg += gg;
                        sb += bb;
                    }
                }
                // Divides by the pixels actually summed (4, 2 or 1), so edge blocks aren't
                // darkened by missing neighbours.
                const float inv = 1.0f / static_cast<float>(rows * cols);
                sr *= inv;
                sg *= inv;
                sb *= inv;
                const float luma = k.kr * sr + kg * sg + k.kb * sb;
                // x is even, so it is also the offset of the Cb/Cr pair for block x / 2. With an
                // odd width the last pair ends one sample past w, which the rounded-up stride has
                // room for.
                uint16_t* uv = uvPlane + static_cast<size_t>(y / 2) * uvStride + x;
                // Pure blue in limited range has luma kb, so the scaled difference is 0.5 and the
                // code is 512 + 448 = 960.
                uv[0] = static_cast<uint16_t>(toCode10(512.0f + r.cScale * (sb - luma) * cbScale) << kP010Shift);
                uv[1] = static_cast<uint16_t>(toCode10(512.0f + r.cScale * (sr - luma) * crScale) << kP010Shift);
            }
        }
    });
    return out;
}

// The counterpart of convert_raw_input_to_ycbcr: RGBA1010102 is copied with its alpha bits, P010
// is converted to opaque RGBA, and anything else gives null.
std::unique_ptr<uhdr_raw_image_ext> convert_raw_input_to_rgba(const uhdr_raw_image* src) {
    if (!src) return nullptr;
    if (src->fmt == UHDR_IMG_FMT_RGBA1010102) {
        if (!validPlanes(src, 1)) return nullptr;
        auto out = uhdr_raw_image_ext::make(UHDR_IMG_FMT_RGBA1010102, src->cg, src->ct, src->range, src->w, src->h);
        if (!out) return nullptr;
        for (uint32_t y = 0; y < src->h; ++y) {
            memcpy(static_cast<uint32_t*>(out->planes[0]) + static_cast<size_t>(y) * out->stride[0],
                   static_cast<const uint32_t*>(src->planes[0]) + static_cast<size_t>(y) * src->stride[0],
                   src->w * sizeof(uint32_t));
        }
        return out;
    }
    if (src->fmt != UHDR_IMG_FMT_P010 || !validPlanes(src, 2)) return nullptr;
    auto out = uhdr_raw_image_ext::make(UHDR_IMG_FMT_RGBA1010102, src->cg, src->ct, src->range, src->w, src->h);
    if (!out) return nullptr;
    const Range10 r = range10(src->range);
    const YuvCoefficients k = yuvCoefficientsFor(src->cg);
    const float kg = 1.0f - k.kr - k.kb;
    const auto* yPlane = static_cast<const uint16_t*>(src->planes[0]);
    const auto* uvPlane = static_cast<const uint16_t*>(src->planes[1]);
    auto* dst = static_cast<uint32_t*>(out->planes[0]);
    const uint32_t w = src->w, h = src->h;
    parallelRows(static_cast<int>(h), 2, [&](int first, int end) {
        for (uint32_t y = static_cast<uint32_t>(first); y < static_cast<uint32_t>(end); ++y) {
            // Two rows share one chroma row, and two columns share one pair below: x = 5 reads
            // samples 4 and 5. Chroma is repeated over the block, not interpolated.
            const uint16_t* uvRow = uvPlane + static_cast<size_t>(y / 2) * src->stride[1];
            for (uint32_t x = 0; x < w; ++x) {
                const float yy = ((yPlane[static_cast<size_t>(y) * src->stride[0] + x] >> kP010Shift) - r.yOffset) /
                                 r.yScale;
                const float cb = ((uvRow[(x / 2) * 2] >> kP010Shift) - 512.0f) / r.cScale;
                const float cr = ((uvRow[(x / 2) * 2 + 1] >> kP010Shift) - 512.0f) / r.cScale;
                // Undoes the chroma scaling of the forward conversion: Cr was (R - Y) / (2 * (1 -
                // kr)), so R = Y + 2 * (1 - kr) * Cr.
                const float rr = yy + 2.0f * (1.0f - k.kr) * cr;
                const float bb = yy + 2.0f * (1.0f - k.kb) * cb;
                // Solves Y = kr * R + kg * G + kb * B for green. Red and blue must still be
                // unclamped here, or green would absorb their clipping error; clamping waits until
                // the pixel is packed.
                const float gg = (yy - k.kr * rr - k.kb * bb) / kg;
                dst[static_cast<size_t>(y) * out->stride[0] + x] =
                    toCode10(rr * kTenBitMax) | (toCode10(gg * kTenBitMax) << 10) |
                    (toCode10(bb * kTenBitMax) << 20) | (kOpaqueAlpha2Bit << 30);
            }
        }
    });
    return out;
}

// Rewrites an 8-bit 4:2:0 image in place. The source gamut comes from `from`, not from image->cg,
// so repeating a call converts the samples again. Every error return comes before the first write
// and leaves pixels and tag untouched.
uhdr_codec_err convertYuv(uhdr_raw_image* image, uhdr_color_gamut from, uhdr_color_gamut to) {
    if (!image || image->fmt != UHDR_IMG_FMT_YCBCR420 || !image->planes[0] || !image->planes[1] ||
        !image->planes[2] || image->w == 0 || image->h == 0) {
        return UHDR_CODEC_INVALID_PARAM;
    }
    if (from == to) {
        image->cg = to;
        return UHDR_CODEC_OK;
    }
    Mat3 gamut;
    if (!gamutConversion(from, to, &gamut)) return UHDR_CODEC_UNSUPPORTED_FEATURE;
    // The gamut matrix applied to the encoded values, expressed on full-range BT.601 YCbCr: exact for
    // neutral colours (luma of greys is unchanged), a close approximation elsewhere.
    const YuvCoefficients k = kBt601;
    const float kg = 1.0f - k.kr - k.kb;
    // Rows produce Y, Cb and Cr from R, G, B. Each chroma row sums to zero, so greys have no
    // chroma.
    const Mat3 toYuv = {{{k.kr, kg, k.kb},
                         {-k.kr / (2 * (1 - k.kb)), -kg / (2 * (1 - k.kb)), 0.5f},
                         {0.5f, -kg / (2 * (1 - k.kr)), -k.kb / (2 * (1 - k.kr))}}};
    Mat3 toRgb;
    if (!invert(toYuv, &toRgb)) return UHDR_CODEC_ERROR;
    // Applied right to left: YCbCr to RGB, change of gamut, back to YCbCr.
    const Mat3 m = multiply(toYuv, multiply(gamut, toRgb));
    constexpr int kFixedBits = 14;
    constexpr float kFixedOne = 1 << kFixedBits;
    // The factors are held in 14-bit fixed point, so 0.1 becomes 1638. The first matrix column
    // isn't needed: with greys preserved, luma passes through with weight 1 and adds nothing to
    // chroma.
    const int yCb = static_cast<int>(std::lround(m.m[0][1] * kFixedOne));
    const int yCr = static_cast<int>(std::lround(m.m[0][2] * kFixedOne));
    const int cbCb = static_cast<int>(std::lround(m.m[1][1] * kFixedOne));
    const int cbCr = static_cast<int>(std::lround(m.m[1][2] * kFixedOne));
    const int crCb = static_cast<int>(std::lround(m.m[2][1] * kFixedOne));
    const int crCr = static_cast<int>(std::lround(m.m[2][2] * kFixedOne));
    // Half a unit, added before the shift to round to nearest: a sum of 20000 gives (20000 + 8192)
    // >> 14 = 1.
    const int round = 1 << (kFixedBits - 1);
    auto* yPlane = static_cast<uint8_t*>(image->planes[0]);
    auto* uPlane = static_cast<uint8_t*>(image->planes[1]);
    auto* vPlane = static_cast<uint8_t*>(image->planes[2]);
    const uint32_t w = image->w, h = image->h;
    parallelRows(static_cast<int>(h), 2, [&](int first, int end) {
        for (uint32_t y = static_cast<uint32_t>(first); y < static_cast<uint32_t>(end); y += 2) {
            uint8_t* uRow = uPlane + static_cast<size_t>(y / 2) * image->stride[1];
            uint8_t* vRow = vPlane + static_cast<size_t>(y / 2) * image->stride[2];
            for (uint32_t x = 0; x < w; x += 2) {
                // Both old chroma values are read before either is overwritten, because each new
                // one depends on both.
                const int cb = uRow[x / 2] - 128;
                const int cr = vRow[x / 2] - 128;
                // The luma correction depends on chroma alone, so one value serves all pixels of
                // the 2x2 block.
                const int dy = yCb * cb + yCr * cr;
                for (uint32_t row = y; row < std::min(y + 2, h); ++row) {
                    uint8_t* yp = yPlane + static_cast<size_t>(row) * image->stride[0] + x;
                    for (uint32_t col = 0; col < 2 && x + col < w; ++col) {
                        yp[col] = static_cast<uint8_t>(std::clamp(yp[col] + ((dy + round) >> kFixedBits), 0, 255));
                    }
                }
                uRow[x / 2] = static_cast<uint8_t>(
                    std::clamp(128 + ((cbCb * cb + cbCr * cr + round) >> kFixedBits), 0, 255));
                vRow[x / 2] = static_cast<uint8_t>(
                    std::clamp(128 + ((crCb * cb + crCr * cr + round) >> kFixedBits), 0, 255));
            }
        }
    });
    image->cg = to;
    return UHDR_CODEC_OK;
}

namespace {

// Nearest fraction of a non-negative value with numerator at most maxNumerator and a 32-bit denominator
// (never zero); false when the value is not finite or too large.
bool nearestFraction(double v, double maxNumerator, uint32_t* numerator, uint32_t* denominator) {
    if (!std::isfinite(v) || v < 0.0 || v > maxNumerator) return false;
    constexpr double kMaxDenominator = std::numeric_limits<uint32_t>::max();
    // Continued-fraction convergents until one is as close as a float can tell, or the next would overflow.
    double h1 = 1, h2 = 0, k1 = 0, k2 = 1;
    double x = v;
    // Fallback of floor(v) / 1, which keeps the denominator nonzero even if the loop stops at
    // once.
    uint32_t bestN = static_cast<uint32_t>(std::floor(v)), bestD = 1;
    for (int i = 0; i < kFractionTerms; ++i) {
        const double a = std::floor(x);
        // Standard convergent recurrence. For 2.5 the first term 2 gives 2/1, the remainder 0.5
        // inverts to 2, and the next step gives (2 * 2 + 1) / (2 * 1 + 0) = 5/2.
        const double h = a * h1 + h2;
        const double k = a * k1 + k2;
        // Stops before storing a term that doesn't fit, so the previous convergent stands. A
        // positive value far below 1 / 2^32 therefore ends as 0/1.
        if (h > maxNumerator || k > kMaxDenominator) break;
        bestN = static_cast<uint32_t>(h);
        bestD = static_cast<uint32_t>(k);
        if (std::fabs(h / k - v) <= kFractionRelativeTolerance * v) break;
        const double frac = x - a;
        // A vanishing remainder means the expansion has ended; inverting it would divide by zero
        // or amplify rounding noise.
        if (frac < 1e-12) break;
        x = 1.0 / frac;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
    }
    *numerator = bestN;
    *denominator = bestD;
    return true;
}

}  // namespace

// Negative, non-finite and too large values return false and leave both outputs unchanged.
bool floatToUnsignedFraction(float value, uint32_t* numerator, uint32_t* denominator) {
    if (!numerator || !denominator) return false;
    return nearestFraction(value, std::numeric_limits<uint32_t>::max(), numerator, denominator);
}

// The sign goes on the numerator. Capping the magnitude at INT32_MAX makes the negation below free
// of overflow, at the price of refusing -2^31.
bool floatToSignedFraction(float value, int32_t* numerator, uint32_t* denominator) {
    if (!numerator || !denominator || !std::isfinite(value)) return false;
    uint32_t magnitude = 0;
    if (!nearestFraction(std::fabs(static_cast<double>(value)), std::numeric_limits<int32_t>::max(), &magnitude,
                         denominator)) {
        return false;
    }
    *numerator = value < 0.0f ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return true;
}

}  // namespace ultrahdr
