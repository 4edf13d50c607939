// Part of the stand-ins of the maker's frame converters (capture layer, image converter, sync-frame decoding):
// 8-bit SDR pictures go through libyuv with the matrix of their description, except the limited-range BT.709 and
// BT.2020 ones, whose blue coefficient libyuv's 8-bit constants cannot hold: those are converted exactly in
// fixed point. 10-bit and HDR pictures are converted per pixel in floating point, HLG and PQ tone-mapped as
// the engine's colour-conversion shaders do.
#include <platform/YuvToRgba.h>

#include <libyuv.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <system/graphics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace platform::media {

namespace {

using android::ABuffer;
using android::AMessage;
using android::sp;

// Standard definition: within 720 x 576 either way round.
constexpr int32_t kSdLongSide = 720;
constexpr int32_t kSdShortSide = 576;
constexpr int32_t kNtscShortSide = 480;
// "hdr-static-info": type byte, then little-endian 16-bit fields; the ones the engine reads for its peak.
constexpr size_t kHdrStaticInfoBytes = 25;
// The two fields take bytes 19 to 22, so the exact 25-byte size check in colorsOfFormat covers
// both reads.
constexpr size_t kMinLuminanceOffset = 19;
constexpr size_t kMaxContentLightOffset = 21;
constexpr float kDefaultHdrNits = 1000.0f;
constexpr float kSdrWhiteNits = 200.0f;
constexpr float kPqPeakNits = 10000.0f;
// The engine's HLG system gammas: BT.2100 for a 200 cd/m² display with 10-bit input, the fixed 1.2 with 8-bit.
constexpr float kHlg10SystemGamma = 0.9064326f;
constexpr float kHlg8SystemGamma = 1.2f;
constexpr int kTransferTableSize = 4096;
// Gamma 2.2 is steep near black, so the table needs fine steps: entry 1 already holds code 2, and
// with 4096 entries it would hold 6.
constexpr int kGammaTableSize = 65536;

bool isPq(int32_t transfer) { return transfer == android::COLOR_TRANSFER_ST2084; }
bool isHlg(int32_t transfer) { return transfer == android::COLOR_TRANSFER_HLG; }
bool isBt601(int32_t standard) { return standard >= 2 && standard <= 5; }  // 625 and 525 lines, both kinds
// Standard 7 shares the weights and the libyuv constants of BT.2020.
bool isBt2020(int32_t standard) { return standard == android::COLOR_STANDARD_BT2020 || standard == 7; }

// Luma weights of the matrix.
struct Weights {
    float kr, kb;
};
// Any other standard, an unset 0 included, gets the BT.709 weights. Green has no field, as users
// derive it as 1 - kr - kb.
Weights weightsOf(int32_t standard) {
    if (isBt2020(standard)) return {0.2627f, 0.0593f};
    if (isBt601(standard)) return {0.299f, 0.114f};
    return {0.2126f, 0.0722f};
}

// swapUv must be true exactly when the caller hands libyuv the V plane in the place of U; a
// mismatch would exchange red and blue. The fallback to BT.709 agrees with weightsOf and
// exactMatrix, so a picture gets the same matrix by every route.
const libyuv::YuvConstants* libyuvConstants(const ColorDescription& c, bool swapUv) {
    const bool full = c.range == android::COLOR_RANGE_FULL;
    if (isBt2020(c.standard)) {
        return swapUv ? (full ? &libyuv::kYvuV2020Constants : &libyuv::kYvu2020Constants)
                      : (full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants);
    }
    if (isBt601(c.standard)) {
        return swapUv ? (full ? &libyuv::kYvuJPEGConstants : &libyuv::kYvuI601Constants)
                      : (full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants);
    }
    return swapUv ? (full ? &libyuv::kYvuF709Constants : &libyuv::kYvuH709Constants)
                  : (full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants);
}

// libyuv keeps its 8-bit blue-from-U coefficient in a signed byte of 1/64 steps; a larger one is clamped to
// 2.0 (BT.709 limited range needs 2.112, BT.2020 2.142). BT.601's 2.018 is held closely enough.
constexpr double kLibyuvMaxBlueFromU = 2.02;

// Limited range stretches 224 chroma codes to 255, which is what pushes a coefficient over the
// limit: BT.709 needs 1.856 in full range but 2.112 in limited range. BT.601 passes in both
// ranges, at 1.772 and 2.017.
bool libyuvHoldsMatrix(const ColorDescription& c) {
    const bool full = c.range == android::COLOR_RANGE_FULL;
    const Weights w = weightsOf(c.standard);
    const double blueFromU = 2.0 * (1.0 - w.kb) * (full ? 1.0 : 255.0 / 224.0);
    return blueFromU <= kLibyuvMaxBlueFromU;
}

// Exact 8-bit conversion in 16.16 fixed point, rounded once per channel. Rows go in chunks whose chroma is first
// spread to one sample a pixel, so that the arithmetic runs over plain arrays (and vectorises).
class ExactMatrix {
public:
    // The green terms come from solving Y = kr R + kg G + kb B for G once R and B are known. In
    // limited range mY is 255/219 in 16.16, or 76309, so luma 16 gives 0 and luma 235 gives 255
    // after rounding.
    ExactMatrix(Weights w, bool full) {
        const double kr = w.kr, kb = w.kb, kg = 1.0 - kr - kb;
        const double cScale = full ? 1.0 : 255.0 / 224.0;
        mYOffset = full ? 0 : 16;
        mY = fixed(full ? 1.0 : 255.0 / 219.0);
        mCrR = fixed(2.0 * (1.0 - kr) * cScale);
        mCbB = fixed(2.0 * (1.0 - kb) * cScale);
        mCrG = fixed(2.0 * kr * (1.0 - kr) / kg * cScale);
        mCbG = fixed(2.0 * kb * (1.0 - kb) / kg * cScale);
    }

