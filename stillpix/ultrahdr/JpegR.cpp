// HDR to SDR tone mapping and gain-map generation after the Ultra HDR image format. HDR input is
// BT.2100 HLG (reference display of 1000 cd/m2, system gamma 1.2) or PQ; light is measured relative to
// SDR white (203 cd/m2). Highlights are rolled off with the BT.2390 EETF, driven by the largest
// colour component so that colours keep their ratios; the gain map holds the log2 luminance ratio.
#include "ultrahdr/JpegR.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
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
    const float* signalTable() const { return mSignal.data(); }
    const float* ootfTable() const { return mOotf.data(); }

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
    float peak() const { return mPeak; }
    float scale() const { return mScale; }
    const float* table() const { return mRatio.data(); }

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
    const float* table() const { return mLut.data(); }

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

// Full-range BT.601 encoding of the SDR picture.
constexpr float kYr = 0.299f, kYg = 0.587f, kYb = 0.114f;
constexpr float kCbR = -0.168736f, kCbG = -0.331264f, kCbB = 0.5f;
constexpr float kCrR = 0.5f, kCrG = -0.418688f, kCrB = -0.081312f;

constexpr int kTenBitCodes = 1024;

// Everything the tone mapping of one pixel reads, as plain tables and numbers.
struct ToneParams {
    const float* signal;    // kLutSize entries: normalised HDR signal to linear light
    const float* signal10;  // kTenBitCodes entries: the same by 10-bit code
    const float* ootf;      // kLutSize entries (HLG): display gain by sqrt(scene luminance)
    float weights[3];       // HDR luminance weights
    Mat3 gamut;             // HDR gamut to SDR gamut
    float peak;             // tone curve: peak, table scale and table (kLinearLutSize entries)
    float ratioScale;
    const float* ratio;
    const float* oetf;  // kLinearLutSize entries: sRGB encoding
};

// One row of tone mapping. In: RGBA1010102 codes (kRgb) or the three normalised signals of each pixel
// before clamping. Out: the sRGB values (kept for the chroma) and the luma byte of each pixel. The
// vector form below computes the same expressions in the same order, so both give the same bytes.
template <bool kHlg, bool kRgb>
void toneRowScalar(const ToneParams& p, const uint32_t* codes, const float* s0, const float* s1, const float* s2,
                   uint32_t begin, uint32_t end, float* er, float* eg, float* eb, uint8_t* luma) {
    for (uint32_t x = begin; x < end; ++x) {
        float rgb[3];
        if constexpr (kRgb) {
            const uint32_t px = codes[x];
            rgb[0] = p.signal10[px & 0x3ff];
            rgb[1] = p.signal10[(px >> 10) & 0x3ff];
            rgb[2] = p.signal10[(px >> 20) & 0x3ff];
        } else {
            rgb[0] = p.signal[lutIndex(clamp01(s0[x]))];
            rgb[1] = p.signal[lutIndex(clamp01(s1[x]))];
            rgb[2] = p.signal[lutIndex(clamp01(s2[x]))];
        }
        if constexpr (kHlg) {
            const float ys = p.weights[0] * rgb[0] + p.weights[1] * rgb[1] + p.weights[2] * rgb[2];
            const float k = p.ootf[lutIndex(std::sqrt(clamp01(ys)))];
            rgb[0] *= k;
            rgb[1] *= k;
            rgb[2] *= k;
        }
        float sdr[3];
        p.gamut.apply(rgb, sdr);
        sdr[0] = std::max(sdr[0], 0.0f);
        sdr[1] = std::max(sdr[1], 0.0f);
        sdr[2] = std::max(sdr[2], 0.0f);
        const float m = std::max(sdr[0], std::max(sdr[1], sdr[2]));
        const float k = m >= p.peak ? 1.0f / m : p.ratio[static_cast<int>(m * p.ratioScale + 0.5f)];
        er[x] = p.oetf[static_cast<int>(clamp01(sdr[0] * k) * kLinearLutScale + 0.5f)];
        eg[x] = p.oetf[static_cast<int>(clamp01(sdr[1] * k) * kLinearLutScale + 0.5f)];
        eb[x] = p.oetf[static_cast<int>(clamp01(sdr[2] * k) * kLinearLutScale + 0.5f)];
        luma[x] = toByte(kYr * er[x] + kYg * eg[x] + kYb * eb[x]);
    }
}

// The chroma of 2 x 2 blocks [begin, end) of a pair of rows from the sRGB values of its four pixels.
struct EncodedRows {
    const float* r[2];
    const float* g[2];
    const float* b[2];
};

