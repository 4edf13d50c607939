// The platform's native bitmap handle: a Java bitmap's pixels and description reached from native code,
// and the Java configuration object of a bitmap format.
#pragma once

#include <android/bitmap.h>
#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ABitmap ABitmap;

// A handle (one reference) on the Java bitmap's pixels; null when the object is no bitmap or has no pixels.
ABitmap* ABitmap_acquireBitmapFromJava(JNIEnv* env, jobject bitmapObj);
void ABitmap_acquireRef(ABitmap* bitmap);
// Drops one reference; the last one lets the Java object (and its pixels) go.
void ABitmap_releaseRef(ABitmap* bitmap);
AndroidBitmapInfo ABitmap_getInfo(ABitmap* bitmap);
// The first row's address; valid while the handle is held.
void* ABitmap_getPixels(ABitmap* bitmap);

// A local reference to the Java Bitmap.Config of the format (ARGB_8888 for RGBA_8888, RGB_565), or null.
jobject ABitmapConfig_getConfigFromFormat(JNIEnv* env, AndroidBitmapFormat format);

#ifdef __cplusplus
}
#endif