    // Row by row into bytes R, G, B, A, or B, G, R, A when `bgra`. Built for AVX2 as well and chosen at run time
    // (by a plain check, no resolver that would run before the sanitizers start): the baseline instruction set
    // has no 32-bit lane multiply.
    void convert(const YuvPlanes& s, int32_t width, int32_t height, uint8_t* out, int32_t outStride,
                 bool bgra) const {
#if defined(__x86_64__)
        // The CPU is asked once, on the first call. Both paths run the same integer arithmetic, so
        // the choice changes speed and not pixels.
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) {
            convertAvx2(s, width, height, out, outStride, bgra);
            return;
        }
#endif
        convertRows(s, width, height, out, outStride, bgra);
    }

private:
#if defined(__x86_64__)
    // The target attribute reaches the loops only because convertRows is forced inline here. As an
    // ordinary call it would run the copy built for the baseline instruction set.
    __attribute__((target("avx2"))) void convertAvx2(const YuvPlanes& s, int32_t width, int32_t height, uint8_t* out,
                                                     int32_t outStride, bool bgra) const {
        convertRows(s, width, height, out, outStride, bgra);
    }
#endif

    __attribute__((always_inline)) inline void convertRows(const YuvPlanes& s, int32_t width, int32_t height,
                                                           uint8_t* out, int32_t outStride, bool bgra) const {
        int32_t cb[kChunk], cr[kChunk];
        uint32_t pixels[kChunk];
        // The shifts place a channel by its byte in memory: on a little-endian machine shift 0 is
        // the first byte, so red goes there for RGBA and blue for BGRA.
        const int redShift = bgra ? 16 : 0, blueShift = bgra ? 0 : 16;
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* yRow = s.y + static_cast<size_t>(row) * s.yStride;
            // Two rows share one chroma row: rows 0 and 1 read chroma row 0, rows 2 and 3 read row
            // 1.
            const uint8_t* uRow = s.u + static_cast<size_t>(row / 2) * s.chromaStride;
            const uint8_t* vRow = s.v + static_cast<size_t>(row / 2) * s.chromaStride;
            // The offset is kept signed because outStride is negative when yuvToRgbaExact writes
            // bottom-up.
            uint8_t* o = out + static_cast<ptrdiff_t>(row) * outStride;
            for (int32_t x0 = 0; x0 < width; x0 += kChunk) {
                const int n = std::min<int32_t>(kChunk, width - x0);
                // An odd width still needs its last chroma sample: 5 pixels take 3 pairs and fill
                // 6 entries of cb and cr. As kChunk is even, the rounding up cannot pass the end
                // of the arrays.
                const int pairs = (n + 1) / 2;
                const uint8_t* uIn = uRow + static_cast<size_t>(x0 / 2) * s.chromaStep;
                const uint8_t* vIn = vRow + static_cast<size_t>(x0 / 2) * s.chromaStep;
                // The step becomes a template constant so that each loop has a fixed stride. Every
                // step but 1 is taken as 2, which relies on stepsFit having been called first.
                if (s.chromaStep == 1) {
                    spreadChroma<1>(uIn, vIn, pairs, cb, cr);
                } else {
                    spreadChroma<2>(uIn, vIn, pairs, cb, cr);
                }
                const uint8_t* yIn = yRow + x0;
                for (int i = 0; i < n; ++i) {
                    // The rounding half is added once here and carried into all three channels.
                    // Sums stay below about 40 million in magnitude, far inside 32 bits, even for
                    // luma or chroma codes outside the nominal range.
                    const int32_t y = (yIn[i] - mYOffset) * mY + kHalf;
                    const int32_t r = clampCode(y + mCrR * cr[i]);
                    const int32_t g = clampCode(y - mCrG * cr[i] - mCbG * cb[i]);
                    const int32_t b = clampCode(y + mCbB * cb[i]);
                    pixels[i] = static_cast<uint32_t>(r) << redShift | static_cast<uint32_t>(g) << 8 |
                                static_cast<uint32_t>(b) << blueShift | kOpaque;
                }
                // Bytes in memory order R (or B), G, B (or R), A on a little-endian machine.
                memcpy(o + static_cast<size_t>(x0) * 4, pixels, static_cast<size_t>(n) * 4);
            }
        }
    }

    template <int kStep>
    static void spreadChroma(const uint8_t* u, const uint8_t* v, int pairs, int32_t* cb, int32_t* cr) {
        for (int j = 0; j < pairs; ++j) {
            // Subtracting 128 centres the chroma, so neutral samples become 0 and leave a grey of
            // r = g = b. Both pixels of a pair get the same value, with no interpolation between
            // samples.
            cb[2 * j] = cb[2 * j + 1] = u[j * kStep] - 128;
            cr[2 * j] = cr[2 * j + 1] = v[j * kStep] - 128;
        }
    }

    static constexpr int kChunk = 256;  // even, so that a chunk starts on a chroma sample
    static constexpr int kFractionBits = 16;
    static constexpr int32_t kHalf = 1 << (kFractionBits - 1);
    static constexpr uint32_t kOpaque = 0xFF000000u;
    // The largest coefficient, about 2.142 for BT.2020 blue, becomes roughly 140,000.
    static int32_t fixed(double v) { return static_cast<int32_t>(std::lround(v * (1 << kFractionBits))); }
    // The clamp follows the shift, so a negative sum ends at 0 and anything from 256 up ends at
    // 255.
    static int32_t clampCode(int32_t v) { return std::min(std::max(v >> kFractionBits, 0), 255); }

    // All but mYOffset are scaled by 65536; mYOffset is a plain luma code. The green coefficients
    // are stored positive and subtracted in convertRows.
    int32_t mYOffset, mY, mCrR, mCbB, mCrG, mCbG;
};

