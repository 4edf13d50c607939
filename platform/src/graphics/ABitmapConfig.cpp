// Stands in for the platform's bitmap configuration lookup: the Java stand-in's Bitmap.Config constant of an
// Android bitmap format, read from its static field.
#include <android/graphics/bitmap.h>

extern "C" jobject ABitmapConfig_getConfigFromFormat(JNIEnv* env, AndroidBitmapFormat format) {
    const char* name = nullptr;
    if (format == ANDROID_BITMAP_FORMAT_RGBA_8888) name = "ARGB_8888";
    else if (format == ANDROID_BITMAP_FORMAT_RGB_565) name = "RGB_565";
    if (env == nullptr || name == nullptr) return nullptr;
    jclass configClass = env->FindClass("android/graphics/Bitmap$Config");
    if (configClass == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    jobject config = nullptr;
    jfieldID field = env->GetStaticFieldID(configClass, name, "Landroid/graphics/Bitmap$Config;");
    if (field != nullptr) config = env->GetStaticObjectField(configClass, field);
    else env->ExceptionClear();
    env->DeleteLocalRef(configClass);
    return config;
}
