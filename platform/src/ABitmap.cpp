// Stands in for the platform's native bitmap handles. For real it keeps a global reference on the Java stand-in
// Bitmap with its pixels locked through the bitmap access functions, until the handle is released; a handle can
// also wrap native pixels.
#include <android/graphics/bitmap.h>

#include <new>

struct ABitmap {
    JavaVM* vm;
    jobject bitmap;  // global reference
    AndroidBitmapInfo info;
    void* pixels;
};

extern "C" ABitmap* ABitmap_acquireBitmapFromJava(JNIEnv* env, jobject bitmap) {
    if (env == nullptr || bitmap == nullptr) return nullptr;
    AndroidBitmapInfo info{};
    void* pixels = nullptr;
    if (AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS) return nullptr;
    if (AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS) return nullptr;
    JavaVM* vm = nullptr;
    jobject global = env->NewGlobalRef(bitmap);
    ABitmap* handle = nullptr;
    if (global != nullptr && env->GetJavaVM(&vm) == JNI_OK) handle = new (std::nothrow) ABitmap{vm, global, info, pixels};
    if (handle == nullptr) {
        AndroidBitmap_unlockPixels(env, bitmap);
        if (global != nullptr) env->DeleteGlobalRef(global);
        if (env->ExceptionCheck()) env->ExceptionClear();
    }
    return handle;
}

extern "C" AndroidBitmapInfo ABitmap_getInfo(ABitmap* bitmap) {
    return bitmap != nullptr ? bitmap->info : AndroidBitmapInfo{};
}

extern "C" void* ABitmap_getPixels(ABitmap* bitmap) { return bitmap != nullptr ? bitmap->pixels : nullptr; }

extern "C" ABitmap* ABitmap_wrapNativePixels(uint32_t width, uint32_t height, uint32_t stride, void* pixels) {
    constexpr uint32_t kRgbaBytes = 4;
    if (pixels == nullptr || uint64_t(stride) < uint64_t(width) * kRgbaBytes) return nullptr;
    AndroidBitmapInfo info{width, height, stride, ANDROID_BITMAP_FORMAT_RGBA_8888, 0};
    return new (std::nothrow) ABitmap{nullptr, nullptr, info, pixels};
}

extern "C" void ABitmap_releaseRef(ABitmap* bitmap) {
    if (bitmap == nullptr) return;
    if (bitmap->vm == nullptr) {  // native pixels: nothing to unlock
        delete bitmap;
        return;
    }
    JNIEnv* env = nullptr;
    if (bitmap->vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK && env != nullptr) {
        AndroidBitmap_unlockPixels(env, bitmap->bitmap);
        env->DeleteGlobalRef(bitmap->bitmap);
    }
    delete bitmap;
}