// The exact conversion of each matrix and range, made once each.
const ExactMatrix& exactMatrix(const ColorDescription& c) {
    const bool full = c.range == android::COLOR_RANGE_FULL;
    // Function-local statics are initialised once even with several threads calling, and are only
    // read afterwards, so the returned reference can be shared between threads.
    static const ExactMatrix bt601Limited(weightsOf(android::COLOR_STANDARD_BT601_PAL), false);
    static const ExactMatrix bt601Full(weightsOf(android::COLOR_STANDARD_BT601_PAL), true);
    static const ExactMatrix bt709Limited(weightsOf(android::COLOR_STANDARD_BT709), false);
    static const ExactMatrix bt709Full(weightsOf(android::COLOR_STANDARD_BT709), true);
    static const ExactMatrix bt2020Limited(weightsOf(android::COLOR_STANDARD_BT2020), false);
    static const ExactMatrix bt2020Full(weightsOf(android::COLOR_STANDARD_BT2020), true);
    if (isBt2020(c.standard)) return full ? bt2020Full : bt2020Limited;
    if (isBt601(c.standard)) return full ? bt601Full : bt601Limited;
    return full ? bt709Full : bt709Limited;
}

float hlgInverseOetf(float v) {
    constexpr float a = 0.17883277f, b = 0.28466892f, c = 0.55991073f;
    // The square and the exponential branch meet at v = 0.5 with 1/12, and v = 1 gives 1.
    const float r = v <= 0.5f ? v * v / 3.0f : (std::exp((v - c) / a) + b) / 12.0f;
    return std::clamp(r, 0.0f, 1.0f);
}

// The result is a fraction of 10000 cd/m². Code 1 makes t = 1, where the numerator 1 - c1 and the
// denominator c2 - c3 are both 0.1640625, so it yields exactly 1.
float pqEotf(float v) {
    constexpr float m1 = 2610.0f / 4096.0f / 4.0f, m2 = 2523.0f / 4096.0f * 128.0f;
    constexpr float c1 = 3424.0f / 4096.0f, c2 = 2413.0f / 4096.0f * 32.0f, c3 = 2392.0f / 4096.0f * 32.0f;
    float t = std::pow(std::clamp(v, 0.0f, 1.0f), 1.0f / m2);
    // For dark codes t falls below c1; without the max the next line would raise a negative number
    // to a fractional power and get NaN.
    t = std::max(t - c1, 0.0f) / (c2 - c3 * t);
    return std::clamp(std::pow(t, 1.0f / m1), 0.0f, 1.0f);
}

