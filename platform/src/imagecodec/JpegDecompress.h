// libjpeg error handling shared by the JPEG readers: errors jump back to the caller's setjmp, warnings (corrupt or
// truncated data) are counted so that the caller fails the decode, trace messages are dropped. Also the readers'
// conversion of CMYK and YCCK pictures to RGBA and YUV.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace imagecodec {

constexpr int kMaxJpegDctScale = 8;

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    int warnings = 0;
};

inline void jpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

inline void jpegMessage(j_common_ptr info, int level) {
    if (level < 0) reinterpret_cast<JpegError*>(info->err)->warnings++;
}

// Points `info` at `error` with the handlers above.
inline void attachJpegError(jpeg_decompress_struct& info, JpegError& error) {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegMessage;
}

// Pictures of ink channels (CMYK, or YCCK, which libjpeg turns back into CMYK): libjpeg makes no RGB from them, so
// they are decoded as CMYK and converted here. Adobe's writers (their marker present) store the samples inverted,
// 255 for no ink; other writers store the ink itself.
inline bool isInkJpeg(const jpeg_decompress_struct& info) {
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

inline bool inkIsInverted(const jpeg_decompress_struct& info) { return info.saw_Adobe_marker != 0; }

constexpr int kInkMaxLevel = 255;
constexpr int kInkChannels = 4;

// CMYK pixels (4 bytes each) to opaque RGBA: each colour is its ink's paper left times the black's. `out` may be
// `cmyk` itself.
inline void inkToRgba(const uint8_t* cmyk, uint8_t* out, size_t pixels, bool inverted) {
    for (size_t i = 0; i < pixels; ++i, cmyk += kInkChannels, out += kInkChannels) {
        const int flip = inverted ? 0 : kInkMaxLevel;
        const int k = flip ^ cmyk[3];
        const int c = flip ^ cmyk[0], m = flip ^ cmyk[1], y = flip ^ cmyk[2];
        out[0] = uint8_t((c * k + kInkMaxLevel / 2) / kInkMaxLevel);
        out[1] = uint8_t((m * k + kInkMaxLevel / 2) / kInkMaxLevel);
        out[2] = uint8_t((y * k + kInkMaxLevel / 2) / kInkMaxLevel);
        out[3] = uint8_t(kInkMaxLevel);
    }
}

// Opaque RGBA pixels to full-range YCbCr planes with JFIF's coefficients, in 16-bit fixed point as libjpeg has them.
inline void rgbaToJfifPlanes(const uint8_t* rgba, uint8_t* y, uint8_t* cb, uint8_t* cr, size_t pixels) {
    constexpr int kShift = 16;
    constexpr int kHalf = 1 << (kShift - 1);
    constexpr int kChromaOffset = 128 << kShift;
    constexpr int kYr = 19595, kYg = 38470, kYb = 7471;      // 0.299, 0.587, 0.114
    constexpr int kCbR = 11059, kCbG = 21709, kCbB = 32768;  // 0.16874, 0.33126, 0.5
    constexpr int kCrR = 32768, kCrG = 27439, kCrB = 5329;   // 0.5, 0.41869, 0.08131
    for (size_t i = 0; i < pixels; ++i, rgba += kInkChannels) {
        const int r = rgba[0], g = rgba[1], b = rgba[2];
        y[i] = uint8_t((kYr * r + kYg * g + kYb * b + kHalf) >> kShift);
        cb[i] = uint8_t((-kCbR * r - kCbG * g + kCbB * b + kChromaOffset + kHalf - 1) >> kShift);
        cr[i] = uint8_t((kCrR * r - kCrG * g - kCrB * b + kChromaOffset + kHalf - 1) >> kShift);
    }
}

// The largest of 1, 2, 4 and 8 not above the sample size.
inline int dctScaleFor(int sampleSize) {
    int scale = 1;
    while (scale * 2 <= sampleSize && scale * 2 <= kMaxJpegDctScale) scale *= 2;
    return scale;
}

}  // namespace imagecodec
