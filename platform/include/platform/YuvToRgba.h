// YUV 4:2:0 pictures (8-bit, or 10-bit in 16-bit words) into 8-bit RGBA for the maker's frame converters: the
// matrix and range their colour description names, HLG and PQ tone-mapped to SDR BT.709 as the engine's
// colour conversion does it.
#pragma once

#include <media/stagefright/foundation/AMessage.h>
#include <utils/StrongPointer.h>

#include <cstdint>

namespace platform::media {

// Platform colour codes (COLOR_STANDARD_*, COLOR_RANGE_*, COLOR_TRANSFER_*); 0 is unspecified. The peak is the
// content light level of a PQ stream in cd/m², 0 when unknown.
struct ColorDescription {
    int32_t standard = 0;
    int32_t range = 0;
    int32_t transfer = 0;
    float peakNits = 0.0f;
};

// The description a picture is shown with: an unspecified matrix is BT.601 for standard-definition sizes (within
// 720 x 576, either way round) and BT.709 above; an unspecified range is limited, an unspecified transfer SDR.
ColorDescription resolveColors(const ColorDescription& tagged, int32_t width, int32_t height);

// The tagged description of a format ("color-standard", "color-range", "color-transfer", "hdr-static-info").
ColorDescription colorsOfFormat(const android::sp<android::AMessage>& format);

// A buffer dataspace of the description (its fields are the colour codes of the same names), and back: false
// when the dataspace names none of the BT.601, BT.709 and BT.2020 matrices; an unnamed range is limited.
int32_t dataSpaceOf(const ColorDescription& colors);
bool colorsOfDataSpace(int32_t dataSpace, ColorDescription* colors);

enum class SampleLayout {
    k8Bit,        // one byte a sample
    k10BitLow,    // 16-bit little-endian words, the 10 bits at the bottom (planar 10-bit 4:2:0)
    k10BitHigh,   // 16-bit little-endian words, the 10 bits at the top (P010)
};

// A 4:2:0 picture: chroma planes of half the size rounded up, `chromaStep` bytes between two samples of one
// chroma plane (1 or 2 for 8-bit planar or interleaved, 2 or 4 for 16-bit).
struct YuvPlanes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int32_t yStride = 0;
    int32_t chromaStride = 0;
    int32_t chromaStep = 1;
    SampleLayout layout = SampleLayout::k8Bit;
};

// width x height pixels as bytes R, G, B, A (libyuv's ABGR) with the resolved description; false when the
// layout and steps do not fit together.
bool yuvToRgba(const YuvPlanes& src, int32_t width, int32_t height, const ColorDescription& colors, uint8_t* rgba,
               int32_t rgbaStride);

// The same for an 8-bit SDR picture straight into RGB 565 words (red in the top bits).
bool yuvToRgb565(const YuvPlanes& src, int32_t width, int32_t height, const ColorDescription& colors, uint8_t* rgb565,
                 int32_t rgb565Stride);

// Whether yuvToRgb565 takes the picture (8-bit samples with an SDR transfer).
bool isPlainSdr8(const YuvPlanes& src, const ColorDescription& colors);

// An 8-bit SDR picture as bytes R, G, B, A in the exact conversion of its matrix and range (each channel rounded
// once, as a floating-point conversion written to an 8-bit target gives it), the last row first when
// `bottomUp` (GL's order of texture rows); false when the picture is not 8-bit SDR or the steps do not fit.
bool yuvToRgbaExact(const YuvPlanes& src, int32_t width, int32_t height, const ColorDescription& colors,
                    uint8_t* rgba, int32_t rgbaStride, bool bottomUp);

}  // namespace platform::media