// A transfer function on [0, 1] sampled for linear interpolation; values outside are computed.
class TransferTable {
public:
    // The inclusive bound fills one entry more than there are intervals, so the last interval has
    // an upper end to interpolate to.
    explicit TransferTable(float (*f)(float)) : mF(f) {
        for (int i = 0; i <= kTransferTableSize; ++i) mValues[i] = f(static_cast<float>(i) / kTransferTableSize);
    }
    float operator()(float v) const {
        // Written as a negated test so that NaN also goes to mF and is not turned into a table
        // index.
        if (!(v >= 0.0f && v <= 1.0f)) return mF(v);
        const float at = v * kTransferTableSize;
        // At v = 1 the position is 4096; the min makes that i = 4095 with t = 1, which reads the
        // last entry and stays inside the table.
        const int i = std::min(static_cast<int>(at), kTransferTableSize - 1);
        const float t = at - static_cast<float>(i);
        return mValues[i] + (mValues[i + 1] - mValues[i]) * t;
    }

private:
    float (*mF)(float);
    std::array<float, kTransferTableSize + 1> mValues;
};

// Linear light in [0, 1] to an 8-bit gamma-2.2 code, as the shaders' gamma_22 written to an 8-bit target.
class GammaTable {
public:
    GammaTable() : mCodes(kGammaTableSize) {
        for (int i = 0; i < kGammaTableSize; ++i) {
            const double v = static_cast<double>(i) / (kGammaTableSize - 1);
            mCodes[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(v, 1.0 / 2.2)));
        }
    }
    uint8_t operator()(float v) const {
        // NaN fails this comparison and becomes 0 together with zero and the negative values the
        // gamut matrix can produce.
        if (!(v > 0.0f)) return 0;
        if (v >= 1.0f) return 255;
        // Adding 0.5 picks the nearest entry. The two tests above keep v inside (0, 1), so the
        // index cannot exceed 65535.
        return mCodes[static_cast<size_t>(v * (kGammaTableSize - 1) + 0.5f)];
    }

private:
    std::vector<uint8_t> mCodes;
};

// The table is built on the first call and kept, so a process that shows no HLG never pays for it.
// pqTable and gammaTable work the same way.
const TransferTable& hlgTable() {
    static const TransferTable table(hlgInverseOetf);
    return table;
}
const TransferTable& pqTable() {
    static const TransferTable table(pqEotf);
    return table;
}
const GammaTable& gammaTable() {
    static const GammaTable table;
    return table;
}

// The engine's static HDR10 tone curve for a peak of inputNits shown at outputNits.
struct StaticCurve {
    // The defaults mean no tone mapping: PixelMapper::pq bends a value only when it exceeds pr,
    // and its values are clamped to 1.
    float pr = 1.0f, ga = 0.0f, al = 0.0f, be = 0.0f;
};
// Works out the curve be - ga / (e - al) for e above the knee pr. It leaves the straight line at
// the knee with the same value and slope, and reaches outputNits / ls at e = 1. For 1000 nits
// shown at 200, the knee is 5 nits, or 0.005, and the end point is 0.2; ga is about 0.0588, al
// -0.2375 and be 0.2475.
StaticCurve staticCurve(float inputNits, float outputNits) {
    constexpr double kMinOutputNits = 100.0, kRollOffStartNits = 4000.0;
    const double lin = inputNits == 0.0f ? kDefaultHdrNits : inputNits;
    const double lout = std::max<double>(outputNits, kMinOutputNits);
    double ls = std::min(lin, static_cast<double>(kPqPeakNits));
    // Very bright peaks are pulled back before the curve is fitted. At an output of 200 the factor
    // lout - 400 is clamped to 0, so a 10000-nit peak is treated as 4000.
    if (ls > kRollOffStartNits) {
        ls = kRollOffStartNits + std::max(lout - 400.0, 0.0) * (ls - kRollOffStartNits) / 1200.0;
    }
    // Keeps the source peak at or above the output, so t cannot exceed 1. A 150-nit source at 200
    // gives t = 1 and gets the identity curve below.
    ls = std::max(ls, lout);
    const double knee = std::round(0.125 * lout * lout / (1000.0 * std::sqrt(ls / 1000.0)));
    const double p = knee < ls ? knee / ls : 1.0;
    const double t = lout < ls ? lout / ls : 1.0;
    StaticCurve curve;
    if (!(t < 1.0 && p < 1.0)) return curve;
    const double d = p - 1.0;
    double ga = 0.0, al, be;
    // Handled apart because the general formula divides by p - t. Here al and be both equal p and
    // ga stays 0, so everything above the knee is held flat at p.
    if (p == t) {
        al = (p + 1.0 - std::fabs(d)) / 2.0;
        be = p;
    } else {
        const double g = (p - t) * d / (1.0 - t);
        ga = g * g;
        // With the knee below the end point, p - t and d are both negative, so the second term is
        // positive. That makes s larger than |d| and keeps the divisor d + s above zero.
        const double s = std::sqrt(d * d + 4.0 * d * ga / (p - t));
        be = p + 2.0 * ga / (d + s);
        al = (p + 1.0 - s) / 2.0;
    }
    curve.pr = static_cast<float>(knee / ls);
    curve.ga = static_cast<float>(ga);
    curve.al = static_cast<float>(al);
    curve.be = static_cast<float>(be);
    return curve;
}