inline void chromaRowScalar(const EncodedRows& e, uint32_t begin, uint32_t end, uint8_t* u, uint8_t* v) {
    for (uint32_t i = begin; i < end; ++i) {
        const uint32_t x = 2 * i;
        const float sumR = (e.r[0][x] + e.r[0][x + 1] + e.r[1][x] + e.r[1][x + 1]) * 0.25f;
        const float sumG = (e.g[0][x] + e.g[0][x + 1] + e.g[1][x] + e.g[1][x + 1]) * 0.25f;
        const float sumB = (e.b[0][x] + e.b[0][x + 1] + e.b[1][x] + e.b[1][x + 1]) * 0.25f;
        u[i] = toByte(0.5f + kCbR * sumR + kCbG * sumG + kCbB * sumB);
        v[i] = toByte(0.5f + kCrR * sumR + kCrG * sumG + kCrB * sumB);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ULTRAHDR_HAVE_AVX2_KERNEL 1
#define ULTRAHDR_AVX2 __attribute__((target("avx2")))

// max/min operands ordered as std::max(v, lo) and the comparisons of clamp01, so that signed zeros come
// out as in the scalar form.
ULTRAHDR_AVX2 inline __m256 maxOf(__m256 v, __m256 lo) { return _mm256_max_ps(lo, v); }

ULTRAHDR_AVX2 inline __m256 clamp01x8(__m256 v) {
    return _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_setzero_ps(), v));
}

// Table entry at int(v * scale + 0.5) for v already inside the table's range.
ULTRAHDR_AVX2 inline __m256 lookupx8(const float* table, __m256 v, float scale) {
    const __m256i index =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(scale)), _mm256_set1_ps(0.5f)));
    return _mm256_i32gather_ps(table, index, 4);
}

// Eight pixels at a time; the pixels past the last multiple of eight go through the scalar form.
template <bool kHlg, bool kRgb>
ULTRAHDR_AVX2 void toneRowAvx2(const ToneParams& p, const uint32_t* codes, const float* s0, const float* s1,
                               const float* s2, uint32_t n, float* er, float* eg, float* eb, uint8_t* luma) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 w0 = _mm256_set1_ps(p.weights[0]), w1 = _mm256_set1_ps(p.weights[1]),
                 w2 = _mm256_set1_ps(p.weights[2]);
    __m256 g[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) g[r][c] = _mm256_set1_ps(p.gamut.m[r][c]);
    }
    const __m256 peak = _mm256_set1_ps(p.peak);
    const __m256 ratioScale = _mm256_set1_ps(p.ratioScale);
    const __m256 lastRatio = _mm256_set1_ps(kLinearLutScale);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i tenBits = _mm256_set1_epi32(0x3ff);
    const uint32_t vectorEnd = n / 8 * 8;
    for (uint32_t x = 0; x < vectorEnd; x += 8) {
        __m256 rgb[3];
        if constexpr (kRgb) {
            const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + x));
            rgb[0] = _mm256_i32gather_ps(p.signal10, _mm256_and_si256(px, tenBits), 4);
            rgb[1] = _mm256_i32gather_ps(p.signal10, _mm256_and_si256(_mm256_srli_epi32(px, 10), tenBits), 4);
            rgb[2] = _mm256_i32gather_ps(p.signal10, _mm256_and_si256(_mm256_srli_epi32(px, 20), tenBits), 4);
        } else {
            rgb[0] = lookupx8(p.signal, clamp01x8(_mm256_loadu_ps(s0 + x)), kLutScale);
            rgb[1] = lookupx8(p.signal, clamp01x8(_mm256_loadu_ps(s1 + x)), kLutScale);
            rgb[2] = lookupx8(p.signal, clamp01x8(_mm256_loadu_ps(s2 + x)), kLutScale);
        }
        if constexpr (kHlg) {
            const __m256 ys = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w0, rgb[0]), _mm256_mul_ps(w1, rgb[1])),
                                            _mm256_mul_ps(w2, rgb[2]));
            const __m256 k = lookupx8(p.ootf, _mm256_sqrt_ps(clamp01x8(ys)), kLutScale);
            for (__m256& c : rgb) c = _mm256_mul_ps(c, k);
        }
        __m256 sdr[3];
        for (int r = 0; r < 3; ++r) {
            sdr[r] = maxOf(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(g[r][0], rgb[0]), _mm256_mul_ps(g[r][1], rgb[1])),
                                         _mm256_mul_ps(g[r][2], rgb[2])),
                           zero);
        }
        const __m256 m = maxOf(sdr[0], maxOf(sdr[1], sdr[2]));
        // The table is read for every pixel (at its last entry beyond the peak); 1/m is taken beyond the peak.
        const __m256 ratioAt = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(m, ratioScale), half), lastRatio);
        const __m256 fromTable = _mm256_i32gather_ps(p.ratio, _mm256_cvttps_epi32(ratioAt), 4);
        const __m256 k =
            _mm256_blendv_ps(fromTable, _mm256_div_ps(one, m), _mm256_cmp_ps(m, peak, _CMP_GE_OQ));
        const __m256 r = lookupx8(p.oetf, clamp01x8(_mm256_mul_ps(sdr[0], k)), kLinearLutScale);
        const __m256 gr = lookupx8(p.oetf, clamp01x8(_mm256_mul_ps(sdr[1], k)), kLinearLutScale);
        const __m256 b = lookupx8(p.oetf, clamp01x8(_mm256_mul_ps(sdr[2], k)), kLinearLutScale);
        _mm256_storeu_ps(er + x, r);
        _mm256_storeu_ps(eg + x, gr);
        _mm256_storeu_ps(eb + x, b);
        const __m256 y = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kYr), r), _mm256_mul_ps(_mm256_set1_ps(kYg), gr)),
            _mm256_mul_ps(_mm256_set1_ps(kYb), b));
        __m256i code = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(y, _mm256_set1_ps(255.0f)), half));
        code = _mm256_min_epi32(_mm256_max_epi32(code, _mm256_setzero_si256()), _mm256_set1_epi32(255));
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(code), _mm256_extracti128_si256(code, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(luma + x), _mm_packus_epi16(words, words));
    }
    toneRowScalar<kHlg, kRgb>(p, codes, s0, s1, s2, vectorEnd, n, er, eg, eb, luma);
}

