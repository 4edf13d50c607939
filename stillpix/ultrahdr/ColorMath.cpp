/*
 * Converts between coded and linear light, derives the matrices between colour spaces and splits
 * row work across threads. The transfer functions come in pairs that undo each other and clamp
 * their input to 0..1. The matrix functions build on one another: rgbToXyz turns chromaticities
 * into a matrix with the help of invert, gamutConversion joins two of these with multiply, and
 * luminanceWeights takes one row. Those three return false for an unknown gamut.
 */
#include "ultrahdr/ColorMath.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace ultrahdr {
namespace {

// BT.2100 HLG constants.
constexpr float kHlgA = 0.17883277f;
constexpr float kHlgB = 0.28466892f;  // 1 - 4a
constexpr float kHlgC = 0.55991073f;  // 0.5 - a ln(4a)
// SMPTE ST 2084 (BT.2100 PQ) constants.
constexpr float kPqM1 = 2610.0f / 16384.0f;
constexpr float kPqM2 = 2523.0f / 4096.0f * 128.0f;
// c1 equals c3 - c2 + 1, that is 18.6875 - 18.8515625 + 1 = 0.8359375, which makes a signal of 1
// map to a display value of 1 and back.
constexpr float kPqC1 = 3424.0f / 4096.0f;
constexpr float kPqC2 = 2413.0f / 4096.0f * 32.0f;
constexpr float kPqC3 = 2392.0f / 4096.0f * 32.0f;

constexpr int kMaxWorkers = 8;
// Bands smaller than this many rows are not worth a thread.
constexpr int kMinRowsPerWorker = 64;
// Bands per worker: enough for the workers to even out, few enough that taking one costs nothing.
constexpr int kBandsPerWorker = 8;

// CPUs this thread may run on (fewer than the machine's when the process is pinned).
int usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread. If the query fails, hardware_concurrency is used instead; it
    // may return 0, hence the lower limit of 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

struct Chromaticity {
    double x;
    double y;
};
struct Primaries {
    Chromaticity r, g, b, white;
};
constexpr Chromaticity kD65 = {0.3127, 0.3290};
constexpr Primaries kBt709Primaries = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, kD65};
constexpr Primaries kP3Primaries = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, kD65};
constexpr Primaries kBt2020Primaries = {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, kD65};

bool primariesOf(uhdr_color_gamut gamut, Primaries* out) {
    switch (gamut) {
        case UHDR_CG_BT709: *out = kBt709Primaries; return true;
        case UHDR_CG_DISPLAY_P3: *out = kP3Primaries; return true;
        case UHDR_CG_BT2100: *out = kBt2020Primaries; return true;
        default: return false;
    }
}

}  // namespace

