// Java bitmaps for the output stage: creation, pixel access, weak and strong global references, rotation, and the bitmap
// of a platform VideoFrame. Every returned bitmap is a JNI local reference of the calling thread, which must be
// attached to the Java VM (on other threads the calls return empty).
#pragma once

#include <jni.h>
#include <media/VideoFrame.h>

#include <cstddef>
#include <cstdint>

namespace android {

class JavaBitmapHelper {
public:
    enum Format {
        FORMAT_RGBA_8888 = 1,
        FORMAT_RGB_565 = 4,
    };

    static jobject createBitmap(int32_t width, int32_t height, Format format);
    static void removeBitmap(jobject bitmap);
    static jobject getWeakGlobalObject(jobject bitmap);
    static void* getBitmapPixel(jobject bitmap);
    // Deletes a weak global reference that will not be delivered (any thread attached to the VM).
    static void deleteWeakGlobalObject(jobject weakBitmap);
    // A global reference that keeps the bitmap alive until its owner deletes it, or null.
    static jobject getGlobalObject(jobject bitmap);
    static void deleteGlobalObject(jobject globalBitmap);
    // A new bitmap holding `src` (height rows of width 32-bit RGBA or 16-bit RGB 565 pixels) turned clockwise by
    // 90, 180 or 270.
    static jobject rotate(const uint32_t* src, int32_t width, int32_t height, int32_t rotation);
    static jobject rotate(const uint16_t* src, int32_t width, int32_t height, int32_t rotation);
    // Writes `src` (height rows of width pixels) turned clockwise into `dst`: 0 copies, 90 and 270 give rows
    // of height pixels, other angles write nothing.
    template <typename T>
    static void rotate(T* dst, const T* src, uint32_t width, uint32_t height, int32_t rotation);
    // The frame's picture turned by its angle, then its display size fitted into dstWidth x dstHeight (when both
    // are at least 1). `data` holds `dataCapacity` bytes; the header's sizes are checked against it.
    static jobject getBitmapFromVideoFrame(const VideoFrame* frame, const uint8_t* data, size_t dataCapacity,
                                           int32_t dstWidth, int32_t dstHeight, int32_t bitmapFormat);
};

}  // namespace android
