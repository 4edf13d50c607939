// Our Lumeq gain-map library. The map holds log2 of the boost over the SDR picture, scaled so that 255
// stands for kMaxBoostStops (the value the gain-map parameters default to); the brightness ratio handed
// back is that full-scale boost. Only luma is read to make a map; application reads the full picture.
#include "lumeq/Lumeq.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Lumeq {
namespace {

constexpr float kMaxBoostStops = 2.3f;
constexpr int kMapMax = 255;
// Main-only maps lift what lies above this linear level, quadratically up to the full boost at white.
constexpr float kHighlightStart = 0.3f;
// Maps carry no offsets (the parameters written with them have none): the ratio of plain light, with black
// floored at a tenth of the first 8-bit sRGB level so that it stays finite.
constexpr float kBlackFloor = 1.0f / (255.0f * 12.92f * 10.0f);
constexpr int kLutSize = 4096;
constexpr float kLutScale = kLutSize - 1;

float srgbToLinear(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float l) {
    l = std::clamp(l, 0.0f, 1.0f);
    return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

struct Luts {
    float byteToLinear[256];
    float signalToLinear[kLutSize];
    Luts() {
        for (int i = 0; i < 256; ++i) byteToLinear[i] = srgbToLinear(i / 255.0f);
        for (int i = 0; i < kLutSize; ++i) signalToLinear[i] = srgbToLinear(i / kLutScale);
    }
};

const Luts& luts() {
    static const Luts kLuts;
    return kLuts;
}

int half(int v) { return (v + 1) / 2; }

bool validGeometry(int32_t w, int32_t h, int32_t stride, int32_t elevation) {
    return w > 0 && h > 0 && stride >= w && elevation >= h;
}

// Chroma sample positions of a picture laid out like a TolvaFrame: planes follow one another.
struct ChromaPlanes {
    const uint8_t* cb;
    const uint8_t* cr;
    int stride;  // bytes per chroma row
    int step;    // bytes between samples of one row
};

ChromaPlanes chromaOf(const uint8_t* pixels, int stride, int elevation, ImageFormat format) {
    const uint8_t* plane1 = pixels + static_cast<size_t>(stride) * elevation;
    switch (format) {
        case IMAGE_FORMAT_NV12: return {plane1, plane1 + 1, stride, 2};
        case IMAGE_FORMAT_NV21: return {plane1 + 1, plane1, stride, 2};
        default: {
            const uint8_t* plane2 = plane1 + static_cast<size_t>(half(stride)) * half(elevation);
            return {plane1, plane2, half(stride), 1};
        }
    }
}

uint16_t floatToHalf(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    const uint32_t sign = (bits >> 16) & 0x8000u;
    bits &= 0x7fffffffu;
    if (bits >= 0x47800000u) return static_cast<uint16_t>(sign | 0x7c00u);  // beyond the half range
    if (bits < 0x38800000u) {                                                 // half subnormal or zero
        if (bits < 0x33000000u) return static_cast<uint16_t>(sign);
        const uint32_t exp = bits >> 23;
        const uint32_t mant = (bits & 0x7fffffu) | 0x800000u;
        const uint32_t shift = 126 - exp;
        return static_cast<uint16_t>(sign | ((mant + (1u << (shift - 1))) >> shift));
    }
    return static_cast<uint16_t>(sign | ((bits - (112u << 23) + 0x1000u) >> 13));
}

// Mean linear luma of the block of main pixels one map pixel covers.
float blockLinear(const uint8_t* luma, int stride, int w, int h, int x0, int y0, int ratio) {
    const Luts& l = luts();
    x0 = std::min(x0, w - 1);
    y0 = std::min(y0, h - 1);
    const int x1 = std::min(x0 + ratio, w), y1 = std::min(y0 + ratio, h);
    float sum = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = luma + static_cast<size_t>(y) * stride;
        for (int x = x0; x < x1; ++x) sum += l.byteToLinear[row[x]];
    }
    return sum / static_cast<float>((x1 - x0) * (y1 - y0));
}

// Boost of every map value, as a linear factor, for a brightness ratio.
void gainTable(float ratio, float table[kMapMax + 1]) {
    const float r = ratio > 1.0f ? ratio : 1.0f;
    for (int i = 0; i <= kMapMax; ++i) table[i] = std::pow(r, static_cast<float>(i) / kMapMax);
}

}  // namespace

int32_t gainmapDimension(int32_t mainDimension, int32_t ratio) {
    if (ratio < 1 || mainDimension < 1) return 0;
    return (mainDimension / ratio + 1) & ~1;
}

