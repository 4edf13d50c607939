#include "TexelBounds.h"

#include <GLES3/gl32.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace ZUGraphics {

namespace {

constexpr int kBoundsBytesPerTexel = 4;
// Half a texel outside a texel's square a linear sample takes nothing of it; a whole texel leaves room for the
// sampler's rounding.
constexpr double kSampleReachTexels = 1.0;
// Pixels added on every side of the window box, for the rasteriser's rounding.
constexpr int kBoxMarginPixels = 1;
// A plane draws two triangles; a draw of more is not bounded.
constexpr size_t kMaxBoundedTriangles = 8;
constexpr size_t kTriangleCorners = 3;
constexpr size_t kRectangleSides = 4;
// Each side cuts at most one corner more off a convex polygon.
constexpr size_t kMaxClippedCorners = kTriangleCorners + kRectangleSides;

bool allZero(const uint8_t* bytes, size_t count) {
    uint64_t any = 0;
    size_t i = 0;
    for (; i + sizeof(any) <= count; i += sizeof(any)) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof(word));
        any |= word;
    }
    for (; i < count; ++i) any |= bytes[i];
    return any == 0;
}

bool texelNonZero(const uint8_t* row, int x) {
    uint32_t texel;
    std::memcpy(&texel, row + static_cast<size_t>(x) * kBoundsBytesPerTexel, sizeof(texel));
    return texel != 0;
}

// A corner of a triangle being cut: its model position and its sampled coordinate in texels.
struct SampledCorner {
    double position[3];
    double texel[2];
};

// The side of a line of constant s (axis 0) or t (axis 1) where sign × (coordinate − bound) ≥ 0.
struct TexelSide {
    int axis;
    double bound;
    double sign;
    double of(const SampledCorner& c) const { return sign * (c.texel[axis] - bound); }
};

// Sutherland–Hodgman: the part of the convex polygon `in` on the kept side, into `out`; its corner count.
size_t keepSide(const SampledCorner* in, size_t count, const TexelSide& side, SampledCorner* out) {
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const SampledCorner& a = in[i];
        const SampledCorner& b = in[(i + 1) % count];
        const double da = side.of(a), db = side.of(b);
        if (da >= 0) out[kept++] = a;
        if ((da >= 0) != (db >= 0)) {
            const double f = da / (da - db);
            SampledCorner& c = out[kept++];
            for (int k = 0; k < 3; ++k) c.position[k] = a.position[k] + f * (b.position[k] - a.position[k]);
            for (int k = 0; k < 2; ++k) c.texel[k] = a.texel[k] + f * (b.texel[k] - a.texel[k]);
        }
    }
    return kept;
}

size_t triangleCount(unsigned primitive, size_t indices) {
    if (primitive == GL_TRIANGLES) return indices / kTriangleCorners;
    return indices >= kTriangleCorners ? indices - (kTriangleCorners - 1) : 0;
}

std::array<uint16_t, kTriangleCorners> triangleAt(unsigned primitive, const std::vector<uint16_t>& indices, size_t i) {
    if (primitive == GL_TRIANGLES) return {indices[3 * i], indices[3 * i + 1], indices[3 * i + 2]};
    if (primitive == GL_TRIANGLE_FAN) return {indices[0], indices[i + 1], indices[i + 2]};
    return {indices[i], indices[i + 1], indices[i + 2]};
}

}  // namespace

RectInt nonZeroTexels(const uint8_t* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) return {};
    const size_t rowBytes = static_cast<size_t>(width) * kBoundsBytesPerTexel;
    auto row = [&](int y) { return rgba + static_cast<size_t>(y) * rowBytes; };
    int top = 0;
    while (top < height && allZero(row(top), rowBytes)) ++top;
    if (top == height) return {};
    int bottom = height - 1;
    while (allZero(row(bottom), rowBytes)) --bottom;
    // Between the first and last rows that hold one, each row is searched only outside the columns found so far.
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* r = row(y);
        for (int x = 0; x < left; ++x) {
            if (texelNonZero(r, x)) {
                left = x;
                break;
            }
        }
        for (int x = width - 1; x > right; --x) {
            if (texelNonZero(r, x)) {
                right = x;
                break;
            }
        }
    }
    return RectInt{left, top, right - left + 1, bottom - top + 1};
}

