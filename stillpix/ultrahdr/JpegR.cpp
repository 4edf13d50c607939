// HDR to SDR tone mapping and gain-map generation after the Ultra HDR image format. HDR input is
// BT.2100 HLG (reference display of 1000 cd/m2, system gamma 1.2) or PQ; light is measured relative to
// SDR white (203 cd/m2). Highlights are rolled off with the BT.2390 EETF, driven by the largest
// colour component so that colours keep their ratios; the gain map holds the log2 luminance ratio.
#include "ultrahdr/JpegR.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "ultrahdr/ColorMath.h"

namespace ultrahdr {
namespace {

constexpr int kLutSize = 4096;
constexpr float kLutScale = kLutSize - 1;
constexpr int kP010Shift = 6;
constexpr float kMinLogRange = 1.0f / 256.0f;  // stops; keeps the map's encoding finite for flat gains
constexpr int kMapMax = 255;

inline int lutIndex(float v) { return static_cast<int>(v * kLutScale + 0.5f); }
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Chroma-to-RGB terms of a YCbCr matrix: R = Y + crR Cr, G = Y + cbG Cb + crG Cr, B = Y + cbB Cb.
struct ChromaTerms {
    float crR, cbG, crG, cbB;
    explicit ChromaTerms(YuvCoefficients k) {
        const float kg = 1.0f - k.kr - k.kb;
        crR = 2.0f * (1.0f - k.kr);
        cbB = 2.0f * (1.0f - k.kb);
        cbG = -k.kb * cbB / kg;
        crG = -k.kr * crR / kg;
    }
};

// Decodes P010 samples of an HLG or PQ picture into linear light relative to SDR white.
class HdrDecoder {
public:
    bool init(const uhdr_raw_image* hdr) {
        if (hdr->ct != UHDR_CT_HLG && hdr->ct != UHDR_CT_PQ) return false;
        if (!luminanceWeights(hdr->cg, mWeights)) return false;
        mHlg = hdr->ct == UHDR_CT_HLG;
        const bool full = hdr->range == UHDR_CR_FULL;
        mYOffset = full ? 0.0f : 64.0f;
        mYScale = 1.0f / (full ? 1023.0f : 876.0f);
        mCScale = 1.0f / (full ? 1023.0f : 896.0f);
        mTerms = ChromaTerms(yuvCoefficientsFor(hdr->cg));
        mSignal.resize(kLutSize);
        for (int i = 0; i < kLutSize; ++i) {
            const float v = i / kLutScale;
            mSignal[i] = mHlg ? hlgInverseOetf(v) : pqEotf(v) * (kPqPeakNits / kSdrWhiteNits);
        }
        if (mHlg) {
            // Display light = Lw * Ys^(gamma - 1) * E, looked up by sqrt(Ys).
            mOotf.resize(kLutSize);
            for (int i = 0; i < kLutSize; ++i) {
                const float q = i / kLutScale;
                mOotf[i] = kHlgPeakNits / kSdrWhiteNits * std::pow(q * q, kHlgSystemGamma - 1.0f);
            }
        }
        return true;
    }

    float luma(uint16_t code) const { return ((code >> kP010Shift) - mYOffset) * mYScale; }
    float chroma(uint16_t code) const { return ((code >> kP010Shift) - 512.0f) * mCScale; }
    const ChromaTerms& terms() const { return mTerms; }
    const float* weights() const { return mWeights; }

    bool hlg() const { return mHlg; }

    // Linear RGB of one pixel from its luma and its block's chroma terms.
    void decode(float y, float dR, float dG, float dB, float rgb[3]) const {
        if (mHlg) {
            decodeAs<true>(y, dR, dG, dB, rgb);
        } else {
            decodeAs<false>(y, dR, dG, dB, rgb);
        }
    }