struct Rgb {
    float r, g, b;
};

// Each row sums to 1, so white and greys are unchanged. Saturated BT.2020 colours leave the range:
// pure green gets a red of about -0.588, which GammaTable turns into 0.
Rgb bt2020ToBt709(const Rgb& c) {
    return {1.660491f * c.r - 0.587641f * c.g - 0.072850f * c.b, -0.124551f * c.r + 1.132900f * c.g - 0.008349f * c.b,
            -0.018151f * c.r - 0.100579f * c.g + 1.118730f * c.b};
}

// One pixel's conversion after the matrix: transfer, tone mapping and gamut to gamma-2.2 BT.709 codes.
class PixelMapper {
public:
    // Does the per-picture work once, so that map only evaluates. For PQ, mInputScale makes 1.0
    // mean the content's peak and mOutputScale makes 1.0 mean 200 nits: a peak of 1000 gives 10
    // and 5. HLG uses no peak.
    PixelMapper(const ColorDescription& c, bool tenBit) : mTransfer(c.transfer), mTenBit(tenBit) {
        if (isHlg(mTransfer)) mSystemGamma = tenBit ? kHlg10SystemGamma : kHlg8SystemGamma;
        if (isPq(mTransfer)) {
            const float nits = c.peakNits > 0.0f ? c.peakNits : kDefaultHdrNits;
            mCurve = staticCurve(nits, kSdrWhiteNits);
            mInputScale = kPqPeakNits / nits;
            mOutputScale = nits / kSdrWhiteNits;
        }
    }

    // Expects non-linear R'G'B' straight from the matrix. Values that are neither HLG nor PQ keep
    // their own gamma and primaries and are just clamped and rounded, so BT.2020 SDR gets no gamut
    // conversion here.
    void map(Rgb c, uint8_t* out) const {
        if (isHlg(mTransfer)) {
            c = hlg(c);
            write(c, out);
        } else if (isPq(mTransfer)) {
            c = pq(c);
            write(c, out);
        } else {
            out[0] = sdr(c.r);
            out[1] = sdr(c.g);
            out[2] = sdr(c.b);
        }
        out[3] = 0xFF;
    }

private:
    static uint8_t sdr(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
    static void write(const Rgb& c, uint8_t* out) {
        const GammaTable& gamma = gammaTable();
        out[0] = gamma(c.r);
        out[1] = gamma(c.g);
        out[2] = gamma(c.b);
    }

    Rgb hlg(Rgb c) const {
        if (!mTenBit) c = {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f)};
        const TransferTable& eotf = hlgTable();
        c = {eotf(c.r), eotf(c.g), eotf(c.b)};
        // OOTF on BT.2020 luminance; black stays black.
        const float y = 0.2627f * c.r + 0.6780f * c.g + 0.0593f * c.b;
        // With the 10-bit gamma the exponent is negative, so pow(0) would be infinite and infinity
        // times a black channel would be NaN.
        if (y > 0.0f) {
            // One factor for the three channels keeps their proportions. At y = 0.5 it is about
            // 1.067 for 10-bit input, a slight lift, and about 0.871 for 8-bit input, a darkening.
            const float s = std::pow(y, mSystemGamma - 1.0f);
            c = {c.r * s, c.g * s, c.b * s};
        }
        return bt2020ToBt709(c);
    }

    Rgb pq(Rgb c) const {
        const TransferTable& eotf = pqTable();
        // The table gives fractions of 10000 nits. With a 1000-nit peak, a 1000-nit channel reads
        // 0.1 and becomes 1.0, the scale on which the curve is defined.
        c = {eotf(c.r) * mInputScale, eotf(c.g) * mInputScale, eotf(c.b) * mInputScale};
        // Through Display P3, tone-mapped on the largest channel, into BT.709.
        Rgb p3{1.343578f * c.r - 0.282180f * c.g - 0.061399f * c.b,
               -0.065297f * c.r + 1.075788f * c.g - 0.010490f * c.b,
               0.002822f * c.r - 0.019599f * c.g + 1.016777f * c.b};
        // The largest channel drives the curve, so no channel is compressed less than its own
        // brightness asks for. The clamp holds content brighter than the stated peak at the end of
        // the curve.
        const float l = std::clamp(std::max({p3.r, p3.g, p3.b}), 0.0f, 1.0f);
        const float e1 = std::min(1.0f, l);
        float ratio = 1.0f;
        // For a 1000-nit peak, l = 1 gives a ratio of 0.2, and mOutputScale = 5 then brings it
        // back to 1.0, full white. Values at or below the knee keep ratio 1.
        if (e1 > mCurve.pr) ratio = (mCurve.be - mCurve.ga / (e1 - mCurve.al)) / std::max(1e-6f, l);
        p3 = {p3.r * ratio, p3.g * ratio, p3.b * ratio};
        Rgb out{1.224940f * p3.r - 0.224940f * p3.g, -0.042057f * p3.r + 1.042057f * p3.g,
                -0.019638f * p3.r - 0.078636f * p3.g + 1.098273f * p3.b};
        return {std::clamp(out.r * mOutputScale, 0.0f, 1.0f), std::clamp(out.g * mOutputScale, 0.0f, 1.0f),
                std::clamp(out.b * mOutputScale, 0.0f, 1.0f)};
    }

