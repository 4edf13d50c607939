// JPEGs of four ink channels, as print and scan workflows write them, made with libjpeg at test time: CMYK or
// YCCK with an Adobe marker and the Adobe convention of inverted samples (a stored 255 is no ink).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

enum class InkCoding { Cmyk, Ycck };
inline void PrintTo(InkCoding coding, std::ostream* os) { *os << (coding == InkCoding::Cmyk ? "CMYK" : "YCCK"); }

// A smooth RGB picture (3 bytes a pixel) whose colours span the cube, with white, black and grey patches.
std::vector<uint8_t> inkTestPicture(int width, int height);

// The RGB picture as an Adobe-inverted CMYK (K from the darkest channel), coded as CMYK or YCCK; empty on failure.
std::vector<uint8_t> inkJpeg(const std::vector<uint8_t>& rgb, int width, int height, InkCoding coding,
                             int quality = 95);

// Writes the bytes to the path; false on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// ffmpeg's decode of a picture file as width x height RGBA (empty on failure or another size).
std::vector<uint8_t> ffmpegRgba(const std::string& path, int width, int height);

// PSNR in dB of the colour channels of two RGBA pictures of the same size (alpha is not compared); infinity when
// they are equal, 0 when the sizes differ.
double rgbaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// JFIF's full-range YCbCr of an RGBA picture, in exact values, the chroma averaged over 2 x 2 (planes of
// ceil(width / 2) x ceil(height / 2)).
struct YuvReference {
    std::vector<double> y, u, v;
};
YuvReference jfif420(const std::vector<uint8_t>& rgba, int width, int height);

// PSNR in dB of a plane of 8-bit samples against exact values (99 when they match).
double planePsnr(const std::vector<double>& expected, const uint8_t* plane);

}  // namespace testsupport
