#include <platform/RgbToI420.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RGB_TO_I420_AVX2 __attribute__((target("avx2")))
#define RGB_TO_I420_HAVE_AVX2 1
#endif

namespace platform {

namespace {

constexpr int kCoefficientBits = 14;       // coefficients in units of 2^-14
constexpr int kChromaBits = kCoefficientBits + 2;  // chroma sums four pixels
constexpr int kLimitedLumaOffset = 16;
constexpr int kChromaOffset = 128;
constexpr double kLimitedLumaScale = 219.0 / 255.0;
constexpr double kLimitedChromaScale = 224.0 / 255.0;
constexpr int kBytesPerPixel = 4;

// Fixed-point rows of the matrix in the picture's channel order (first, second, third byte of a pixel), with
// the offsets and rounding already in units of the result's shift.
struct Fixed {
    int y[3], u[3], v[3];
    int yBias, cBias;
};

int fixedOf(double c, int bits) { return static_cast<int>(std::lround(c * (1 << bits))); }

Fixed fixedOf(const YuvWeights& w, bool bgra) {
    const double ys = w.fullRange ? 1.0 : kLimitedLumaScale, cs = w.fullRange ? 1.0 : kLimitedChromaScale;
    // In R, G, B order; green takes what rounding leaves so white and grey come out exact.
    int y[3] = {fixedOf(ys * w.kr, kCoefficientBits), 0, fixedOf(ys * w.kb, kCoefficientBits)};
    y[1] = fixedOf(ys, kCoefficientBits) - y[0] - y[2];
    int u[3] = {fixedOf(-cs * w.kr / (2 * (1 - w.kb)), kCoefficientBits), 0, fixedOf(cs * 0.5, kCoefficientBits)};
    u[1] = -u[0] - u[2];
    int v[3] = {fixedOf(cs * 0.5, kCoefficientBits), 0, fixedOf(-cs * w.kb / (2 * (1 - w.kr)), kCoefficientBits)};
    v[1] = -v[0] - v[2];
    Fixed f{};
    for (int c = 0; c < 3; ++c) {
        const int from = bgra ? 2 - c : c;
        f.y[c] = y[from];
        f.u[c] = u[from];
        f.v[c] = v[from];
    }
    f.yBias = ((w.fullRange ? 0 : kLimitedLumaOffset) << kCoefficientBits) + (1 << (kCoefficientBits - 1));
    f.cBias = (kChromaOffset << kChromaBits) + (1 << (kChromaBits - 1));
    return f;
}

uint8_t clampByte(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

void lumaRow(const Fixed& f, const uint8_t* src, uint8_t* dst, int from, int width) {
    for (int x = from; x < width; ++x) {
        const uint8_t* p = src + static_cast<size_t>(x) * kBytesPerPixel;
        dst[x] = clampByte((f.y[0] * p[0] + f.y[1] * p[1] + f.y[2] * p[2] + f.yBias) >> kCoefficientBits);
    }
}

// Chroma of columns [from, chromaWidth) from two rows (the same row twice for an odd last row).
void chromaRow(const Fixed& f, const uint8_t* top, const uint8_t* bottom, uint8_t* u, uint8_t* v, int from,
               int width) {
    const int chromaWidth = (width + 1) / 2;
    for (int x = from; x < chromaWidth; ++x) {
        const size_t left = static_cast<size_t>(2 * x) * kBytesPerPixel;
        const size_t right = static_cast<size_t>(std::min(2 * x + 1, width - 1)) * kBytesPerPixel;
        int sum[3];
        for (int c = 0; c < 3; ++c) sum[c] = top[left + c] + top[right + c] + bottom[left + c] + bottom[right + c];
        u[x] = clampByte((f.u[0] * sum[0] + f.u[1] * sum[1] + f.u[2] * sum[2] + f.cBias) >> kChromaBits);
        v[x] = clampByte((f.v[0] * sum[0] + f.v[1] * sum[1] + f.v[2] * sum[2] + f.cBias) >> kChromaBits);
    }
}

#if defined(RGB_TO_I420_HAVE_AVX2)
constexpr int kLumaStep = 16;    // pixels a step of the vector luma row
constexpr int kChromaStep = 8;   // chroma samples (16 pixels) a step of the vector chroma row

RGB_TO_I420_AVX2 __m256i weightsOf(const int* c) {
    return _mm256_setr_epi16(static_cast<short>(c[0]), static_cast<short>(c[1]), static_cast<short>(c[2]), 0,
                             static_cast<short>(c[0]), static_cast<short>(c[1]), static_cast<short>(c[2]), 0,
                             static_cast<short>(c[0]), static_cast<short>(c[1]), static_cast<short>(c[2]), 0,
                             static_cast<short>(c[0]), static_cast<short>(c[1]), static_cast<short>(c[2]), 0);
}

// The weighted sums of eight pixels, in order: lane 0 of the unpacked halves holds pixels 0, 1 (low) and 2, 3
// (high), lane 1 pixels 4 to 7.
RGB_TO_I420_AVX2 inline __m256i sums8(__m256i low, __m256i high, __m256i weights) {
    return _mm256_hadd_epi32(_mm256_madd_epi16(low, weights), _mm256_madd_epi16(high, weights));
}

// Sixteen 32-bit results (two vectors in order) narrowed to bytes, stored at `dst`.
RGB_TO_I420_AVX2 inline void store16(__m256i a, __m256i b, uint8_t* dst) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(bytes));
}

RGB_TO_I420_AVX2 int lumaRowAvx2(const Fixed& f, const uint8_t* src, uint8_t* dst, int width) {
    const __m256i weights = weightsOf(f.y), bias = _mm256_set1_epi32(f.yBias), zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + kLumaStep <= width; x += kLumaStep) {
        __m256i out[2];
        for (int half = 0; half < 2; ++half) {
            const __m256i px = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(src + static_cast<size_t>(x + 8 * half) * kBytesPerPixel));
            const __m256i s = sums8(_mm256_unpacklo_epi8(px, zero), _mm256_unpackhi_epi8(px, zero), weights);
            out[half] = _mm256_srai_epi32(_mm256_add_epi32(s, bias), kCoefficientBits);
        }
        store16(out[0], out[1], dst + x);
    }
    return x;
}

