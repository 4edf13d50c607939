// Look-up tables of the filter tests: 512 x 512 images of 64 slices written as PNG, the CPU form of the table
// look-up, and the gamut matrices of the SDR renditions of HDR colours.
#pragma once

#include "CpuTone.h"
#include "cutline/ZUGraphics/contents/ImageTestMedia.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace tonetest {

// A table whose texel of slice colour (r, g, b) = (i, j, n) / 63 holds f of that colour; row 0 is the file's top.
inline CpuImage makeTable(const std::function<Rgba(float, float, float)>& f) {
    CpuImage table(512, 512);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            const int n = (y / 64) * 8 + x / 64;
            table.at(x, y) = f((x % 64) / 63.0f, (y % 64) / 63.0f, n / 63.0f);
        }
    }
    table.quantise();
    return table;
}

inline std::string writeTable(const CpuImage& table, const std::string& name) {
    imagetest::Image image;
    image.width = table.width;
    image.height = table.height;
    image.rgba = table.bytes();
    const std::string path = imagetest::tempPath(name);
    EXPECT_TRUE(imagetest::writePng(path, image));
    return path;
}

inline Rgba lookupTable(const CpuImage& table, Rgba c) {
    const float b = std::clamp(c[2], 0.01f, 0.99f) * 63.0f;
    const float s1 = std::floor(b), s2 = std::ceil(b);
    const float x = std::clamp(0.5f / 512 + (0.125f - 0.5f / 512) * c[0], 0.001f, 0.123f);
    const float y = std::clamp(0.5f / 512 + (0.125f - 0.5f / 512) * c[1], 0.001f, 0.123f);
    auto cell = [&](float s) {
        const float col = s - 8 * std::floor(s / 8), row = std::floor(s / 8);
        return table.linear(col * 0.125f + x, row * 0.125f + y);
    };
    const Rgba a = cell(s1), d = cell(s2);
    const float t = b - s1;
    Rgba out;
    for (int i = 0; i < 4; ++i) out[i] = a[i] + (d[i] - a[i]) * t;
    return out;
}

inline V3 gamut(const float m[9], V3 c) {
    return {m[0] * c.r + m[1] * c.g + m[2] * c.b, m[3] * c.r + m[4] * c.g + m[5] * c.b, m[6] * c.r + m[7] * c.g + m[8] * c.b};
}
constexpr float k709to2020[9] = {0.627404f, 0.329283f, 0.043313f, 0.069097f, 0.919540f, 0.011362f, 0.016391f, 0.088013f, 0.895595f};
constexpr float k2020to709[9] = {1.660491f, -0.587641f, -0.072850f, -0.124551f, 1.132900f, -0.008349f, -0.018151f, -0.100579f, 1.118730f};

}  // namespace tonetest
