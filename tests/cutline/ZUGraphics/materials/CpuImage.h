// CPU pictures for the tone, filter and blur tests: RGBA floats (row 0 at the bottom, as GL stores them),
// sampled like GL's nearest or linear filter with edge clamping, uploaded as RGBA8 textures and compared with a
// read-back within a tolerance in codes.
#pragma once

#include "ZUGraphics/engine/Texture.h"

#include <GLES3/gl32.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tonetest {

using Rgba = std::array<float, 4>;

struct CpuImage {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    CpuImage(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, Rgba{0, 0, 0, 1}) {}
    Rgba& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Rgba& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    // Quantised to 8 bits, as the texture holds it.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        out.reserve(pixels.size() * 4);
        for (const Rgba& p : pixels) {
            for (float c : p) out.push_back(static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)));
        }
        return out;
    }
    void quantise() {
        for (Rgba& p : pixels) {
            for (float& c : p) c = std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f) / 255.0f;
        }
    }

    Rgba texel(int x, int y) const { return at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1)); }
    Rgba nearest(float u, float v) const {
        return texel(static_cast<int>(std::floor(u * width)), static_cast<int>(std::floor(v * height)));
    }
    Rgba linear(float u, float v) const {
        const float x = u * width - 0.5f, y = v * height - 0.5f;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const float fx = x - x0, fy = y - y0;
        Rgba out{};
        for (int c = 0; c < 4; ++c) {
            const float top = texel(x0, y0)[c] * (1 - fx) + texel(x0 + 1, y0)[c] * fx;
            const float bottom = texel(x0, y0 + 1)[c] * (1 - fx) + texel(x0 + 1, y0 + 1)[c] * fx;
            out[c] = top * (1 - fy) + bottom * fy;
        }
        return out;
    }
};

inline std::shared_ptr<ZUGraphics::Texture2D> upload(const CpuImage& image, int filter = GL_NEAREST) {
    auto texture = std::make_shared<ZUGraphics::Texture2D>();
    std::vector<uint8_t> bytes = image.bytes();
    texture->loadTexture(image.width, image.height, true, bytes.data());
    texture->setFilterParam(filter);
    return texture;
}

// Every channel of the read-back RGBA8 within `codes` of the reference; reports the first few misses.
inline void expectNear(const std::vector<uint8_t>& actual, const CpuImage& expected, int codes) {
    ASSERT_EQ(actual.size(), expected.pixels.size() * 4);
    int misses = 0;
    for (size_t i = 0; i < expected.pixels.size() && misses < 8; ++i) {
        for (int c = 0; c < 4; ++c) {
            const int want = static_cast<int>(std::lround(std::clamp(expected.pixels[i][c], 0.0f, 1.0f) * 255.0f));
            if (std::abs(actual[4 * i + c] - want) > codes) {
                ADD_FAILURE() << "pixel (" << i % expected.width << ", " << i / expected.width << ") channel " << c
                              << ": " << int(actual[4 * i + c]) << " vs " << want;
                ++misses;
            }
        }
    }
}

}  // namespace tonetest