// Eight chroma samples of one weight row from sixteen pixels of two rows.
RGB_TO_I420_AVX2 inline __m256i chroma8(const __m256i* top, const __m256i* bottom, __m256i weights, __m256i bias) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i columns[2];
    for (int half = 0; half < 2; ++half) {
        const __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi8(top[half], zero), _mm256_unpacklo_epi8(bottom[half], zero));
        const __m256i high = _mm256_add_epi16(_mm256_unpackhi_epi8(top[half], zero), _mm256_unpackhi_epi8(bottom[half], zero));
        columns[half] = sums8(low, high, weights);  // one per column pair of pixels 0..7 (and 8..15)
    }
    // Adjacent columns summed: lane 0 holds samples 0, 1, 4, 5 and lane 1 samples 2, 3, 6, 7.
    const __m256i pairs = _mm256_hadd_epi32(columns[0], columns[1]);
    const __m256i ordered = _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    return _mm256_srai_epi32(_mm256_add_epi32(ordered, bias), kChromaBits);
}

RGB_TO_I420_AVX2 int chromaRowAvx2(const Fixed& f, const uint8_t* top, const uint8_t* bottom, uint8_t* u, uint8_t* v,
                                   int width) {
    const __m256i uWeights = weightsOf(f.u), vWeights = weightsOf(f.v), bias = _mm256_set1_epi32(f.cBias);
    int x = 0;
    // Whole pixel pairs only: an odd last column is left to the general form.
    for (; 2 * (x + kChromaStep) <= width - (width & 1); x += kChromaStep) {
        __m256i t[2], b[2];
        for (int half = 0; half < 2; ++half) {
            const size_t at = static_cast<size_t>(2 * x + 8 * half) * kBytesPerPixel;
            t[half] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + at));
            b[half] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + at));
        }
        const __m256i us = chroma8(t, b, uWeights, bias), vs = chroma8(t, b, vWeights, bias);
        // Both rows of samples narrowed at once: u in the low eight bytes, v in the next eight.
        alignas(16) uint8_t both[16];
        store16(us, vs, both);
        std::copy(both, both + kChromaStep, u + x);
        std::copy(both + kChromaStep, both + 2 * kChromaStep, v + x);
    }
    return x;
}

bool hasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    return avx2;
}
#endif

}  // namespace

void weightedRgbToI420(const uint8_t* rgba, int rgbaStride, bool bgra, const YuvWeights& weights, uint8_t* y, int yStride,
               uint8_t* u, int uStride, uint8_t* v, int vStride, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const Fixed f = fixedOf(weights, bgra);
    for (int row = 0; row < height; row += 2) {
        const uint8_t* top = rgba + static_cast<ptrdiff_t>(row) * rgbaStride;
        const uint8_t* bottom = row + 1 < height ? top + rgbaStride : top;
        uint8_t* uRow = u + static_cast<ptrdiff_t>(row / 2) * uStride;
        uint8_t* vRow = v + static_cast<ptrdiff_t>(row / 2) * vStride;
        int lumaFrom[2] = {0, 0}, chromaFrom = 0;
#if defined(RGB_TO_I420_HAVE_AVX2)
        if (hasAvx2()) {
            lumaFrom[0] = lumaRowAvx2(f, top, y + static_cast<ptrdiff_t>(row) * yStride, width);
            if (row + 1 < height) lumaFrom[1] = lumaRowAvx2(f, bottom, y + static_cast<ptrdiff_t>(row + 1) * yStride, width);
            chromaFrom = chromaRowAvx2(f, top, bottom, uRow, vRow, width);
        }
#endif
        lumaRow(f, top, y + static_cast<ptrdiff_t>(row) * yStride, lumaFrom[0], width);
        if (row + 1 < height) lumaRow(f, bottom, y + static_cast<ptrdiff_t>(row + 1) * yStride, lumaFrom[1], width);
        chromaRow(f, top, bottom, uRow, vRow, chromaFrom, width);
    }
}

}  // namespace platform
