// The image decoders' PNG reading through the vendor codec stand-in: 16-bit files made by ffmpeg at test time,
// untagged ones taken as sRGB and scaled to 8 bits exactly, one tagged as linear light encoded to sRGB.
#include <gtest/gtest.h>

#include <nuvra/NuvraImageCodec.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace raster_decoders_test {

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 16;

// A 16-bit sample of every channel of every pixel, spread over the whole range with varied low bytes.
uint16_t sampleAt(size_t i) { return static_cast<uint16_t>(i * 4099 % 65536); }

double srgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

struct PngCase {
    const char* name;
    const char* pixelFormat;  // ffmpeg's big-endian 16-bit layout
    int channels;             // samples a pixel in that layout
    const char* filter;       // ffmpeg filter tagging the file ("" for none)
    bool linear;              // tagged as linear light
    int tolerance;            // levels (libpng encodes linear light coarsely in the darkest codes)
};
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }
class RasterDecodersPng16 : public ::testing::TestWithParam<PngCase> {};

TEST_P(RasterDecodersPng16, SamplesKeepTheirShownLevels) {
    const PngCase& c = GetParam();
    const size_t samples = static_cast<size_t>(kWidth) * kHeight * c.channels;
    std::vector<uint8_t> raw(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        uint16_t v = sampleAt(i);
        if (c.channels == 4 && i % 4 == 3) v = 0xFFFF;  // opaque, so that premultiplying changes nothing
        raw[2 * i] = static_cast<uint8_t>(v >> 8);
        raw[2 * i + 1] = static_cast<uint8_t>(v);
    }
    const std::string rawPath = testsupport::tempDir() + "/" + c.name + ".raw";
    const std::string pngPath = testsupport::tempDir() + "/" + c.name + ".png";
    FILE* f = fopen(rawPath.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(raw.size(), fwrite(raw.data(), 1, raw.size(), f));
    fclose(f);
    const std::string command = std::string("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt ") + c.pixelFormat +
                                " -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " + rawPath +
                                (c.filter[0] != '\0' ? std::string(" -vf ") + c.filter : std::string()) + " " + pngPath;
    ASSERT_EQ(0, std::system(command.c_str()));

    int width = 0, height = 0;
    ASSERT_EQ(NUVRA_IMAGE_PNG, WzParserImageCodec(pngPath.c_str(), 0, &width, &height));
    ASSERT_EQ(kWidth, width);
    ASSERT_EQ(kHeight, height);
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_EQ(NUVRA_DECODE_SUCCESS, NuvraDecodeFile_ICC(pngPath.c_str(), rgba.data(), 0, NUVRA_COLOR_RGBA8888, 1));

    int worst = 0;
    double squares = 0;
    for (size_t p = 0; p < static_cast<size_t>(kWidth) * kHeight; ++p) {
        for (int ch = 0; ch < 3; ++ch) {
            const uint16_t v = sampleAt(p * c.channels + (c.channels == 1 ? 0 : ch));
            const double shown = c.linear ? 255.0 * srgbEncode(v / 65535.0) : v * 255.0 / 65535.0;
            const int d = rgba[p * 4 + ch] - static_cast<int>(std::lround(shown));
            worst = std::max(worst, std::abs(d));
            squares += static_cast<double>(d) * d;
        }
        ASSERT_EQ(0xFF, rgba[p * 4 + 3]);
    }
    const double mse = squares / (static_cast<double>(kWidth) * kHeight * 3);
    RecordProperty("psnr", std::to_string(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse)));
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RasterDecodersPng16,
    ::testing::Values(PngCase{"Rgb48Untagged", "rgb48be", 3, "", false, 0},
                      PngCase{"Rgba64Untagged", "rgba64be", 4, "", false, 0},
                      PngCase{"Grey16Untagged", "gray16be", 1, "", false, 0},
                      PngCase{"Rgb48Linear", "rgb48be", 3, "setparams=color_trc=linear", true, 8}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace raster_decoders_test
