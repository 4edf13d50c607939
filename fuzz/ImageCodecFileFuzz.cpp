// The image codecs the engine reaches by file path: the input's first byte picks the EXIF orientation (bits 0-2),
// the sample size of the explicit routes (bits 3-4; they write into a block the caller makes for it) and the raw
// read's offset (bits 5-7); the rest is written to a file that ImageLoader parses and decodes (whole, towards a
// small target, as animated GIF frames, as raw pixels), and that the HEIF, DNG, vendor and BitmapFactory routes
// decode directly (the Java ones through a VM in the process). Pictures too large to decode quickly are only
// parsed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzJavaVm.h"
#include "ZUGraphics/contents/ImageLoader.h"

using ZUGraphics::ImageLoader;

namespace {

constexpr int64_t kMaxDecodePixels = int64_t{1} << 20;
constexpr int64_t kMaxGifCanvasPixels = int64_t{1} << 16;
// EXIF orientations: none, upright, then the flips and turns.
constexpr int kOrientations[8] = {0, 1, 2, 3, 5, 6, 7, 8};
constexpr int kTargetWidth = 64;
constexpr int kTargetHeight = 48;
constexpr int kRawSide = 8;
constexpr int kRawBytesPerPixel = 4;
constexpr size_t kRgbaBytes = 4;

void release(uint8_t*& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || fuzzjava::javaVm() == nullptr) return 0;
    static const std::string path = std::string(P_tmpdir) + "/fuzz-image-" + std::to_string(getpid());
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return 0;
    fwrite(data + 1, 1, size - 1, file);
    fclose(file);
    const int orientation = kOrientations[data[0] & 7];
    const int sampleSize = 1 << ((data[0] >> 3) & 3);
    const long rawOffset = data[0] >> 5;

    int width = 0, height = 0;
    const ZUGraphics::ImageFormat format = ImageLoader::parseImage(path, width, height);
    const int64_t pixels = static_cast<int64_t>(width) * height;
    uint8_t* buffer = nullptr;
    if (format != ZUGraphics::kUnsupported && pixels > 0 && pixels <= kMaxDecodePixels) {
        int w = width, h = height;
        ImageLoader::loadImage(buffer, path, w, h);
        release(buffer);
        int targetWidth = kTargetWidth, targetHeight = kTargetHeight;
        ImageLoader::loadImage(buffer, path, width, height, orientation, targetWidth, targetHeight);
        release(buffer);
        using Route = bool (*)(uint8_t*&, const std::string&, int&, int&, int, int);
        for (Route route : {&ImageLoader::decodeHEIF, &ImageLoader::decodeDNG, &ImageLoader::decodeNuvra,
                            &ImageLoader::decodeBitmapFactory}) {
            // The routes write into a block the caller made for the sampled size.
            w = width;
            h = height;
            const int64_t sampled = static_cast<int64_t>(w / sampleSize) * (h / sampleSize);
            if (sampled < 1) continue;
            buffer = new uint8_t[static_cast<size_t>(sampled) * kRgbaBytes];
            route(buffer, path, w, h, orientation, sampleSize);
            release(buffer);
        }
    }
    if ((format == ZUGraphics::kGIF || format == ZUGraphics::kAnimatedGIF) && pixels > 0 &&
        pixels <= kMaxGifCanvasPixels) {
        std::vector<uint8_t*> frames;
        int w = 0, h = 0, count = 0, delay = 0;
        ImageLoader::loadGIFImage(frames, path, w, h, count, delay);
        for (uint8_t*& frame : frames) release(frame);
    }
    int w = 0, h = 0;
    ImageLoader::readBitmapFactoryHeaderInfo(path, w, h);
    ImageLoader::loadRawImage(buffer, path, kRawSide, kRawSide, kRawBytesPerPixel, rawOffset);
    release(buffer);
    return 0;
}
