/*
 * Makes four-channel JPEGs from a generated RGB picture and measures how close a decoded picture
 * is to a reference. inkJpeg converts and compresses what inkTestPicture draws, and writeFile
 * stores bytes under a path that ffmpegRgba can give to ffmpeg to decode. rgbaPsnr compares two
 * RGBA pictures; jfif420 and planePsnr do the same for YUV planes, against values that were never
 * rounded. Sizes are checked in the functions that return empty or 0 on a mismatch, while jfif420
 * and planePsnr rely on the caller.
 */
#include "support/InkJpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
// jpeglib needs FILE and size_t declared first.
#include <jpeglib.h>

namespace testsupport {

namespace {

constexpr int kMaxLevel = 255;
constexpr int kRgbBytes = 3;
constexpr int kInkChannels = 4;
constexpr int kRgbaBytes = 4;
constexpr int kPatchPixels = 8;  // side of the white, black and grey squares in the top left corner
constexpr uint8_t kGrey = 128;
constexpr double kChromaOffset = 128.0;

struct PipeCloser {
    // A stream from popen needs pclose, which also waits for the command to end.
    void operator()(FILE* pipe) const { pclose(pipe); }
};

}  // namespace

std::vector<uint8_t> inkTestPicture(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * kRgbBytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * kRgbBytes];
            // The last column reaches 255, and max keeps a picture one pixel wide from dividing by
            // zero. At width 101, column 50 gives 50 * 255 / 100 = 127.
            p[0] = uint8_t(x * kMaxLevel / std::max(1, width - 1));
            p[1] = uint8_t(y * kMaxLevel / std::max(1, height - 1));
            p[2] = uint8_t((x + y) * kMaxLevel / std::max(1, width + height - 2));
            // The patches replace the ramps in the first eight rows: columns 0 to 7 white, 8 to 15
            // black, 16 to 23 grey.
            if (y < kPatchPixels && x < 3 * kPatchPixels) {
                const uint8_t level = x < kPatchPixels ? kMaxLevel : x < 2 * kPatchPixels ? 0 : kGrey;
                p[0] = p[1] = p[2] = level;
            }
        }
    }
    return rgb;
}

std::vector<uint8_t> inkJpeg(const std::vector<uint8_t>& rgb, int width, int height, InkCoding coding,
                             int quality) {
    if (rgb.size() != size_t(width) * height * kRgbBytes) return {};
    // Ink amounts with grey component replacement, stored inverted as Adobe's writers do.
    std::vector<uint8_t> cmyk(size_t(width) * height * kInkChannels);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const int c = kMaxLevel - rgb[i * kRgbBytes], m = kMaxLevel - rgb[i * kRgbBytes + 1],
                  ye = kMaxLevel - rgb[i * kRgbBytes + 2];
        // Black takes the ink common to all three, and the rest is scaled up to the range that
        // remains. RGB 200, 100, 50 gives inks 55, 155, 205, so k is 55, left is 200 and the
        // scaled inks are 0, 127, 191; stored inverted they are 255, 128, 64 and 200 for black.
        const int k = std::min({c, m, ye});
        const int left = kMaxLevel - k;
        // Pure black has k = 255 and left = 0, so the test avoids a division by zero and leaves
        // the other inks at none.
        auto ink = [&](int v) { return left == 0 ? 0 : (v - k) * kMaxLevel / left; };
        uint8_t* out = &cmyk[i * kInkChannels];
        out[0] = uint8_t(kMaxLevel - ink(c));
        out[1] = uint8_t(kMaxLevel - ink(m));
        out[2] = uint8_t(kMaxLevel - ink(ye));
        out[3] = uint8_t(kMaxLevel - k);
    }
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = kInkChannels;
    // Must be set before jpeg_set_defaults, which reads it.
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    // Both codings carry the Adobe marker (its transform 0 for CMYK, 2 for YCCK).
    jpeg_set_colorspace(&info, coding == InkCoding::Cmyk ? JCS_CMYK : JCS_YCCK);
    info.write_Adobe_marker = TRUE;
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &cmyk[size_t(info.next_scanline) * width * kInkChannels];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> jpeg(out, out + outSize);
    // jpeg_mem_dest allocated this buffer, as out was null at the start, and leaves it to the
    // caller to free.
    free(out);
    return jpeg;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and the result of closing counts because
    // buffered bytes may fail only then.
    return fclose(file) == 0 && written;
}

std::vector<uint8_t> ffmpegRgba(const std::string& path, int width, int height) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgba -";
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) return {};
    std::vector<uint8_t> rgba;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe.get())) > 0) rgba.insert(rgba.end(), chunk, chunk + n);
    // A decode that fails or stops early is noticed here, by having too few bytes.
    if (rgba.size() != size_t(width) * height * kRgbaBytes) return {};
    return rgba;
}

double rgbaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty() || a.size() % kRgbaBytes != 0) return 0.0;
    double squares = 0;
    size_t samples = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % kRgbaBytes == kRgbaBytes - 1) continue;
        const double d = double(a[i]) - double(b[i]);
        squares += d * d;
        ++samples;
    }
    if (squares == 0) return std::numeric_limits<double>::infinity();
    // A mean squared error of 1 gives about 48.13 dB.
    return 10.0 * std::log10(double(kMaxLevel) * kMaxLevel / (squares / double(samples)));
}

YuvReference jfif420(const std::vector<uint8_t>& rgba, int width, int height) {
    // Rounded up, so an odd last column or row has chroma samples of its own: width 5 gives 3, the
    // third made from column 4 alone.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    YuvReference ref;
    ref.y.resize(size_t(width) * height);
    ref.u.assign(size_t(cw) * ch, 0.0);
    ref.v.assign(ref.u.size(), 0.0);
    std::vector<int> counts(ref.u.size());
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(row) * width + x) * kRgbaBytes];
            const double r = p[0], g = p[1], b = p[2];
            ref.y[size_t(row) * width + x] = 0.299 * r + 0.587 * g + 0.114 * b;
            const size_t at = size_t(row / 2) * cw + x / 2;
            // The offset is added for each pixel, and the division by the count below brings it
            // back to a single 128.
            ref.u[at] += -0.168736 * r - 0.331264 * g + 0.5 * b + kChromaOffset;
            ref.v[at] += 0.5 * r - 0.418688 * g - 0.081312 * b + kChromaOffset;
            ++counts[at];
        }
    }
    for (size_t i = 0; i < ref.u.size(); ++i) {
        // The count is 4 inside the picture but 2 or 1 at an odd edge, so a fixed divisor would
        // darken the chroma there.
        ref.u[i] /= counts[i];
        ref.v[i] /= counts[i];
    }
    return ref;
}

// The plane must hold expected.size() samples with no padding between rows.
double planePsnr(const std::vector<double>& expected, const uint8_t* plane) {
    constexpr double kMatchDb = 99.0;
    double squares = 0;
    for (size_t i = 0; i < expected.size(); ++i) squares += (plane[i] - expected[i]) * (plane[i] - expected[i]);
    if (squares == 0) return kMatchDb;
    return 10.0 * std::log10(double(kMaxLevel) * kMaxLevel * double(expected.size()) / squares);
}

}  // namespace testsupport
