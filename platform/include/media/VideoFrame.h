// The platform's decoded-frame record as it lies in shared memory: a 64-byte header, then the pixel data (rows
// of mWidth pixels without padding), then the ICC profile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace android {

struct VideoFrame {
    static constexpr size_t kHeaderBytes = 64;

    uint32_t mWidth;          // decoded width before rotation: pixels per row of the data
    uint32_t mHeight;         // decoded height before rotation
    uint32_t mDisplayWidth;   // display width before rotation
    uint32_t mDisplayHeight;  // display height before rotation
    uint32_t mTileWidth;
    uint32_t mTileHeight;
    int64_t mDurationUs;
    int32_t mDisplayLeft;
    int32_t mDisplayTop;
    int32_t mRotationAngle;   // clockwise degrees: 0, 90, 180 or 270
    uint32_t mBytesPerPixel;
    uint32_t mRowBytes;
    uint32_t mSize;           // bytes of pixel data
    uint32_t mIccSize;        // bytes of ICC data after the pixels
    uint32_t mBitDepth;

    // The pixel data right after the header.
    uint8_t* getFlattenedData() { return reinterpret_cast<uint8_t*>(this) + kHeaderBytes; }
    const uint8_t* getFlattenedData() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderBytes; }
};

static_assert(sizeof(VideoFrame) == VideoFrame::kHeaderBytes, "the header is 64 bytes");
static_assert(offsetof(VideoFrame, mDisplayWidth) == 8 && offsetof(VideoFrame, mRotationAngle) == 40 &&
                      offsetof(VideoFrame, mSize) == 52 && offsetof(VideoFrame, mIccSize) == 56,
              "header offsets");

}  // namespace android
