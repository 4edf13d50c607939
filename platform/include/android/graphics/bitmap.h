// Native handles on Java bitmaps: acquire one from a Java Bitmap, read its info and pixels, release it; and the
// Java configuration object of a bitmap format.
#pragma once

#include <android/bitmap.h>
#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ABitmap ABitmap;

// A handle holding the bitmap and its locked pixels; null for null, a recycled or a non-bitmap object.
ABitmap* ABitmap_acquireBitmapFromJava(JNIEnv* env, jobject bitmap);
// Width, height, stride (bytes a row) and format; all zero for a null handle.
AndroidBitmapInfo ABitmap_getInfo(ABitmap* bitmap);
// The first row; valid until the handle is released.
void* ABitmap_getPixels(ABitmap* bitmap);
void ABitmap_releaseRef(ABitmap* bitmap);
// A handle over native RGBA_8888 pixels (no Java object): for native callers and tests. Null for a null address or
// a stride below 4 x width.
ABitmap* ABitmap_wrapNativePixels(uint32_t width, uint32_t height, uint32_t stride, void* pixels);

// A local reference to the Java Bitmap.Config of the format (ARGB_8888 for RGBA_8888, RGB_565), or null.
jobject ABitmapConfig_getConfigFromFormat(JNIEnv* env, AndroidBitmapFormat format);

#ifdef __cplusplus
}

namespace android {
namespace graphics {
// The platform's native bitmap wrapper: its first member is the ABitmap handle.
struct Bitmap {
    ABitmap* handle;
};
}  // namespace graphics
}  // namespace android
#endif
