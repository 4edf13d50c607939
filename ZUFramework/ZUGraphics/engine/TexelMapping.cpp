#include "TexelMapping.h"

#include <GLES3/gl32.h>
#include <array>
#include <cmath>

namespace ZUGraphics {

namespace {

constexpr size_t kCorners = 4;
// Off by less than this from a whole pixel, a corner is snapped onto it by the rasteriser's sub-pixel grid.
constexpr double kPixelTolerance = 1.0 / 1024.0;
// A map entry this close to 0 or ±1 is taken as such (scale error over a 4096-texel side below the tolerance).
constexpr double kScaleTolerance = 1.0 / (1u << 22);

// Relative slack of the view-volume test, for corners computed onto its sides.
constexpr double kClipTolerance = 1e-6;

struct Point {
    double x, y;
};

bool whole(double v) { return std::fabs(v - std::round(v)) <= kPixelTolerance; }

int rounded(double v) { return static_cast<int>(std::lround(v)); }

// -1, 0 or 1 when `v` is that within the tolerance; 2 otherwise.
int unitOf(double v) {
    for (int u : {-1, 0, 1}) {
        if (std::fabs(v - u) <= kScaleTolerance) return u;
    }
    return 2;
}

// Column-major m × (x, y, z, w).
std::array<double, 4> transform(const float* m, double x, double y, double z, double w) {
    std::array<double, 4> out{};
    for (int row = 0; row < 4; ++row) {
        out[static_cast<size_t>(row)] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
    }
    return out;
}

}  // namespace

TexelMapping mapTexels(const std::vector<ZUMath::Vector3>& vertices, const std::vector<ZUMath::Vector2>& uvs,
                       const std::vector<uint16_t>& indices, unsigned primitive, const float* mvp,
                       const float* uvMatrix, bool flipY, int textureWidth, int textureHeight, const int* viewport) {
    TexelMapping none;
    if (primitive != GL_TRIANGLE_STRIP || vertices.size() != kCorners || uvs.size() != kCorners ||
        indices.size() != kCorners || textureWidth <= 0 || textureHeight <= 0 || viewport[2] <= 0 || viewport[3] <= 0) {
        return none;
    }
    for (size_t i = 0; i < kCorners; ++i) {
        if (indices[i] != i) return none;
    }
    const double rangeV = transform(uvMatrix, 1, 1, 1, 1)[1];
    std::array<Point, kCorners> window{}, texel{};
    for (size_t i = 0; i < kCorners; ++i) {
        const std::array<double, 4> clip = transform(mvp, vertices[i].x, vertices[i].y, vertices[i].z, 1);
        const double w = clip[3];
        // Inside the view volume (up to rounding on its sides): nothing of the plane is clipped away.
        const double bound = w * (1 + kClipTolerance);
        if (!(w > 0) || std::fabs(clip[0]) > bound || std::fabs(clip[1]) > bound || std::fabs(clip[2]) > bound) {
            return none;
        }
        window[i] = {viewport[0] + (clip[0] / w + 1) * 0.5 * viewport[2], viewport[1] + (clip[1] / w + 1) * 0.5 * viewport[3]};
        const std::array<double, 4> uv = transform(uvMatrix, uvs[i].x, uvs[i].y, 0, 1);
        const double v = flipY ? rangeV - uv[1] : uv[1];
        texel[i] = {uv[0] * textureWidth, v * textureHeight};
    }
    // Window corners on whole pixels, and the strip's first and last corners opposite: the two triangles cover
    // the rectangle once.
    for (const Point& p : window) {
        if (!whole(p.x) || !whole(p.y)) return none;
    }
    auto same = [](double a, double b) { return std::fabs(a - b) <= kPixelTolerance; };
    if (same(window[0].x, window[3].x) || same(window[0].y, window[3].y) || same(window[1].x, window[2].x) ||
        same(window[1].y, window[2].y)) {
        return none;
    }
    // texel = A × window + b from corners 0, 1 and 2, checked at corner 3.
    const double ax = window[1].x - window[0].x, ay = window[1].y - window[0].y;
    const double bx = window[2].x - window[0].x, by = window[2].y - window[0].y;
    const double det = ax * by - ay * bx;
    if (std::fabs(det) < 1) return none;
    const double ux = texel[1].x - texel[0].x, uy = texel[1].y - texel[0].y;
    const double vx = texel[2].x - texel[0].x, vy = texel[2].y - texel[0].y;
    const double a00 = (ux * by - vx * ay) / det, a01 = (vx * ax - ux * bx) / det;
    const double a10 = (uy * by - vy * ay) / det, a11 = (vy * ax - uy * bx) / det;
    const int m00 = unitOf(a00), m01 = unitOf(a01), m10 = unitOf(a10), m11 = unitOf(a11);
    // A signed permutation: each window axis runs along one texture axis at one texel a pixel.
    const bool straight = m01 == 0 && m10 == 0 && std::abs(m00) == 1 && std::abs(m11) == 1;
    const bool turned = m00 == 0 && m11 == 0 && std::abs(m01) == 1 && std::abs(m10) == 1;
    if (!straight && !turned) return none;
    const double offsetX = texel[0].x - (m00 * window[0].x + m01 * window[0].y);
    const double offsetY = texel[0].y - (m10 * window[0].x + m11 * window[0].y);
    if (!whole(offsetX) || !whole(offsetY)) return none;
    if (!same(m00 * window[3].x + m01 * window[3].y + offsetX, texel[3].x) ||
        !same(m10 * window[3].x + m11 * window[3].y + offsetY, texel[3].y)) {
        return none;
    }
    double minX = window[0].x, maxX = minX, minY = window[0].y, maxY = minY;
    double minU = texel[0].x, maxU = minU, minV = texel[0].y, maxV = minV;
    for (size_t i = 1; i < kCorners; ++i) {
        minX = std::fmin(minX, window[i].x), maxX = std::fmax(maxX, window[i].x);
        minY = std::fmin(minY, window[i].y), maxY = std::fmax(maxY, window[i].y);
        minU = std::fmin(minU, texel[i].x), maxU = std::fmax(maxU, texel[i].x);
        minV = std::fmin(minV, texel[i].y), maxV = std::fmax(maxV, texel[i].y);
    }
    // Every texel sampled lies inside the texture: no edge clamping or wrapping takes part.
    if (rounded(minU) < 0 || rounded(minV) < 0 || rounded(maxU) > textureWidth || rounded(maxV) > textureHeight) {
        return none;
    }
    TexelMapping map;
    map.exact = true;
    map.upright = m00 == 1 && m11 == 1;
    map.srcX = rounded(minU);
    map.srcY = rounded(minV);
    map.dstX = rounded(minX);
    map.dstY = rounded(minY);
    map.width = rounded(maxX) - map.dstX;
    map.height = rounded(maxY) - map.dstY;
    return map;
}

bool coversViewport(const std::vector<ZUMath::Vector3>& vertices, const std::vector<uint16_t>& indices,
                    unsigned primitive, const float* mvp, const int* viewport) {
    if (primitive != GL_TRIANGLE_STRIP || vertices.size() != kCorners || indices.size() != kCorners ||
        viewport[2] <= 0 || viewport[3] <= 0) {
        return false;
    }
    std::array<Point, kCorners> window{};
    for (size_t i = 0; i < kCorners; ++i) {
        if (indices[i] != i) return false;
        const std::array<double, 4> clip = transform(mvp, vertices[i].x, vertices[i].y, vertices[i].z, 1);
        const double w = clip[3];
        // Only the depth clip can cut a part away that would have covered a pixel.
        if (!(w > 0) || std::fabs(clip[2]) > w * (1 + kClipTolerance)) return false;
        window[i] = {(clip[0] / w + 1) * 0.5 * viewport[2], (clip[1] / w + 1) * 0.5 * viewport[3]};
    }
    double minX = window[0].x, maxX = minX, minY = window[0].y, maxY = minY;
    for (const Point& p : window) {
        minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
    }
    auto same = [](double a, double b) { return std::fabs(a - b) <= kPixelTolerance; };
    for (const Point& p : window) {
        if ((!same(p.x, minX) && !same(p.x, maxX)) || (!same(p.y, minY) && !same(p.y, maxY))) return false;
    }
    // The second corner next to the first, the last opposite it: the strip's two triangles fill the rectangle.
    if (same(window[1].x, window[0].x) == same(window[1].y, window[0].y) || same(window[0].x, window[3].x) ||
        same(window[0].y, window[3].y) || same(window[1].x, window[2].x) || same(window[1].y, window[2].y)) {
        return false;
    }
    // Window coordinates here are relative to the viewport's corner.
    return minX <= kPixelTolerance && minY <= kPixelTolerance && maxX >= viewport[2] - kPixelTolerance &&
           maxY >= viewport[3] - kPixelTolerance;
}

}  // namespace ZUGraphics
