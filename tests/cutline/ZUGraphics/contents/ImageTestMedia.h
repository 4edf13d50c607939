// Pictures made at test time for the image loader: a picture with coloured corner markers written as JPEG (with an
// EXIF orientation), PNG, BMP, WBMP, WEBP, GIF, HEIF, AVIF and DNG, reference decodes, and the test's Java VM.
#pragma once

#include <jni.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* pixel(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// A smooth gradient with red, green, blue and white blocks in the four corners (top-left first, clockwise).
Image markerPicture(int width, int height);
// Vertical stripes of straight-alpha RGBA colours, left to right, stripeWidth pixels each.
using Rgba8 = std::array<uint8_t, 4>;
Image stripePicture(const std::vector<Rgba8>& colours, int stripeWidth, int height);
// White at half alpha, red behind zero alpha, opaque blue, and a colour at quarter alpha.
extern const std::vector<Rgba8> kAlphaStripes;
// The picture with its colour multiplied by its alpha, rounded to nearest.
Image premultipliedReference(const Image& straight);
// The picture as EXIF orientation `orientation` displays it.
Image orientReference(const Image& stored, int orientation);

std::string tempPath(const std::string& name);
bool writeJpeg(const std::string& path, const Image& image, int quality, int exifOrientation = 0);
std::vector<uint8_t> encodeJpeg(const Image& image, int quality);
bool writePng(const std::string& path, const Image& image);
bool writeWbmp(const std::string& path, const Image& image);
// Converts a PNG to another format with the ffmpeg tool (extra arguments before the output).
bool ffmpegConvert(const std::string& png, const std::string& out, const std::string& arguments = "");
bool writeHeif(const std::string& path, const Image& image, bool avif);

struct GifFrame {
    int left, top, width, height;
    int disposal;
    int transparentIndex;  // -1 for none
    int delayCs;
    std::vector<uint8_t> indices;
};
// A GIF with a 4-colour global map: 0 red, 1 green, 2 blue, 3 white.
bool writeGif(const std::string& path, int width, int height, const std::vector<GifFrame>& frames);
extern const uint8_t kGifPalette[4][3];

// A DNG: a small linear raw main image in the first IFD with the make and private data, and (when `preview` has
// pixels) a JPEG preview in a sub-IFD. previewOffsetShift moves the preview's offset to break the file.
bool writeDng(const std::string& path, const char* make, const char* privateData, const std::vector<uint8_t>* previewJpeg,
              int previewWidth, int previewHeight, int rawWidth, int rawHeight, uint64_t previewOffsetShift = 0);

// Reference decodes.
Image decodeJpegReference(const std::string& path, int scaleDenom);
Image decodeJpegReference(const std::vector<uint8_t>& jpeg, int scaleDenom);
Image decodePngReference(const std::string& path);
Image decodeHeifReference(const std::string& path);

// Largest difference of any channel; -1 when the sizes differ.
int maxDifference(const Image& a, const Image& b);
Image fromBlock(const uint8_t* block, int width, int height);

// The process's Java VM with the kit's jar (and, once asked for, the HEIF codec jar) on the class path and
// -Xcheck:jni; null when this process cannot have one (an earlier test shut its VM down).
JavaVM* javaVm();
bool addHeifCodecJar();
bool heifCodecJarAdded();
// Text the VM printed (JNI check warnings) since the last call.
std::string takeVmOutput();

}  // namespace imagetest