    int32_t mTransfer;
    bool mTenBit;
    // Used for HLG alone; the curve and the two scales below are used for PQ alone. Their defaults
    // leave values unchanged.
    float mSystemGamma = 1.0f;
    StaticCurve mCurve;
    float mInputScale = 1.0f;
    float mOutputScale = 1.0f;
};

// Samples are put together from bytes, low byte first, so the planes need no 16-bit alignment.
// Code 512 is stored as 00 02 in the low layout and as 00 80 in the high one.
inline int sampleAt(const uint8_t* p, SampleLayout layout) {
    switch (layout) {
        case SampleLayout::k8Bit: return p[0];
        case SampleLayout::k10BitLow: return (p[0] | (p[1] << 8)) & 0x3FF;
        case SampleLayout::k10BitHigh: return (p[0] | (p[1] << 8)) >> 6;
    }
    return 0;
}

// Steps are in bytes between neighbouring samples of one chroma plane: one sample for separate
// planes, two for interleaved ones. The converters index by these steps without checking again.
bool stepsFit(const YuvPlanes& s) {
    if (s.y == nullptr || s.u == nullptr || s.v == nullptr) return false;
    if (s.layout == SampleLayout::k8Bit) return s.chromaStep == 1 || s.chromaStep == 2;
    return s.chromaStep == 2 || s.chromaStep == 4;
}

// Handles what isPlainSdr8 refuses: 10-bit pictures of any transfer, and 8-bit HLG or PQ. The
// arguments must already have passed the checks in yuvToRgba.
bool convertPerPixel(const YuvPlanes& s, int32_t width, int32_t height, const ColorDescription& c, uint8_t* rgba,
                     int32_t rgbaStride) {
    const bool tenBit = s.layout != SampleLayout::k8Bit;
    const int sampleBytes = tenBit ? 2 : 1;
    // Limited-range 10-bit levels are the 8-bit ones times 4: black 64, white 940, chroma centre
    // 512. White then gives (940 - 64) / 876 = 1.0. Full range divides by maxCode instead, as 1023
    // is not 4 times 255.
    const float scale = tenBit ? 4.0f : 1.0f;  // codes of 8-bit levels
    const float maxCode = tenBit ? 1023.0f : 255.0f;
    const bool full = c.range == android::COLOR_RANGE_FULL;
    const float yOffset = full ? 0.0f : 16.0f * scale;
    const float yScale = full ? 1.0f / maxCode : 1.0f / (219.0f * scale);
    const float cOffset = 128.0f * scale;
    const float cScale = full ? 1.0f / maxCode : 1.0f / (224.0f * scale);
    const Weights w = weightsOf(c.standard);
    const float kg = 1.0f - w.kr - w.kb;
    const float crR = 2.0f * (1.0f - w.kr), cbB = 2.0f * (1.0f - w.kb);
    const float cbG = 2.0f * w.kb * (1.0f - w.kb) / kg, crG = 2.0f * w.kr * (1.0f - w.kr) / kg;
    // The engine clamps the codes of its 8-bit HLG input only.
    const bool clampCodes = !tenBit && isHlg(c.transfer);
    // Built outside the loops because fitting the PQ curve is needed just once per picture.
    const PixelMapper mapper(c, tenBit);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* yRow = s.y + static_cast<size_t>(row) * s.yStride;
        const uint8_t* uRow = s.u + static_cast<size_t>(row / 2) * s.chromaStride;
        const uint8_t* vRow = s.v + static_cast<size_t>(row / 2) * s.chromaStride;
        uint8_t* out = rgba + static_cast<size_t>(row) * rgbaStride;
        for (int32_t x = 0; x < width; ++x, out += 4) {
            const int luma = sampleAt(yRow + static_cast<size_t>(x) * sampleBytes, s.layout);
            float yv = (static_cast<float>(luma) - yOffset) * yScale;
            // Pixels 2k and 2k + 1 read chroma sample k. chromaStep already counts bytes, so it is
            // not multiplied by sampleBytes as the luma position is.
            const size_t ci = static_cast<size_t>(x / 2) * s.chromaStep;
            float cb = (static_cast<float>(sampleAt(uRow + ci, s.layout)) - cOffset) * cScale;
            float cr = (static_cast<float>(sampleAt(vRow + ci, s.layout)) - cOffset) * cScale;
            if (clampCodes) {
                yv = std::clamp(yv, 0.0f, 1.0f);
                cb = std::clamp(cb, -0.5f, 0.5f);
                cr = std::clamp(cr, -0.5f, 0.5f);
            }
            mapper.map({yv + crR * cr, yv - crG * cr - cbG * cb, yv + cbB * cb}, out);
        }
    }
    return true;
}

}  // namespace

