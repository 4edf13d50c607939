// Stands in for the grain patch images the phone preloads with its filter assets: writes the two default AI grain
// patches as deterministic noise PNGs (grey, 256 × 256; 128 is no grain; rows are brightness, columns random
// picks), so the engine loads them from the preloaded-filter folder as it would on the device.
// Usage: GrainPatchWriter <folder>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;
constexpr int kZero = 128;

// Zero-mean noise from a fixed xorshift generator; the amplitude tapers towards black and white rows.
std::vector<uint8_t> patch(uint32_t seed, float amplitude) {
    std::vector<uint8_t> pixels(kSize * kSize);
    uint32_t state = seed;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 4294967296.0f;
    };
    for (int y = 0; y < kSize; ++y) {
        const float brightness = static_cast<float>(y) / (kSize - 1);
        const float taper = 0.25f + 3.0f * brightness * (1.0f - brightness);
        for (int x = 0; x < kSize; ++x) {
            // The sum of four uniforms is close to normal.
            const float n = (next() + next() + next() + next() - 2.0f) * 1.7320508f;
            const float v = std::round(kZero + n * amplitude * taper);
            pixels[y * kSize + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return pixels;
}

bool writeGreyPng(const std::string& path, const std::vector<uint8_t>& pixels) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kSize; ++y) png_write_row(png, pixels.data() + y * kSize);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = writeGreyPng(folder + "/grain_patch_strong.png", patch(0x9E3779B9u, 40.0f)) &&
                    writeGreyPng(folder + "/grain_patch_weak.png", patch(0x85EBCA6Bu, 16.0f));
    return ok ? 0 : 1;
}