    template <bool kHlg>
    void decodeAs(float y, float dR, float dG, float dB, float rgb[3]) const {
        rgb[0] = mSignal[lutIndex(clamp01(y + dR))];
        rgb[1] = mSignal[lutIndex(clamp01(y + dG))];
        rgb[2] = mSignal[lutIndex(clamp01(y + dB))];
        if (kHlg) {
            const float ys = mWeights[0] * rgb[0] + mWeights[1] * rgb[1] + mWeights[2] * rgb[2];
            const float k = mOotf[lutIndex(std::sqrt(clamp01(ys)))];
            rgb[0] *= k;
            rgb[1] *= k;
            rgb[2] *= k;
        }
    }

    // Linear value of a grey of normalized luma y.
    float grey(float y) const {
        float rgb[3];
        decode(y, 0, 0, 0, rgb);
        return rgb[1];
    }

private:
    bool mHlg = false;
    float mYOffset = 0, mYScale = 0, mCScale = 0;
    ChromaTerms mTerms{kBt2020};
    float mWeights[3] = {};
    std::vector<float> mSignal;
    std::vector<float> mOotf;
};

// BT.2390 EETF from [0, srcPeak] onto [0, dstPeak] (cd/m2), in the PQ domain with no black lift.
float eetf(float nits, float srcPeak, float dstPeak) {
    if (dstPeak >= srcPeak) return std::min(nits, dstPeak);
    const float srcPq = pqInverseEotf(srcPeak / kPqPeakNits);
    const float e1 = std::min(pqInverseEotf(nits / kPqPeakNits) / srcPq, 1.0f);
    const float maxLum = pqInverseEotf(dstPeak / kPqPeakNits) / srcPq;
    const float ks = std::max(1.5f * maxLum - 0.5f, 0.0f);
    float e2 = e1;
    if (e1 >= ks) {
        const float t = (e1 - ks) / (1.0f - ks);
        const float t2 = t * t, t3 = t2 * t;
        e2 = (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1 - ks) + (-2 * t3 + 3 * t2) * maxLum;
    }
    return pqEotf(e2 * srcPq) * kPqPeakNits;
}

// LUTs indexed by a linear value: fine enough for 8-bit output (under a fifth of a code near black).
constexpr int kLinearLutSize = 16384;
constexpr float kLinearLutScale = kLinearLutSize - 1;

// SDR/HDR scale for a pixel by its largest component m (relative to SDR white): f(m) / m, where f maps
// [0, peak] onto [0, 1]; beyond the peak the pixel is scaled to 1.
class ToneCurve {
public:
    explicit ToneCurve(float peak) : mPeak(std::max(peak, 1.0f)), mRatio(kLinearLutSize) {
        for (int i = 0; i < kLinearLutSize; ++i) {
            const float m = i / kLinearLutScale * mPeak;
            const float f = eetf(m * kSdrWhiteNits, mPeak * kSdrWhiteNits, kSdrWhiteNits) / kSdrWhiteNits;
            mRatio[i] = m > 0.0f ? std::min(f, m) / m : 1.0f;
        }
        mScale = kLinearLutScale / mPeak;
    }
    float ratio(float m) const {
        if (m >= mPeak) return 1.0f / m;
        return mRatio[static_cast<int>(m * mScale + 0.5f)];
    }

private:
    float mPeak;
    float mScale = 1.0f;
    std::vector<float> mRatio;
};

// sRGB encoding of linear [0, 1].
class SrgbEncoder {
public:
    SrgbEncoder() : mLut(kLinearLutSize) {
        for (int i = 0; i < kLinearLutSize; ++i) mLut[i] = srgbInverseEotf(i / kLinearLutScale);
    }
    float encode(float linear) const { return mLut[static_cast<int>(clamp01(linear) * kLinearLutScale + 0.5f)]; }

private:
    std::vector<float> mLut;
};

bool validP010(const uhdr_raw_image* img) {
    return img && img->fmt == UHDR_IMG_FMT_P010 && img->w > 0 && img->h > 0 && img->planes[0] &&
           img->planes[1] && img->stride[0] >= img->w && img->stride[1] >= (img->w + 1) / 2 * 2;
}

bool validRgba1010102(const uhdr_raw_image* img) {
    return img && img->fmt == UHDR_IMG_FMT_RGBA1010102 && img->w > 0 && img->h > 0 && img->planes[0] &&
           img->stride[0] >= img->w;
}

bool validHdr(const uhdr_raw_image* img) { return validP010(img) || validRgba1010102(img); }

// Normalised R', G', B' signals of an RGBA1010102 pixel (red in the low bits).
constexpr float kTenBitNorm = 1.0f / 1023.0f;
inline void rgbSignals(uint32_t px, float* r, float* g, float* b) {
    *r = (px & 0x3ff) * kTenBitNorm;
    *g = ((px >> 10) & 0x3ff) * kTenBitNorm;
    *b = ((px >> 20) & 0x3ff) * kTenBitNorm;
}

bool valid420(const uhdr_raw_image* img) {
    if (!img) return false;
    const uint32_t cw = (img->w + 1) / 2;
    return img->fmt == UHDR_IMG_FMT_YCBCR420 && img->w > 0 && img->h > 0 && img->planes[0] &&
           img->planes[1] && img->planes[2] && img->stride[0] >= img->w && img->stride[1] >= cw &&
           img->stride[2] >= cw;
}

uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v * 255.0f + 0.5f), 0, 255)); }

}  // namespace