float createLumeqGainMap(const uint8_t* main, const uint8_t* sub, SizeInfo& size, uint8_t* gainmap,
                         ImageFormat format, int ev, int option) {
    (void)format;  // maps are made from luma, which every format keeps in its first plane
    (void)option;  // reserved for generator variants
    const int w = size.mainWidth, h = size.mainHeight, ratio = size.ratio;
    if (!main || !gainmap || ratio < 1 || !validGeometry(w, h, size.mainStride, size.mainElevation)) return 0.0f;
    const bool withSub = sub && validGeometry(size.subWidth, size.subHeight, size.subStride, size.subElevation);
    const int gw = gainmapDimension(w, ratio), gh = gainmapDimension(h, ratio);
    const float subScale = std::exp2(static_cast<float>(-ev));
    const bool subSameSize = withSub && size.subWidth == w && size.subHeight == h;
    const Luts& l = luts();
    for (int my = 0; my < gh; ++my) {
        for (int mx = 0; mx < gw; ++mx) {
            const float mainLin = blockLinear(main, size.mainStride, w, h, mx * ratio, my * ratio, ratio);
            float stops;
            if (withSub) {
                float subLin;
                if (subSameSize) {
                    subLin = blockLinear(sub, size.subStride, w, h, mx * ratio, my * ratio, ratio);
                } else {
                    const int cx = std::min(mx * ratio + ratio / 2, w - 1), cy = std::min(my * ratio + ratio / 2, h - 1);
                    const int sx = static_cast<int>(static_cast<int64_t>(cx) * size.subWidth / w);
                    const int sy = static_cast<int>(static_cast<int64_t>(cy) * size.subHeight / h);
                    subLin = l.byteToLinear[sub[static_cast<size_t>(sy) * size.subStride + sx]];
                }
                const float hdrLin = std::max(subLin * subScale, mainLin);
                stops = std::log2(std::max(hdrLin, kBlackFloor) / std::max(mainLin, kBlackFloor));
            } else {
                const float t = std::max(mainLin - kHighlightStart, 0.0f) / (1.0f - kHighlightStart);
                stops = kMaxBoostStops * t * t;
            }
            const float v = std::clamp(stops / kMaxBoostStops, 0.0f, 1.0f);
            gainmap[static_cast<size_t>(my) * gw + mx] = static_cast<uint8_t>(v * kMapMax + 0.5f);
        }
    }
    size.method = withSub ? METHOD_MAIN_AND_SUB : METHOD_MAIN_ONLY;
    size.shaky[0] = 0;
    size.shaky[1] = 0;
    return std::exp2(kMaxBoostStops);
}

void applyLumeqGainMapToScRgb(const uint8_t* sdr, const uint8_t* gainmap, SizeInfo& size, uint16_t* out,
                              float ratio, ImageFormat format) {
    const int w = size.mainWidth, h = size.mainHeight;
    if (!sdr || !gainmap || !out || !validGeometry(w, h, size.mainStride, size.mainElevation) ||
        !validGeometry(size.subWidth, size.subHeight, size.subStride, size.subElevation)) {
        return;
    }
    float gains[kMapMax + 1];
    gainTable(ratio, gains);
    const Luts& l = luts();
    const ChromaPlanes c = chromaOf(sdr, size.mainStride, size.mainElevation, format);
    const uint16_t one = floatToHalf(1.0f);
    auto lin = [&l](float v) { return l.signalToLinear[static_cast<int>(std::clamp(v, 0.0f, 1.0f) * kLutScale + 0.5f)]; };
    for (int y = 0; y < h; ++y) {
        const uint8_t* yRow = sdr + static_cast<size_t>(y) * size.mainStride;
        const uint8_t* mapRow =
            gainmap + static_cast<size_t>(static_cast<int64_t>(y) * size.subHeight / h) * size.subStride;
        uint16_t* o = out + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const size_t ci = static_cast<size_t>(y / 2) * c.stride + static_cast<size_t>(x / 2) * c.step;
            const float yy = yRow[x] / 255.0f;
            const float cb = (c.cb[ci] - 128.0f) / 255.0f, cr = (c.cr[ci] - 128.0f) / 255.0f;
            const float g = gains[mapRow[static_cast<int64_t>(x) * size.subWidth / w]];
            o[4 * x + 0] = floatToHalf(lin(yy + 1.402f * cr) * g);
            o[4 * x + 1] = floatToHalf(lin(yy - 0.344136f * cb - 0.714136f * cr) * g);
            o[4 * x + 2] = floatToHalf(lin(yy + 1.772f * cb) * g);
            o[4 * x + 3] = one;
        }
    }
}

void applyLumeqGainMap(const uint8_t* sdr, const uint8_t* gainmap, SizeInfo& size, uint8_t* out, float ratio,
                       ImageFormat format) {
    const int w = size.mainWidth, h = size.mainHeight;
    if (!sdr || !gainmap || !out || !validGeometry(w, h, size.mainStride, size.mainElevation) ||
        !validGeometry(size.subWidth, size.subHeight, size.subStride, size.subElevation)) {
        return;
    }
    float gains[kMapMax + 1];
    gainTable(ratio, gains);
    const Luts& l = luts();
    for (int y = 0; y < h; ++y) {
        const uint8_t* yRow = sdr + static_cast<size_t>(y) * size.mainStride;
        const uint8_t* mapRow =
            gainmap + static_cast<size_t>(static_cast<int64_t>(y) * size.subHeight / h) * size.subStride;
        uint8_t* o = out + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const float boosted = l.byteToLinear[yRow[x]] * gains[mapRow[static_cast<int64_t>(x) * size.subWidth / w]];
            o[x] = static_cast<uint8_t>(linearToSrgb(boosted) * 255.0f + 0.5f);
        }
    }
    const ChromaPlanes c = chromaOf(sdr, size.mainStride, size.mainElevation, format);
    uint8_t* u = out + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(half(w)) * half(h);
    for (int y = 0; y < half(h); ++y) {
        for (int x = 0; x < half(w); ++x) {
            const size_t ci = static_cast<size_t>(y) * c.stride + static_cast<size_t>(x) * c.step;
            u[static_cast<size_t>(y) * half(w) + x] = c.cb[ci];
            v[static_cast<size_t>(y) * half(w) + x] = c.cr[ci];
        }
    }
}

}  // namespace Lumeq
