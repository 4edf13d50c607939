// Export to the platform's video-frame record: header words, packed RGBA rows, conversion of YUV sources.
#include <gtest/gtest.h>

#include <media/VideoFrame.h>

#include <cstring>

#include "TolvaUtils.h"

namespace tolva_utils_test {

namespace {

using namespace android;

TEST(TolvaUtils, RgbaFramesAreCopiedBehindTheHeader) {
    sp<TolvaFrame> frame = new TolvaFrame();
    // Five pixels take 20 bytes, so each source row ends in 12 bytes of padding that the export
    // must drop.
    ASSERT_TRUE(frame->allocate(TOLVA_COLOR_FORMAT_RGBA8888, 5, 3, 32, 3));  // rows padded to 32 bytes
    auto* p = static_cast<uint8_t*>(frame->getPixels());
    // Byte i holds i, so row 1 starts with 32 in the source and must turn up at offset 20 of the
    // packed copy. Copying the padding along would put 20 there.
    for (int i = 0; i < frame->getPixelsSize(); ++i) p[i] = uint8_t(i);
    sp<IMemory> memory = saveToVideoframe(frame);
    ASSERT_NE(memory, nullptr);
    const auto* record = static_cast<const VideoFrame*>(memory->unsecurePointer());
    EXPECT_EQ(record->mWidth, 5u);
    EXPECT_EQ(record->mHeight, 3u);
    EXPECT_EQ(record->mDisplayWidth, 5u);
    EXPECT_EQ(record->mBytesPerPixel, 4u);
    EXPECT_EQ(record->mRowBytes, 20u);
    EXPECT_EQ(record->mSize, 60u);
    EXPECT_EQ(record->mRotationAngle, 0);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(memcmp(record->getFlattenedData() + row * 20, p + row * 32, 20), 0) << row;
}

TEST(TolvaUtils, YuvFramesAreConvertedAndEmptyOnesRefused) {
    sp<TolvaFrame> yuv = new TolvaFrame();
    ASSERT_TRUE(yuv->allocate(TOLVA_COLOR_FORMAT_YUV420, 16, 8));
    // With luma and chroma all at 128 the colour is neutral. Grey comes out as 128 in full range
    // and about 130 in limited range, and the tolerance below admits both.
    memset(yuv->getPixels(), 128, size_t(yuv->getPixelsSize()));
    sp<IMemory> memory = saveToVideoframe(yuv);
    ASSERT_NE(memory, nullptr);
    const auto* record = static_cast<const VideoFrame*>(memory->unsecurePointer());
    EXPECT_EQ(record->mSize, 16u * 8u * 4u);
    const uint8_t* px = record->getFlattenedData();
    EXPECT_NEAR(px[0], 130, 4);  // mid grey
    EXPECT_EQ(px[3], 255);
    // This frame was never allocated, so there are no pixels to export and the result is null.
    sp<TolvaFrame> empty = new TolvaFrame();
    EXPECT_EQ(saveToVideoframe(empty), nullptr);
}

}  // namespace

}  // namespace tolva_utils_test
