// Stands in for the platform's native bitmap handle. For real it reads the Java stand-in
// android.graphics.Bitmap through the bitmap access functions (size, row bytes, format, the direct buffer's
// address) and keeps the Java object alive with a global reference while the handle lives.
#include <android/graphics/bitmap.h>

#include <atomic>

struct ABitmap {
    std::atomic<int32_t> refs{1};
    JavaVM* vm = nullptr;
    jobject bitmap = nullptr;  // global reference
    AndroidBitmapInfo info{};
    void* pixels = nullptr;
};

namespace {

// The calling thread's environment, attaching it for the call when it has none.
class ScopedEnv {
public:
    explicit ScopedEnv(JavaVM* vm) : mVm(vm) {
        if (vm->GetEnv(reinterpret_cast<void**>(&mEnv), JNI_VERSION_1_4) == JNI_OK) return;
        mEnv = nullptr;
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&mEnv), nullptr) == JNI_OK) mAttached = true;
        else mEnv = nullptr;
    }
    ~ScopedEnv() {
        if (mAttached) mVm->DetachCurrentThread();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    JNIEnv* get() const { return mEnv; }

private:
    JavaVM* mVm;
    JNIEnv* mEnv = nullptr;
    bool mAttached = false;
};

}  // namespace

extern "C" ABitmap* ABitmap_acquireBitmapFromJava(JNIEnv* env, jobject bitmapObj) {
    if (env == nullptr || bitmapObj == nullptr) return nullptr;
    AndroidBitmapInfo info{};
    if (AndroidBitmap_getInfo(env, bitmapObj, &info) != ANDROID_BITMAP_RESULT_SUCCESS) return nullptr;
    // A lock hands out the direct buffer's address, which stays put for the buffer's life.
    void* pixels = nullptr;
    if (AndroidBitmap_lockPixels(env, bitmapObj, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS) return nullptr;
    AndroidBitmap_unlockPixels(env, bitmapObj);
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK) return nullptr;
    jobject global = env->NewGlobalRef(bitmapObj);
    if (global == nullptr) return nullptr;
    auto* bitmap = new ABitmap;
    bitmap->vm = vm;
    bitmap->bitmap = global;
    bitmap->info = info;
    bitmap->pixels = pixels;
    return bitmap;
}

extern "C" void ABitmap_acquireRef(ABitmap* bitmap) {
    if (bitmap != nullptr) bitmap->refs.fetch_add(1, std::memory_order_relaxed);
}

extern "C" void ABitmap_releaseRef(ABitmap* bitmap) {
    if (bitmap == nullptr || bitmap->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ScopedEnv env(bitmap->vm);
    if (env.get() != nullptr) env.get()->DeleteGlobalRef(bitmap->bitmap);
    delete bitmap;
}

extern "C" AndroidBitmapInfo ABitmap_getInfo(ABitmap* bitmap) {
    return bitmap != nullptr ? bitmap->info : AndroidBitmapInfo{};
}

extern "C" void* ABitmap_getPixels(ABitmap* bitmap) { return bitmap != nullptr ? bitmap->pixels : nullptr; }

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