JpegR::JpegR(size_t mapDimensionScaleFactor, int mapCompressQuality, bool useMultiChannelGainMap, float gamma)
    : mMapDimensionScaleFactor(std::max<size_t>(mapDimensionScaleFactor, 1)),
      mMapCompressQuality(mapCompressQuality),
      mUseMultiChannelGainMap(useMultiChannelGainMap),
      mGamma(gamma > 0.0f ? gamma : 1.0f) {}

uhdr_codec_err JpegR::toneMap(uhdr_raw_image* hdr, uhdr_raw_image* sdr, uhdr_color_gamut sdrGamut) {
    if (!hdr || !sdr || !validHdr(hdr) || !valid420(sdr)) return UHDR_CODEC_INVALID_PARAM;
    if (hdr->w != sdr->w || hdr->h != sdr->h || (hdr->w & 1) || (hdr->h & 1)) return UHDR_CODEC_INVALID_PARAM;
    HdrDecoder dec;
    if (!dec.init(hdr)) return UHDR_CODEC_UNSUPPORTED_FEATURE;
    if (sdrGamut == UHDR_CG_UNSPECIFIED) sdrGamut = hdr->cg;
    // Linear light goes into the SDR gamut before the roll-off; what lies outside it is clipped there.
    Mat3 toSdrGamut;
    if (!gamutConversion(hdr->cg, sdrGamut, &toSdrGamut)) return UHDR_CODEC_UNSUPPORTED_FEATURE;

    const uint32_t w = hdr->w, h = hdr->h;
    const bool rgbInput = hdr->fmt == UHDR_IMG_FMT_RGBA1010102;
    const auto* hy = static_cast<const uint16_t*>(hdr->planes[0]);
    const auto* huv = static_cast<const uint16_t*>(hdr->planes[1]);
    const auto* hrgb = static_cast<const uint32_t*>(hdr->planes[0]);
    const uint32_t hyStride = hdr->stride[0], huvStride = hdr->stride[1];

    float peak = kHlgPeakNits / kSdrWhiteNits;
    if (hdr->ct == UHDR_CT_PQ) {
        // PQ carries absolute light: roll off from the brightest luma of the picture.
        float maxLuma = 0.0f;
        if (rgbInput) {
            const YuvCoefficients k = yuvCoefficientsFor(hdr->cg);
            for (uint32_t y = 0; y < h; ++y) {
                const uint32_t* row = hrgb + static_cast<size_t>(y) * hyStride;
                for (uint32_t x = 0; x < w; ++x) {
                    float r, g, b;
                    rgbSignals(row[x], &r, &g, &b);
                    maxLuma = std::max(maxLuma, k.kr * r + (1.0f - k.kr - k.kb) * g + k.kb * b);
                }
            }
        } else {
            uint16_t maxCode = 0;
            for (uint32_t y = 0; y < h; ++y) {
                const uint16_t* row = hy + static_cast<size_t>(y) * hyStride;
                for (uint32_t x = 0; x < w; ++x) maxCode = std::max(maxCode, row[x]);
            }
            maxLuma = dec.luma(maxCode);
        }
        peak = dec.grey(clamp01(maxLuma));
    }
    const ToneCurve curve(peak);
    const SrgbEncoder oetf;
    const ChromaTerms& t = dec.terms();
    // Full-range BT.601 encoding of the SDR picture.
    constexpr float kYr = 0.299f, kYg = 0.587f, kYb = 0.114f;
    constexpr float kCbR = -0.168736f, kCbG = -0.331264f, kCbB = 0.5f;
    constexpr float kCrR = 0.5f, kCrG = -0.418688f, kCrB = -0.081312f;
    auto* sy = static_cast<uint8_t*>(sdr->planes[0]);
    auto* su = static_cast<uint8_t*>(sdr->planes[1]);
    auto* sv = static_cast<uint8_t*>(sdr->planes[2]);
    const uint32_t syStride = sdr->stride[0], suStride = sdr->stride[1], svStride = sdr->stride[2];

    // RGB input is read per pixel; P010 by its luma and the chroma of each 2 x 2 block.
    auto rows = [&](auto hlgTag, auto rgbTag, int first, int end) {
        constexpr bool kHlg = decltype(hlgTag)::value;
        constexpr bool kRgb = decltype(rgbTag)::value;
        for (uint32_t y = static_cast<uint32_t>(first); y < static_cast<uint32_t>(end); y += 2) {
            const uint16_t* uvRow = kRgb ? nullptr : huv + static_cast<size_t>(y / 2) * huvStride;
            const uint16_t* yRows[2] = {kRgb ? nullptr : hy + static_cast<size_t>(y) * hyStride,
                                        kRgb ? nullptr : hy + static_cast<size_t>(y + 1) * hyStride};
            const uint32_t* rgbRows[2] = {kRgb ? hrgb + static_cast<size_t>(y) * hyStride : nullptr,
                                          kRgb ? hrgb + static_cast<size_t>(y + 1) * hyStride : nullptr};
            uint8_t* outRows[2] = {sy + static_cast<size_t>(y) * syStride, sy + static_cast<size_t>(y + 1) * syStride};
            uint8_t* uRow = su + static_cast<size_t>(y / 2) * suStride;
            uint8_t* vRow = sv + static_cast<size_t>(y / 2) * svStride;
            for (uint32_t x = 0; x < w; x += 2) {
                float dR = 0, dG = 0, dB = 0;
                if constexpr (!kRgb) {
                    const float cb = dec.chroma(uvRow[x]);
                    const float cr = dec.chroma(uvRow[x + 1]);
                    dR = t.crR * cr;
                    dG = t.cbG * cb + t.crG * cr;
                    dB = t.cbB * cb;
                }
                float sumR = 0, sumG = 0, sumB = 0;
                for (int r = 0; r < 2; ++r) {
                    for (int c = 0; c < 2; ++c) {
                        float rgb[3];
                        float hdrRgb[3];
                        if constexpr (kRgb) {
                            float sr, sg, sb;
                            rgbSignals(rgbRows[r][x + c], &sr, &sg, &sb);
                            dec.template decodeAs<kHlg>(0.0f, sr, sg, sb, hdrRgb);
                        } else {
                            dec.template decodeAs<kHlg>(dec.luma(yRows[r][x + c]), dR, dG, dB, hdrRgb);
                        }
                        toSdrGamut.apply(hdrRgb, rgb);
                        rgb[0] = std::max(rgb[0], 0.0f);
                        rgb[1] = std::max(rgb[1], 0.0f);
                        rgb[2] = std::max(rgb[2], 0.0f);
                        const float k = curve.ratio(std::max(rgb[0], std::max(rgb[1], rgb[2])));
                        const float er = oetf.encode(rgb[0] * k);
                        const float eg = oetf.encode(rgb[1] * k);
                        const float eb = oetf.encode(rgb[2] * k);
                        outRows[r][x + c] = toByte(kYr * er + kYg * eg + kYb * eb);
                        sumR += er;
                        sumG += eg;
                        sumB += eb;
                    }
                }
                sumR *= 0.25f;
                sumG *= 0.25f;
                sumB *= 0.25f;
                uRow[x / 2] = toByte(0.5f + kCbR * sumR + kCbG * sumG + kCbB * sumB);
                vRow[x / 2] = toByte(0.5f + kCrR * sumR + kCrG * sumG + kCrB * sumB);
            }
        }
    };
    parallelRows(static_cast<int>(h), 2, [&](int first, int end) {
        if (dec.hlg()) {
            rgbInput ? rows(std::true_type(), std::true_type(), first, end)
                     : rows(std::true_type(), std::false_type(), first, end);
        } else {
            rgbInput ? rows(std::false_type(), std::true_type(), first, end)
                     : rows(std::false_type(), std::false_type(), first, end);
        }
    });
    sdr->cg = sdrGamut;
    sdr->ct = UHDR_CT_SRGB;
    sdr->range = UHDR_CR_FULL;
    return UHDR_CODEC_OK;
}