bool windowOfTexels(const std::vector<ZUMath::Vector3>& vertices, const std::vector<ZUMath::Vector2>& uvs,
                    const std::vector<uint16_t>& indices, unsigned primitive, const float* mvp, const float* uvMatrix,
                    bool flipY, int textureWidth, int textureHeight, const RectInt& texels, const int* viewport,
                    RectInt* window) {
    if ((primitive != GL_TRIANGLES && primitive != GL_TRIANGLE_STRIP && primitive != GL_TRIANGLE_FAN) ||
        vertices.size() != uvs.size() || textureWidth <= 0 || textureHeight <= 0 || viewport[2] <= 0 ||
        viewport[3] <= 0) {
        return false;
    }
    const size_t triangles = triangleCount(primitive, indices.size());
    if (triangles > kMaxBoundedTriangles) return false;
    for (uint16_t i : indices) {
        if (i >= vertices.size()) return false;
    }
    *window = RectInt{};
    if (texels.width <= 0 || texels.height <= 0) return true;
    // Beyond the reach outside the rectangle a sample takes only texels outside it; a side on the texture's edge
    // bounds nothing, as clamping samples the edge texels at any distance.
    TexelSide sides[kRectangleSides];
    size_t sideCount = 0;
    if (texels.x > 0) sides[sideCount++] = {0, texels.x - kSampleReachTexels, 1.0};
    if (texels.x + texels.width < textureWidth) {
        sides[sideCount++] = {0, texels.x + texels.width + kSampleReachTexels, -1.0};
    }
    if (texels.y > 0) sides[sideCount++] = {1, texels.y - kSampleReachTexels, 1.0};
    if (texels.y + texels.height < textureHeight) {
        sides[sideCount++] = {1, texels.y + texels.height + kSampleReachTexels, -1.0};
    }
    const double rangeV = static_cast<double>(uvMatrix[1]) + uvMatrix[5] + uvMatrix[9] + uvMatrix[13];
    auto corner = [&](uint16_t i) {
        const double u = uvs[i].x, v = uvs[i].y;
        const double s = uvMatrix[0] * u + uvMatrix[4] * v + uvMatrix[12];
        const double t = uvMatrix[1] * u + uvMatrix[5] * v + uvMatrix[13];
        return SampledCorner{{vertices[i].x, vertices[i].y, vertices[i].z},
                             {s * textureWidth, (flipY ? rangeV - t : t) * textureHeight}};
    };
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double minX = kInfinity, minY = kInfinity, maxX = -kInfinity, maxY = -kInfinity;
    for (size_t k = 0; k < triangles; ++k) {
        SampledCorner first[kMaxClippedCorners], second[kMaxClippedCorners];
        SampledCorner* in = first;
        SampledCorner* out = second;
        const std::array<uint16_t, kTriangleCorners> ids = triangleAt(primitive, indices, k);
        for (size_t j = 0; j < kTriangleCorners; ++j) {
            in[j] = corner(ids[j]);
            if (!std::isfinite(in[j].texel[0]) || !std::isfinite(in[j].texel[1])) return false;
        }
        size_t count = kTriangleCorners;
        for (size_t j = 0; j < sideCount && count > 0; ++j) {
            count = keepSide(in, count, sides[j], out);
            std::swap(in, out);
        }
        for (size_t j = 0; j < count; ++j) {
            const double* p = in[j].position;
            auto row = [&](int r) { return mvp[r] * p[0] + mvp[4 + r] * p[1] + mvp[8 + r] * p[2] + mvp[12 + r]; };
            const double w = row(3);
            if (!(w > 0)) return false;
            const double x = viewport[0] + (row(0) / w + 1) * 0.5 * viewport[2];
            const double y = viewport[1] + (row(1) / w + 1) * 0.5 * viewport[3];
            if (!std::isfinite(x) || !std::isfinite(y)) return false;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    if (minX > maxX) return true;
    const double left = std::max<double>(viewport[0], std::floor(minX) - kBoxMarginPixels);
    const double right = std::min<double>(viewport[0] + viewport[2], std::ceil(maxX) + kBoxMarginPixels);
    const double bottom = std::max<double>(viewport[1], std::floor(minY) - kBoxMarginPixels);
    const double top = std::min<double>(viewport[1] + viewport[3], std::ceil(maxY) + kBoxMarginPixels);
    if (left >= right || bottom >= top) return true;
    *window = RectInt{static_cast<int32_t>(left), static_cast<int32_t>(bottom), static_cast<int32_t>(right - left),
                      static_cast<int32_t>(top - bottom)};
    return true;
}

RectInt scaledTexels(const RectInt& texels, int width, int height, int toWidth, int toHeight) {
    if (texels.width <= 0 || texels.height <= 0 || width <= 0 || height <= 0 || toWidth <= 0 || toHeight <= 0) {
        return {};
    }
    // One axis: [first, end) of the source to the target's, widened by the sample's reach and the rounding margin;
    // a side on the source's edge stays on the target's.
    auto axis = [](int first, int end, int size, int toSize, int* toFirst, int* toEnd) {
        const double scale = static_cast<double>(toSize) / size;
        const double low = first > 0 ? std::floor((first - kSampleReachTexels) * scale) - kBoxMarginPixels : 0;
        const double high = end < size ? std::ceil((end + kSampleReachTexels) * scale) + kBoxMarginPixels : toSize;
        *toFirst = static_cast<int>(std::max(0.0, low));
        *toEnd = static_cast<int>(std::min<double>(toSize, high));
    };
    int x0, x1, y0, y1;
    axis(texels.x, texels.x + texels.width, width, toWidth, &x0, &x1);
    axis(texels.y, texels.y + texels.height, height, toHeight, &y0, &y1);
    if (x0 >= x1 || y0 >= y1) return {};
    return RectInt{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace ZUGraphics
