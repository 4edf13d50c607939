// Stands in, for the converter tests only, for the chipset vendor's HDR-to-SDR converter library. For real: init
// keeps the frame size, convert turns the top 8 bits of a 16-bit 4:2:0 frame (BT.2020, limited range) into RGBA
// with the plain matrix, no tone mapping; the metadata of the last call is kept for the tests to read; deinit frees
// the handle.
#include <hdr/ImageFormatConverter.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Converter {
    int width;
    int height;
};

constexpr int kInputFormat = 1;
constexpr int kOutputFormat = 3;
constexpr int kTopBitsShift = 8;
HDR10PLUS_DYNAMIC_INFO gLastMetadata;

uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool CL_HDR2SDRQCOM_init(int width, int height, int, int, void** handle) {
    if (width <= 0 || height <= 0 || handle == nullptr) return false;
    *handle = new Converter{width, height};
    return true;
}

__attribute__((visibility("default"))) void CL_HDR2SDRQCOM_deinit(void* handle) { delete static_cast<Converter*>(handle); }

// The metadata the last convert call received.
__attribute__((visibility("default"))) void cutline_test_hdr_last_metadata(HDR10PLUS_DYNAMIC_INFO* out) {
    memcpy(out, &gLastMetadata, sizeof gLastMetadata);
}

__attribute__((visibility("default"))) bool CL_HDR2SDRQCOM_convert(const HdrConverterBuffer* input,
                                                                   const HdrConverterBuffer* output,
                                                                   const HDR10PLUS_DYNAMIC_INFO* metadata, int,
                                                                   void* handle) {
    if (metadata != nullptr) memcpy(&gLastMetadata, metadata, sizeof gLastMetadata);
    const auto* c = static_cast<const Converter*>(handle);
    if (c == nullptr || input == nullptr || output == nullptr || input->ptr == nullptr || output->ptr == nullptr ||
        input->format != kInputFormat || output->format != kOutputFormat) {
        return false;
    }
    const auto* luma = static_cast<const uint16_t*>(input->ptr);
    const uint16_t* chroma = luma + static_cast<size_t>(c->width) * c->height;
    auto* rgba = static_cast<uint8_t*>(output->ptr);
    for (int y = 0; y < c->height; ++y) {
        for (int x = 0; x < c->width; ++x) {
            const size_t chromaAt = (static_cast<size_t>(y / 2) * (c->width / 2) + x / 2) * 2;
            const float yv = (static_cast<float>(luma[static_cast<size_t>(y) * c->width + x] >> kTopBitsShift) - 16.0f) *
                             (255.0f / 219.0f);
            const float cb = (static_cast<float>(chroma[chromaAt] >> kTopBitsShift) - 128.0f) * (255.0f / 224.0f);
            const float cr = (static_cast<float>(chroma[chromaAt + 1] >> kTopBitsShift) - 128.0f) * (255.0f / 224.0f);
            uint8_t* px = rgba + (static_cast<size_t>(y) * c->width + x) * 4;
            px[0] = toByte(yv + 1.4746f * cr);
            px[1] = toByte(yv - 0.16455f * cb - 0.57135f * cr);
            px[2] = toByte(yv + 1.8814f * cb);
            px[3] = 255;
        }
    }
    return true;
}

}
