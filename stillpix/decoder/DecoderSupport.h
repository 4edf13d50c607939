// Pieces shared by the decoders: the vendor colour code of a preferred format, platform bitmaps and the sample
// size of a bitmap decode.
#pragma once

#include <cstdint>
#include <functional>

#include "TolvaFrame.h"

namespace android {
namespace graphics {
struct Bitmap;
}
namespace decoder {

// The vendor output code of formats 1..4 (2, 7, 18, 19), 0 for any other.
int vendorCodeOf(TolvaColorFormat format);

// A platform bitmap's size and pixels.
struct BitmapView {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t* pixels = nullptr;
};
// False for a missing bitmap or pixels, a zero size, or rows not packed at 4 x width.
bool readBitmap(const graphics::Bitmap* bitmap, BitmapView* view, const char* logTag);

// The sample size of decoding a width x height picture into the bitmap: the width ratio when the caller's size
// disagrees with a ratio; 0 (refused, logged) when the picture at that size would not fit the bitmap.
int bitmapSampleSize(int width, int height, const BitmapView& bitmap, int sampleSize, const char* logTag);

// "l(%d), t(%d), r(%d), b(%d)" with the region clamped to width x height.
void logClampedRegion(const TolvaRegion& region, int width, int height, const char* logTag);

// Fills `frame` (allocated in its format) from a region decoder that writes RGBA: straight into an RGBA frame,
// else through an RGBA frame and the colour converter.
bool decodeRgbaIntoFrame(const sp<TolvaFrame>& frame, const std::function<bool(uint8_t* rgba)>& decode,
                         const char* logTag);

// Reading a whole file: the step that failed (with errno, or 0 for a short read, in `error`) or kOk.
enum class FileStep { kOk, kOpen, kSeek, kSize, kAllocate, kRead };
struct WholeFile {
    uint8_t* data = nullptr;  // malloc'd, the caller's
    int32_t size = 0;
    int64_t fileSize = 0;
    int error = 0;
};
// Files of 1 to INT_MAX bytes; the descriptor is closed on every path.
FileStep readWholeFile(const char* path, WholeFile* file);

}  // namespace decoder
}  // namespace android
