// The image decoders' PNG reading through the vendor codec stand-in: 16-bit files made by ffmpeg at test time,
// untagged ones taken as sRGB and scaled to 8 bits exactly, one tagged as linear light encoded to sRGB. JPEGs of ink
// channels (Adobe CMYK and YCCK, written with libjpeg at test time) through every JPEG reader, against ffmpeg.
#include <gtest/gtest.h>

#include <nuvra/NuvraBufferCodec.h>
#include <nuvra/NuvraImageCodec.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/InkJpeg.h"
#include "support/TestSupport.h"

namespace raster_decoders_test {

namespace {

// 256 × 16 pixels give 12288 samples for three channels, enough to reach high and low codes alike
// while the files stay small.
constexpr int kWidth = 256;
constexpr int kHeight = 16;

// A 16-bit sample of every channel of every pixel, spread over the whole range with varied low bytes.
uint16_t sampleAt(size_t i) { return static_cast<uint16_t>(i * 4099 % 65536); }

// The sRGB transfer curve: a straight line near black, a power above it. Linear 0.5 encodes to
// 0.735, level 188, where plain scaling would give 128.
double srgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// One 16-bit PNG to be made by ffmpeg, with what the decoder is expected to do to its samples.
struct PngCase {
    const char* name;
    const char* pixelFormat;  // ffmpeg's big-endian 16-bit layout
    // Has to agree with pixelFormat, because it sets both the size of the raw file and the step
    // from one pixel to the next in the check.
    int channels;             // samples a pixel in that layout
    const char* filter;       // ffmpeg filter tagging the file ("" for none)
    // Selects the expected formula and has to match the filter, which does the actual tagging.
    bool linear;              // tagged as linear light
    int tolerance;            // levels (libpng encodes linear light coarsely in the darkest codes)
};
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }
class RasterDecodersPng16 : public ::testing::TestWithParam<PngCase> {};

// Writes raw samples, lets ffmpeg wrap them in a PNG, decodes that to RGBA8888 and compares each
// colour channel with the level computed from the original sample, so that no second decoder is
// involved.
TEST_P(RasterDecodersPng16, SamplesKeepTheirShownLevels) {
    const PngCase& c = GetParam();
    const size_t samples = static_cast<size_t>(kWidth) * kHeight * c.channels;
    std::vector<uint8_t> raw(samples * 2);
    // 4099 is odd, so i × 4099 modulo 65536 doesn't repeat within the first 65536 samples, and the
    // largest case here uses 16384.
    for (size_t i = 0; i < samples; ++i) {
        uint16_t v = sampleAt(i);
        if (c.channels == 4 && i % 4 == 3) v = 0xFFFF;  // opaque, so that premultiplying changes nothing
        // High byte first, as the big-endian pixel formats demand: sample 1 is 4099 = 0x1003 and
        // is stored as 0x10, 0x03.
        raw[2 * i] = static_cast<uint8_t>(v >> 8);
        raw[2 * i + 1] = static_cast<uint8_t>(v);
    }
    // The files carry the case's name so that the cases don't overwrite one another's.
    const std::string rawPath = testsupport::tempDir() + "/" + c.name + ".raw";
    const std::string pngPath = testsupport::tempDir() + "/" + c.name + ".png";
    FILE* f = fopen(rawPath.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(raw.size(), fwrite(raw.data(), 1, raw.size(), f));
    // Closing flushes the buffered samples; ffmpeg opens the file by its path right after.
    fclose(f);
    // A raw file has no header, so the pixel format and size must be given before -i. The -vf
    // option is added only for a case with a filter, as it can't stand without an argument.
    const std::string command = std::string("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt ") + c.pixelFormat +
                                " -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " + rawPath +
                                (c.filter[0] != '\0' ? std::string(" -vf ") + c.filter : std::string()) + " " + pngPath;
    // A missing ffmpeg or a failed conversion gives a nonzero status and stops here, before the
    // decoder is blamed.
    ASSERT_EQ(0, std::system(command.c_str()));

    int width = 0, height = 0;
    // The size comes from the PNG itself and must match the constants, because the output buffer
    // below is sized from them.
    ASSERT_EQ(NUVRA_IMAGE_PNG, WzParserImageCodec(pngPath.c_str(), 0, &width, &height));
    ASSERT_EQ(kWidth, width);
    ASSERT_EQ(kHeight, height);
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_EQ(NUVRA_DECODE_SUCCESS, NuvraDecodeFile_ICC(pngPath.c_str(), rgba.data(), 0, NUVRA_COLOR_RGBA8888, 1));

    int worst = 0;
    double squares = 0;
    for (size_t p = 0; p < static_cast<size_t>(kWidth) * kHeight; ++p) {
        for (int ch = 0; ch < 3; ++ch) {
            // A grey file has one sample a pixel, which red, green and blue must all show;
            // otherwise the channel selects the sample. In the four-channel file pixel 2 begins at
            // sample 8.
            const uint16_t v = sampleAt(p * c.channels + (c.channels == 1 ? 0 : ch));
            // Scaling by 255 / 65535 is a division by 257, not a cut to the high byte: 0x00FF is
            // shown as 1, although its high byte is 0. Linear samples are encoded first and scaled
            // after.
            const double shown = c.linear ? 255.0 * srgbEncode(v / 65535.0) : v * 255.0 / 65535.0;
            // The expected level is rounded once, from double precision, so a tolerance of 0 asks
            // for correct rounding of each sample.
            const int d = rgba[p * 4 + ch] - static_cast<int>(std::lround(shown));
            worst = std::max(worst, std::abs(d));
            squares += static_cast<double>(d) * d;
        }
        ASSERT_EQ(0xFF, rgba[p * 4 + 3]);
    }
    // The PSNR is only recorded for the report, with 99 standing for an exact match, where the
    // logarithm would divide by zero. The worst single difference decides the test.
    const double mse = squares / (static_cast<double>(kWidth) * kHeight * 3);
    RecordProperty("psnr", std::to_string(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse)));
    EXPECT_LE(worst, c.tolerance);
}

// Untagged files must match exactly. The linear one is allowed 8 levels, as the curve is steepest
// near black and small errors there grow.
INSTANTIATE_TEST_SUITE_P(
    Files, RasterDecodersPng16,
    ::testing::Values(PngCase{"Rgb48Untagged", "rgb48be", 3, "", false, 0},
                      PngCase{"Rgba64Untagged", "rgba64be", 4, "", false, 0},
                      PngCase{"Grey16Untagged", "gray16be", 1, "", false, 0},
                      PngCase{"Rgb48Linear", "rgb48be", 3, "setparams=color_trc=linear", true, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JPEGs of ink channels

// Not a whole number of MCUs either way, so that the edge blocks are read too.
constexpr int kInkWidth = 100;
constexpr int kInkHeight = 60;
// 40 dB is a mean squared error of 255² / 10000 = 6.5, or about 2.5 levels on average, which
// leaves room for differing inverse transforms and chroma upsampling but not for wrong ink
// handling.
constexpr double kMinInkPsnrDb = 40.0;
constexpr size_t kRgbaBytes = 4;

// Decoder entry point to use: by path, from bytes in memory, or through a region object.
enum class InkRoute { File, Buffer, Region };
struct InkCase {
    const char* name;
    testsupport::InkCoding coding;
    InkRoute route;
};
void PrintTo(const InkCase& c, std::ostream* os) { *os << c.name; }
class RasterDecodersInk : public ::testing::TestWithParam<InkCase> {};

// Leaves the encoded bytes in jpeg and the same bytes in a file, so the memory routes and ffmpeg
// read one identical picture. An empty string means that encoding or writing failed; callers check
// it before going on.
std::string writeInkJpeg(const char* name, testsupport::InkCoding coding, std::vector<uint8_t>* jpeg) {
    *jpeg = testsupport::inkJpeg(testsupport::inkTestPicture(kInkWidth, kInkHeight), kInkWidth, kInkHeight, coding);
    const std::string path = testsupport::tempDir() + "/" + name + ".jpg";
    return !jpeg->empty() && testsupport::writeFile(path, *jpeg) ? path : std::string();
}

// Decodes one ink JPEG by the case's route and holds it against ffmpeg's decode of the same file.
// The reference is made first, so an ffmpeg failure is reported as such.
TEST_P(RasterDecodersInk, ShowsAsFfmpegDecodesIt) {
    const InkCase& c = GetParam();
    std::vector<uint8_t> jpeg;
    const std::string path = writeInkJpeg(c.name, c.coding, &jpeg);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> reference = testsupport::ffmpegRgba(path, kInkWidth, kInkHeight);
    ASSERT_FALSE(reference.empty()) << "ffmpeg could not decode " << path;
    std::vector<uint8_t> rgba(size_t(kInkWidth) * kInkHeight * kRgbaBytes);
    // The success conventions differ: the file call returns a status code to compare, the buffer
    // and region calls return nonzero on success.
    switch (c.route) {
        case InkRoute::File:
            ASSERT_EQ(NUVRA_DECODE_SUCCESS, NuvraDecodeFile_ICC(path.c_str(), rgba.data(), 0, NUVRA_COLOR_RGBA8888, 1));
            break;
        case InkRoute::Buffer:
            ASSERT_NE(0, WzjpgDecodeBuffer(jpeg.data(), rgba.data(), int(jpeg.size()), WZ_COLOR_RGBA8888, 1));
            break;
        case InkRoute::Region: {
            // Value-initialised, so the options not set here are zero; a sample size of 1 asks for
            // the full resolution.
            WzDecodeOptions options{};
            options.sampleSize = 1;
            options.colorCode = WZ_COLOR_RGBA8888;
            // The bytes in jpeg stay alive until after recycle, so the region may refer to them
            // for as long as it exists.
            void* region = newInstanceByteArray(jpeg.data(), int(jpeg.size()), &options);
            ASSERT_NE(nullptr, region);
            // The two packed pairs span the whole picture, 0 and 100 across, 0 and 60 down, so the
            // result can be compared with the same reference as the other routes.
            const int decoded = decodeRegion2(region, rgba.data(), kInkWidth, kInkHeight, WzPackPair(0, kInkWidth),
                                              WzPackPair(0, kInkHeight), &options);
            // Released before the result is asserted: a failing ASSERT returns from the test at
            // once and would leak the region.
            recycle(region);
            ASSERT_NE(0, decoded);
            break;
        }
    }
    // Checked apart from the PSNR, since a file of four ink channels could have its fourth channel
    // end up as alpha.
    for (size_t p = 0; p < rgba.size(); p += kRgbaBytes) ASSERT_EQ(0xFF, rgba[p + 3]) << "pixel " << p / kRgbaBytes;
    const double psnr = testsupport::rgbaPsnr(rgba, reference);
    RecordProperty("psnr", std::to_string(psnr));
    EXPECT_GE(psnr, kMinInkPsnrDb);
}

// Both ink codings through each of the three routes.
INSTANTIATE_TEST_SUITE_P(
    Pictures, RasterDecodersInk,
    ::testing::Values(InkCase{"CmykFile", testsupport::InkCoding::Cmyk, InkRoute::File},
                      InkCase{"YcckFile", testsupport::InkCoding::Ycck, InkRoute::File},
                      InkCase{"CmykBuffer", testsupport::InkCoding::Cmyk, InkRoute::Buffer},
                      InkCase{"YcckBuffer", testsupport::InkCoding::Ycck, InkRoute::Buffer},
                      InkCase{"CmykRegion", testsupport::InkCoding::Cmyk, InkRoute::Region},
                      InkCase{"YcckRegion", testsupport::InkCoding::Ycck, InkRoute::Region}),
    [](const auto& info) { return std::string(info.param.name); });

// The I420 decode against JFIF's YCbCr of ffmpeg's RGB decode, the chroma averaged over 2 x 2.
class RasterDecodersInkYuv : public ::testing::TestWithParam<testsupport::InkCoding> {};

// Asks the buffer decoder for planar YUV directly and compares each plane on its own, so that an
// error in a small chroma plane isn't averaged away by the luma.
TEST_P(RasterDecodersInkYuv, PlanesAreTheJfifConversionOfFfmpegsDecode) {
    const bool ycck = GetParam() == testsupport::InkCoding::Ycck;
    std::vector<uint8_t> jpeg;
    // The names differ from those of the RGBA cases, which write into the same directory.
    const std::string path = writeInkJpeg(ycck ? "YcckYuv" : "CmykYuv", GetParam(), &jpeg);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> rgba = testsupport::ffmpegRgba(path, kInkWidth, kInkHeight);
    ASSERT_FALSE(rgba.empty());
    const testsupport::YuvReference ref = testsupport::jfif420(rgba, kInkWidth, kInkHeight);
    // Y, U and V follow one another without padding. At 100 × 60 with chroma halved both ways that
    // is 6000 + 2 × 1500 = 9000 bytes.
    std::vector<uint8_t> i420(ref.y.size() + 2 * ref.u.size());
    ASSERT_NE(0, WzjpgDecodeBuffer(jpeg.data(), i420.data(), int(jpeg.size()), WZ_COLOR_I420, 1));
    EXPECT_GE(testsupport::planePsnr(ref.y, i420.data()), kMinInkPsnrDb);
    // U begins right after the luma and V right after U, so swapped chroma planes fail here.
    EXPECT_GE(testsupport::planePsnr(ref.u, i420.data() + ref.y.size()), kMinInkPsnrDb);
    EXPECT_GE(testsupport::planePsnr(ref.v, i420.data() + ref.y.size() + ref.u.size()), kMinInkPsnrDb);
}

INSTANTIATE_TEST_SUITE_P(Pictures, RasterDecodersInkYuv,
                         ::testing::Values(testsupport::InkCoding::Cmyk, testsupport::InkCoding::Ycck),
                         [](const auto& info) {
                             // The parameter is a bare enum value, so the instance name is spelled
                             // out from it.
                             return std::string(info.param == testsupport::InkCoding::Cmyk ? "Cmyk" : "Ycck");
                         });

}  // namespace

}  // namespace raster_decoders_test