uhdr_codec_err JpegR::generateGainMap(uhdr_raw_image* sdr, uhdr_raw_image* hdr, uhdr_gainmap_metadata_ext* metadata,
                                      std::unique_ptr<uhdr_raw_image_ext>& gainmap, bool sdrIsLimitedRange,
                                      bool useMaxRgb) {
    if (!sdr || !hdr || !metadata || !valid420(sdr) || !validHdr(hdr)) return UHDR_CODEC_INVALID_PARAM;
    if (sdr->w != hdr->w || sdr->h != hdr->h) return UHDR_CODEC_INVALID_PARAM;
    if (mUseMultiChannelGainMap) return UHDR_CODEC_UNSUPPORTED_FEATURE;
    HdrDecoder dec;
    float sdrWeights[3];
    if (!dec.init(hdr) || !luminanceWeights(sdr->cg, sdrWeights)) return UHDR_CODEC_UNSUPPORTED_FEATURE;

    const uint32_t w = hdr->w, h = hdr->h;
    const uint32_t s = static_cast<uint32_t>(mMapDimensionScaleFactor);
    const uint32_t mw = (w + s - 1) / s, mh = (h + s - 1) / s;
    auto map = uhdr_raw_image_ext::make(UHDR_IMG_FMT_Y8, UHDR_CG_UNSPECIFIED, UHDR_CT_LINEAR, UHDR_CR_FULL, mw, mh);
    if (!map) return UHDR_CODEC_MEM_ERROR;
    std::vector<float> logGain(static_cast<size_t>(mw) * mh);

    std::vector<float> sdrLinear(kLutSize);
    for (int i = 0; i < kLutSize; ++i) sdrLinear[i] = srgbEotf(i / kLutScale);
    const float sdrYOffset = sdrIsLimitedRange ? 16.0f : 0.0f;
    const float sdrYScale = 1.0f / (sdrIsLimitedRange ? 219.0f : 255.0f);
    const float sdrCScale = 1.0f / (sdrIsLimitedRange ? 224.0f : 255.0f);
    const ChromaTerms st(kBt601);
    const ChromaTerms& ht = dec.terms();
    const float* hw = dec.weights();
    const auto* hy = static_cast<const uint16_t*>(hdr->planes[0]);
    const auto* huv = static_cast<const uint16_t*>(hdr->planes[1]);
    const auto* sy = static_cast<const uint8_t*>(sdr->planes[0]);
    const auto* su = static_cast<const uint8_t*>(sdr->planes[1]);
    const auto* sv = static_cast<const uint8_t*>(sdr->planes[2]);

    // One sample per map pixel, at the middle of the block it covers.
    parallelRows(static_cast<int>(mh), 1, [&](int first, int end) {
        for (uint32_t my = static_cast<uint32_t>(first); my < static_cast<uint32_t>(end); ++my) {
            const uint32_t py = std::min(my * s + s / 2, h - 1);
            for (uint32_t mx = 0; mx < mw; ++mx) {
                const uint32_t px = std::min(mx * s + s / 2, w - 1);
                float hdrRgb[3];
                if (hdr->fmt == UHDR_IMG_FMT_RGBA1010102) {
                    float sr, sg, sb;
                    rgbSignals(static_cast<const uint32_t*>(hdr->planes[0])[static_cast<size_t>(py) * hdr->stride[0] + px],
                               &sr, &sg, &sb);
                    dec.decode(0.0f, sr, sg, sb, hdrRgb);
                } else {
                    const uint16_t* uv = huv + static_cast<size_t>(py / 2) * hdr->stride[1] + (px / 2) * 2;
                    const float hcb = dec.chroma(uv[0]), hcr = dec.chroma(uv[1]);
                    dec.decode(dec.luma(hy[static_cast<size_t>(py) * hdr->stride[0] + px]), ht.crR * hcr,
                               ht.cbG * hcb + ht.crG * hcr, ht.cbB * hcb, hdrRgb);
                }

                const float yv = (sy[static_cast<size_t>(py) * sdr->stride[0] + px] - sdrYOffset) * sdrYScale;
                const float scb = (su[static_cast<size_t>(py / 2) * sdr->stride[1] + px / 2] - 128.0f) * sdrCScale;
                const float scr = (sv[static_cast<size_t>(py / 2) * sdr->stride[2] + px / 2] - 128.0f) * sdrCScale;
                const float sdrRgb[3] = {sdrLinear[lutIndex(clamp01(yv + st.crR * scr))],
                                         sdrLinear[lutIndex(clamp01(yv + st.cbG * scb + st.crG * scr))],
                                         sdrLinear[lutIndex(clamp01(yv + st.cbB * scb))]};
                float hdrY, sdrY;
                if (useMaxRgb) {
                    hdrY = std::max(hdrRgb[0], std::max(hdrRgb[1], hdrRgb[2]));
                    sdrY = std::max(sdrRgb[0], std::max(sdrRgb[1], sdrRgb[2]));
                } else {
                    hdrY = hw[0] * hdrRgb[0] + hw[1] * hdrRgb[1] + hw[2] * hdrRgb[2];
                    sdrY = sdrWeights[0] * sdrRgb[0] + sdrWeights[1] * sdrRgb[1] + sdrWeights[2] * sdrRgb[2];
                }
                logGain[static_cast<size_t>(my) * mw + mx] =
                    std::log2((hdrY + kGainmapOffset) / (sdrY + kGainmapOffset));
            }
        }
    });

    const auto [minIt, maxIt] = std::minmax_element(logGain.begin(), logGain.end());
    const float minLog = *minIt;
    const float maxLog = std::max(*maxIt, minLog + kMinLogRange);
    const float invRange = 1.0f / (maxLog - minLog);
    auto* out = static_cast<uint8_t*>(map->planes[0]);
    const bool unitGamma = mGamma == 1.0f;
    for (size_t i = 0; i < logGain.size(); ++i) {
        float v = clamp01((logGain[i] - minLog) * invRange);
        if (!unitGamma) v = std::pow(v, mGamma);
        out[i] = static_cast<uint8_t>(static_cast<int>(v * kMapMax + 0.5f));
    }
    metadata->maxContentBoost = std::exp2(maxLog);
    metadata->minContentBoost = std::exp2(minLog);
    metadata->gamma = mGamma;
    metadata->offsetSdr = kGainmapOffset;
    metadata->offsetHdr = kGainmapOffset;
    metadata->hdrCapacityMin = 1.0f;
    metadata->hdrCapacityMax = std::max(metadata->maxContentBoost, 1.0f);
    gainmap = std::move(map);
    return UHDR_CODEC_OK;
}

}  // namespace ultrahdr