// Fills in what the stream left unset, and leaves peakNits as tagged. The other functions take the
// description as it is, so this belongs before them.
ColorDescription resolveColors(const ColorDescription& tagged, int32_t width, int32_t height) {
    ColorDescription c = tagged;
    if (c.standard <= 0) {
        // Comparing long and short sides makes portrait pictures resolve like landscape ones: 720
        // x 576 and 576 x 720 both get BT.601 PAL, 640 x 480 gets BT.601 NTSC, and 1280 x 720 gets
        // BT.709.
        const int32_t longSide = std::max(width, height), shortSide = std::min(width, height);
        const bool sd = longSide <= kSdLongSide && shortSide <= kSdShortSide;
        const int32_t bt601 =
            shortSide <= kNtscShortSide ? android::COLOR_STANDARD_BT601_NTSC : android::COLOR_STANDARD_BT601_PAL;
        c.standard = sd ? bt601 : android::COLOR_STANDARD_BT709;
    }
    // Any value but full, an unset one included, is read as limited range.
    if (c.range != android::COLOR_RANGE_FULL) c.range = android::COLOR_RANGE_LIMITED;
    if (c.transfer <= 0) c.transfer = android::COLOR_TRANSFER_SDR_VIDEO;
    return c;
}

namespace {

// Transfer codes of a dataspace (its other fields use the colour codes themselves).
constexpr int32_t kDataSpaceTransferSmpte170m = 3;
// The two numberings overlap: 7 is ST 2084 in a dataspace but HLG among the colour-transfer codes,
// so transfers must be translated in both directions and never copied.
constexpr int32_t kDataSpaceTransferSt2084 = 7;
constexpr int32_t kDataSpaceTransferHlg = 8;

}  // namespace

// Standard and range are shifted in unchanged, so an unset 0 stays an unspecified field. Limited
// BT.709 SDR gives 1 << 16 | 3 << 22 | 2 << 27 = 0x10C10000.
int32_t dataSpaceOf(const ColorDescription& colors) {
    const int32_t transfer = colors.transfer == android::COLOR_TRANSFER_ST2084 ? kDataSpaceTransferSt2084
                             : colors.transfer == android::COLOR_TRANSFER_HLG  ? kDataSpaceTransferHlg
                             : colors.transfer == android::COLOR_TRANSFER_LINEAR ? android::COLOR_TRANSFER_LINEAR
                                                                        : kDataSpaceTransferSmpte170m;
    return (colors.standard << HAL_DATASPACE_STANDARD_SHIFT) | (transfer << HAL_DATASPACE_TRANSFER_SHIFT) |
           (colors.range << HAL_DATASPACE_RANGE_SHIFT);
}

// On false, *colors is left untouched. On true, peakNits keeps its earlier value, since a
// dataspace carries no peak.
bool colorsOfDataSpace(int32_t dataSpace, ColorDescription* colors) {
    const int32_t standard = (dataSpace & HAL_DATASPACE_STANDARD_MASK) >> HAL_DATASPACE_STANDARD_SHIFT;
    const int32_t transfer = (dataSpace & HAL_DATASPACE_TRANSFER_MASK) >> HAL_DATASPACE_TRANSFER_SHIFT;
    const int32_t range = (dataSpace & HAL_DATASPACE_RANGE_MASK) >> HAL_DATASPACE_RANGE_SHIFT;
    if (standard != android::COLOR_STANDARD_BT709 && standard != android::COLOR_STANDARD_BT601_PAL &&
        standard != android::COLOR_STANDARD_BT601_NTSC && standard != android::COLOR_STANDARD_BT2020) {
        return false;
    }
    colors->standard = standard;
    colors->range = range == android::COLOR_RANGE_FULL ? android::COLOR_RANGE_FULL : android::COLOR_RANGE_LIMITED;
    // Transfers other than PQ and HLG come back as SDR video, so a linear description does not
    // survive a round trip through dataSpaceOf.
    colors->transfer = transfer == kDataSpaceTransferSt2084 ? android::COLOR_TRANSFER_ST2084
                       : transfer == kDataSpaceTransferHlg  ? android::COLOR_TRANSFER_HLG
                                                            : android::COLOR_TRANSFER_SDR_VIDEO;
    return true;
}