// Sum of the four pixels of eight blocks (sixteen columns from x) in the scalar form's order; the blocks come
// out as 0 1 4 5 | 2 3 6 7.
ULTRAHDR_AVX2 inline __m256 blockSums(const float* row0, const float* row1, uint32_t x) {
    const __m256 a0 = _mm256_loadu_ps(row0 + x), b0 = _mm256_loadu_ps(row0 + x + 8);
    const __m256 a1 = _mm256_loadu_ps(row1 + x), b1 = _mm256_loadu_ps(row1 + x + 8);
    const __m256 even0 = _mm256_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd0 = _mm256_shuffle_ps(a0, b0, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 even1 = _mm256_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd1 = _mm256_shuffle_ps(a1, b1, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(even0, odd0), even1), odd1),
                         _mm256_set1_ps(0.25f));
}

// toByte of 0.5 + cr R + cg G + cb B for eight blocks in blockSums order, stored in block order.
ULTRAHDR_AVX2 inline void storeChroma(__m256 r, __m256 g, __m256 b, float cr, float cg, float cb, uint8_t* out) {
    const __m256 value = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(_mm256_set1_ps(cr), r)),
                      _mm256_mul_ps(_mm256_set1_ps(cg), g)),
        _mm256_mul_ps(_mm256_set1_ps(cb), b));
    __m256i code =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(value, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    code = _mm256_min_epi32(_mm256_max_epi32(code, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    code = _mm256_permute4x64_epi64(code, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(code), _mm256_extracti128_si256(code, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

ULTRAHDR_AVX2 void chromaRowAvx2(const EncodedRows& e, uint32_t blocks, uint8_t* u, uint8_t* v) {
    const uint32_t vectorEnd = blocks / 8 * 8;
    for (uint32_t i = 0; i < vectorEnd; i += 8) {
        const __m256 r = blockSums(e.r[0], e.r[1], 2 * i);
        const __m256 g = blockSums(e.g[0], e.g[1], 2 * i);
        const __m256 b = blockSums(e.b[0], e.b[1], 2 * i);
        storeChroma(r, g, b, kCbR, kCbG, kCbB, u + i);
        storeChroma(r, g, b, kCrR, kCrG, kCrB, v + i);
    }
    chromaRowScalar(e, vectorEnd, blocks, u, v);
}

bool haveAvx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}
#endif

template <bool kHlg, bool kRgb>
void toneRow(const ToneParams& p, const uint32_t* codes, const float* s0, const float* s1, const float* s2,
             uint32_t n, float* er, float* eg, float* eb, uint8_t* luma) {
#if defined(ULTRAHDR_HAVE_AVX2_KERNEL)
    if (haveAvx2()) return toneRowAvx2<kHlg, kRgb>(p, codes, s0, s1, s2, n, er, eg, eb, luma);
#endif
    toneRowScalar<kHlg, kRgb>(p, codes, s0, s1, s2, 0, n, er, eg, eb, luma);
}

void chromaRow(const EncodedRows& e, uint32_t blocks, uint8_t* u, uint8_t* v) {
#if defined(ULTRAHDR_HAVE_AVX2_KERNEL)
    if (haveAvx2()) return chromaRowAvx2(e, blocks, u, v);
#endif
    chromaRowScalar(e, 0, blocks, u, v);
}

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
    ToneParams params{};
    params.signal = dec.signalTable();
    // RGB input reads its signals by code: the same entries as signal[lutIndex(code / 1023)].
    float signal10[kTenBitCodes];
    for (int code = 0; code < kTenBitCodes; ++code) {
        signal10[code] = params.signal[lutIndex(clamp01(code * kTenBitNorm))];
    }
    params.signal10 = signal10;
    params.ootf = dec.ootfTable();
    for (int c = 0; c < 3; ++c) params.weights[c] = dec.weights()[c];
    params.gamut = toSdrGamut;
    params.peak = curve.peak();
    params.ratioScale = curve.scale();
    params.ratio = curve.table();
    params.oetf = oetf.table();
    auto* sy = static_cast<uint8_t*>(sdr->planes[0]);
    auto* su = static_cast<uint8_t*>(sdr->planes[1]);
    auto* sv = static_cast<uint8_t*>(sdr->planes[2]);
    const uint32_t syStride = sdr->stride[0], suStride = sdr->stride[1], svStride = sdr->stride[2];

    // Each pair of rows: a row of tone mapping each (RGB input from its codes, P010 from the signals of its
    // luma and the chroma of its 2 x 2 block), then the chroma of each block from the four encoded pixels.
    auto rows = [&](auto hlgTag, auto rgbTag, int first, int end) {
        constexpr bool kHlg = decltype(hlgTag)::value;
        constexpr bool kRgb = decltype(rgbTag)::value;
        enum { kR, kG, kB, kS0, kS1, kS2, kRowArrays };
        constexpr int kArrays = kRgb ? kS0 : kRowArrays;
        // Every entry is written before it is read.
        const std::unique_ptr<float[]> scratch(new float[static_cast<size_t>(w) * kArrays * 2]);
        auto row = [&](int r, int a) { return scratch.get() + (static_cast<size_t>(r) * kArrays + a) * w; };
        for (uint32_t y = static_cast<uint32_t>(first); y < static_cast<uint32_t>(end); y += 2) {
            const uint16_t* uvRow = kRgb ? nullptr : huv + static_cast<size_t>(y / 2) * huvStride;
            for (int r = 0; r < 2; ++r) {
                uint8_t* lumaOut = sy + static_cast<size_t>(y + r) * syStride;
                if constexpr (kRgb) {
                    toneRow<kHlg, true>(params, hrgb + static_cast<size_t>(y + r) * hyStride, nullptr, nullptr,
                                        nullptr, w, row(r, kR), row(r, kG), row(r, kB), lumaOut);
                } else {
                    float* s0 = row(r, kS0);
                    float* s1 = row(r, kS1);
                    float* s2 = row(r, kS2);
                    const uint16_t* in = hy + static_cast<size_t>(y + r) * hyStride;
                    for (uint32_t x = 0; x < w; x += 2) {
                        const float cb = dec.chroma(uvRow[x]);
                        const float cr = dec.chroma(uvRow[x + 1]);
                        const float dR = t.crR * cr;
                        const float dG = t.cbG * cb + t.crG * cr;
                        const float dB = t.cbB * cb;
                        for (uint32_t c = 0; c < 2; ++c) {
                            const float luma = dec.luma(in[x + c]);
                            s0[x + c] = luma + dR;
                            s1[x + c] = luma + dG;
                            s2[x + c] = luma + dB;
                        }
                    }
                    toneRow<kHlg, false>(params, nullptr, s0, s1, s2, w, row(r, kR), row(r, kG), row(r, kB),
                                         lumaOut);
                }
            }
            const EncodedRows encoded = {
                {row(0, kR), row(1, kR)}, {row(0, kG), row(1, kG)}, {row(0, kB), row(1, kB)}};
            chromaRow(encoded, w / 2, su + static_cast<size_t>(y / 2) * suStride,
                      sv + static_cast<size_t>(y / 2) * svStride);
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
    const size_t mapPixels = static_cast<size_t>(mw) * mh;
    const std::unique_ptr<float[]> logGain(new float[mapPixels]);  // every entry is written below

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

    const auto [minIt, maxIt] = std::minmax_element(logGain.get(), logGain.get() + mapPixels);
    const float minLog = *minIt;
    const float maxLog = std::max(*maxIt, minLog + kMinLogRange);
    const float invRange = 1.0f / (maxLog - minLog);
    auto* out = static_cast<uint8_t*>(map->planes[0]);
    const bool unitGamma = mGamma == 1.0f;
    for (size_t i = 0; i < mapPixels; ++i) {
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
