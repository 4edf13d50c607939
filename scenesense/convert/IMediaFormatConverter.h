// The interface of the frame format converters of the video analysis. Used from the thread that analyses.
#pragma once

#include <cstdint>

namespace MediaContextAnalyzer {

// One image as the converters describe it.
struct ImageFormat {
    int32_t stride;    // not read by the converter
    int32_t width;     // pixels
    int32_t height;    // pixels
    int32_t format;    // kImageFormatNV12 or kImageFormatRGB888
    int32_t reserved;  // 0
    int32_t rotation;  // degrees; read from the source format only
};

// Colour format codes of the image processing library.
constexpr int32_t kImageFormatNV12 = 6;
constexpr int32_t kImageFormatRGB888 = 400;

class IMediaFormatConverter {
public:
    virtual ~IMediaFormatConverter() = default;
    virtual int32_t init(int32_t width, int32_t height) = 0;
    virtual int32_t init(ImageFormat* source, ImageFormat* destination) = 0;
    virtual int32_t process(uint8_t* input, int32_t size, uint8_t* output) = 0;
    virtual int32_t process(uint8_t* input, int32_t size, int64_t timeUs) = 0;
};

}  // namespace MediaContextAnalyzer