// Returns the tags as found, with no guesses for absent ones; resolveColors supplies those. A null
// format gives the default description.
ColorDescription colorsOfFormat(const sp<AMessage>& format) {
    ColorDescription c;
    if (format == nullptr) return c;
    format->findInt32("color-standard", &c.standard);
    format->findInt32("color-range", &c.range);
    format->findInt32("color-transfer", &c.transfer);
    sp<ABuffer> info;
    // Only a block of the exact size with type byte 0 is read, because the field offsets hold for
    // that layout.
    if (format->findBuffer("hdr-static-info", &info) && info != nullptr && info->size() == kHdrStaticInfoBytes &&
        info->data()[0] == 0) {
        const uint8_t* d = info->data();
        const int minLuminance = d[kMinLuminanceOffset] | (d[kMinLuminanceOffset + 1] << 8);
        const int maxContentLight = d[kMaxContentLightOffset] | (d[kMaxContentLightOffset + 1] << 8);
        // Both fields at zero count as no information and leave peakNits alone. A minimum
        // luminance without a content light level still marks the block as filled in, and the peak
        // becomes 1000. Bytes E8 03 at offset 21 give 1000 as well.
        if (minLuminance != 0 || maxContentLight != 0) {
            c.peakNits = maxContentLight != 0 ? static_cast<float>(maxContentLight) : kDefaultHdrNits;
        }
    }
    return c;
}

// Decides between the 8-bit integer converters and convertPerPixel. A linear transfer also counts
// as plain here, since only HLG and PQ are excluded.
bool isPlainSdr8(const YuvPlanes& src, const ColorDescription& colors) {
    return src.layout == SampleLayout::k8Bit && !isHlg(colors.transfer) && !isPq(colors.transfer);
}

// Returns false for bad arguments or when libyuv reports an error. The caller answers for plane
// sizes and strides, including the rounded-up last chroma sample and row of odd sizes.
bool yuvToRgba(const YuvPlanes& src, int32_t width, int32_t height, const ColorDescription& colors, uint8_t* rgba,
               int32_t rgbaStride) {
    if (!stepsFit(src) || rgba == nullptr || width <= 0 || height <= 0) return false;
    if (isPlainSdr8(src, colors)) {
        if (!libyuvHoldsMatrix(colors)) {
            exactMatrix(colors).convert(src, width, height, rgba, rgbaStride, false);
            return true;
        }
        // ABGR is ARGB with the chroma planes swapped and the matrix mirrored.
        return libyuv::Android420ToARGBMatrix(src.y, src.yStride, src.v, src.chromaStride, src.u, src.chromaStride,
                                              src.chromaStep, rgba, rgbaStride, libyuvConstants(colors, true), width,
                                              height) == 0;
    }
    return convertPerPixel(src, width, height, colors, rgba, rgbaStride);
}

// Uses the fixed-point matrix even where libyuv could hold the coefficients, so results may differ
// by rounding from yuvToRgba. HLG, PQ and 10-bit input is refused.
bool yuvToRgbaExact(const YuvPlanes& src, int32_t width, int32_t height, const ColorDescription& colors,
                    uint8_t* rgba, int32_t rgbaStride, bool bottomUp) {
    if (!stepsFit(src) || !isPlainSdr8(src, colors) || rgba == nullptr || width <= 0 || height <= 0) return false;
    // Bottom-up output starts at the last row and steps back: with 4 rows of 400 bytes, picture
    // rows land at offsets 1200, 800, 400 and 0.
    uint8_t* first = bottomUp ? rgba + static_cast<ptrdiff_t>(height - 1) * rgbaStride : rgba;
    exactMatrix(colors).convert(src, width, height, first, bottomUp ? -rgbaStride : rgbaStride, false);
    return true;
}

bool yuvToRgb565(const YuvPlanes& src, int32_t width, int32_t height, const ColorDescription& colors, uint8_t* rgb565,
                 int32_t rgb565Stride) {
    if (!stepsFit(src) || !isPlainSdr8(src, colors) || rgb565 == nullptr || width <= 0 || height <= 0) return false;
    const bool exact = !libyuvHoldsMatrix(colors);
    // The direct route takes separate chroma planes only, so interleaved chroma goes through a
    // temporary 32-bit picture, as do the matrices libyuv cannot hold.
    if (src.chromaStep == 1 && !exact) {
        return libyuv::I420ToRGB565Matrix(src.y, src.yStride, src.u, src.chromaStride, src.v, src.chromaStride, rgb565,
                                          rgb565Stride, libyuvConstants(colors, false), width, height) == 0;
    }
    // The cast comes first so that the product is computed in size_t and not in 32 bits.
    std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
    if (exact) {
        // Asks for B, G, R, A order, because that is how libyuv's ARGB lies in memory and
        // ARGBToRGB565 below reads it so.
        exactMatrix(colors).convert(src, width, height, argb.data(), width * 4, true);
    } else if (libyuv::Android420ToARGBMatrix(src.y, src.yStride, src.u, src.chromaStride, src.v, src.chromaStride,
                                       src.chromaStep, argb.data(), width * 4, libyuvConstants(colors, false), width,
                                       height) != 0) {
        return false;
    }
    return libyuv::ARGBToRGB565(argb.data(), width * 4, rgb565, rgb565Stride, width, height) == 0;
}

}  // namespace platform::media