float hlgInverseOetf(float e) {
    e = std::clamp(e, 0.0f, 1.0f);
    // The two pieces meet at 0.5: 0.5 * 0.5 / 3 = 1/12, the limit at which hlgOetf switches, where
    // sqrt(3 / 12) = 0.5. The two limits have to change together.
    if (e <= 0.5f) return e * e / 3.0f;
    return (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12.0f;
}

float hlgOetf(float l) {
    l = std::clamp(l, 0.0f, 1.0f);
    if (l <= 1.0f / 12.0f) return std::sqrt(3.0f * l);
    return kHlgA * std::log(12.0f * l - kHlgB) + kHlgC;
}

float pqEotf(float e) {
    e = std::clamp(e, 0.0f, 1.0f);
    const float p = std::pow(e, 1.0f / kPqM2);
    // The max keeps the base from going negative, for which pow with this exponent gives NaN. The
    // divisor stays positive, since p is at most 1 and c2 - c3 = 0.1640625.
    return std::pow(std::max(p - kPqC1, 0.0f) / (kPqC2 - kPqC3 * p), 1.0f / kPqM1);
}

float pqInverseEotf(float y) {
    y = std::clamp(y, 0.0f, 1.0f);
    const float p = std::pow(y, kPqM1);
    // An input of 0 gives c1 to the power m2, about 7e-7, and not exactly 0.
    return std::pow((kPqC1 + kPqC2 * p) / (1.0f + kPqC3 * p), kPqM2);
}

float srgbEotf(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    // 0.04045 / 12.92 is about 0.0031308, the limit at which srgbInverseEotf switches.
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float srgbInverseEotf(float l) {
    l = std::clamp(l, 0.0f, 1.0f);
    return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

// The product applies b first and then a, which gamutConversion relies on.
Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}

// Divides the adjugate by the determinant. out must not be the same matrix as a, because m still
// reads a while out is being filled. A singular matrix leaves out untouched.
bool invert(const Mat3& a, Mat3* out) {
    const auto& m = a.m;
    const double det = static_cast<double>(m[0][0]) * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       static_cast<double>(m[0][1]) * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       static_cast<double>(m[0][2]) * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) < 1e-12) return false;
    const double inv = 1.0 / det;
    out->m[0][0] = static_cast<float>((m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv);
    out->m[0][1] = static_cast<float>((m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv);
    out->m[0][2] = static_cast<float>((m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv);
    out->m[1][0] = static_cast<float>((m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv);
    out->m[1][1] = static_cast<float>((m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv);
    out->m[1][2] = static_cast<float>((m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv);
    out->m[2][0] = static_cast<float>((m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv);
    out->m[2][1] = static_cast<float>((m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv);
    out->m[2][2] = static_cast<float>((m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv);
    return true;
}

bool rgbToXyz(uhdr_color_gamut gamut, Mat3* out) {
    Primaries p;
    if (!primariesOf(gamut, &p)) return false;
    // Columns: XYZ of each primary at unit luminance, then scaled so that R + G + B gives the white.
    auto xyz = [](const Chromaticity& c, float v[3]) {
        v[0] = static_cast<float>(c.x / c.y);
        v[1] = 1.0f;
        v[2] = static_cast<float>((1.0 - c.x - c.y) / c.y);
    };
    float r[3], g[3], b[3], w[3];
    xyz(p.r, r);
    xyz(p.g, g);
    xyz(p.b, b);
    xyz(p.white, w);
    Mat3 prim = {{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
    Mat3 inv;
    if (!invert(prim, &inv)) return false;
    float s[3];
    // Solves prim * s = w for the scale of each primary; for D65, w is about (0.9505, 1, 1.0891).
    inv.apply(w, s);
    for (int row = 0; row < 3; ++row) {
        // The middle row of prim is all ones, so the Y row of the result equals s: roughly 0.2126,
        // 0.7152 and 0.0722 for BT.709.
        for (int col = 0; col < 3; ++col) out->m[row][col] = prim.m[row][col] * s[col];
    }
    return true;
}

// Goes through XYZ. No white adaptation is needed, since the three sets of primaries share D65.
bool gamutConversion(uhdr_color_gamut from, uhdr_color_gamut to, Mat3* out) {
    Mat3 a, b, bInv;
    if (!rgbToXyz(from, &a) || !rgbToXyz(to, &b) || !invert(b, &bInv)) return false;
    *out = multiply(bInv, a);
    return true;
}

YuvCoefficients yuvCoefficientsFor(uhdr_color_gamut gamut) {
    switch (gamut) {
        case UHDR_CG_BT709: return kBt709;
        case UHDR_CG_DISPLAY_P3: return kBt601;
        // An unknown gamut also gets BT.2020 here, where the matrix functions return false.
        default: return kBt2020;
    }
}

bool luminanceWeights(uhdr_color_gamut gamut, float out[3]) {
    Mat3 m;
    if (!rgbToXyz(gamut, &m)) return false;
    for (int i = 0; i < 3; ++i) out[i] = m.m[1][i];
    return true;
}

// fn may run on several threads at once and in no fixed band order, so bands must not depend on
// each other. The call returns after the last band is done.
void parallelRows(int rows, int granule, const std::function<void(int, int)>& fn) {
    if (rows <= 0) return;
    granule = std::max(granule, 1);
    // With 1080 rows and 8 CPUs, 1080 / 64 = 16 is cut to 8 workers; under 128 rows the result is
    // 1 and fn gets all rows in one call.
    const int workers = std::clamp(std::min(usableCpus(), rows / kMinRowsPerWorker), 1, kMaxWorkers);
    if (workers == 1) {
        fn(0, rows);
        return;
    }
    // Workers take bands from a shared counter until none is left, so that a worker slowed by other load
    // leaves its share to the others instead of holding up the whole call.
    const int bandRows = std::max(granule, (rows / (workers * kBandsPerWorker) + granule - 1) / granule * granule);
    std::atomic<int> nextBand{0};
    auto run = [&] {
        for (;;) {
            // For 1080 rows, 8 workers and a granule of 2, a band has 16 rows: band 67 starts at
            // 1072 and is cut to 8 rows, band 68 would start at 1088 and ends the worker. Relaxed
            // order is enough, as the counter only hands out distinct numbers.
            const int begin = nextBand.fetch_add(1, std::memory_order_relaxed) * bandRows;
            if (begin >= rows) return;
            fn(begin, std::min(rows, begin + bandRows));
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (int i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the others take the bands
        }
    }
    run();  // the calling thread works too
    // Joining also makes the rows written by the workers visible to the caller.
    for (auto& t : threads) t.join();
}

}  // namespace ultrahdr
