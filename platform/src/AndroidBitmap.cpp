// Stands in for the platform's native bitmap access. For real it reaches the pixel memory of a platform bitmap;
// here it reads the Java stand-in android.graphics.Bitmap: its size, row bytes and configuration fields, and the
// direct buffer that holds its rows, whose address a lock hands out. The stand-in counts open locks.
#include <android/bitmap.h>

namespace {

constexpr const char* kBitmapClass = "android/graphics/Bitmap";

// The Java Config codes of the stand-in and the bitmap formats they give.
struct ConfigFormat {
    jint nativeInt;
    int32_t format;
};
constexpr ConfigFormat kConfigFormats[] = {
        {1, ANDROID_BITMAP_FORMAT_A_8},       {3, ANDROID_BITMAP_FORMAT_RGB_565},
        {4, ANDROID_BITMAP_FORMAT_RGBA_4444}, {5, ANDROID_BITMAP_FORMAT_RGBA_8888},
        {6, ANDROID_BITMAP_FORMAT_RGBA_F16},  {8, ANDROID_BITMAP_FORMAT_RGBA_1010102},
};

class LocalRef {
public:
    LocalRef(JNIEnv* env, jobject ref) : mEnv(env), mRef(ref) {}
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    ~LocalRef() {
        if (mRef != nullptr) mEnv->DeleteLocalRef(mRef);
    }
    jobject get() const { return mRef; }

private:
    JNIEnv* mEnv;
    jobject mRef;
};

bool clearedException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// The bitmap's field of that name; null (exception cleared) when there is none.
jfieldID bitmapField(JNIEnv* env, jobject bitmap, const char* name, const char* signature) {
    LocalRef cls(env, env->FindClass(kBitmapClass));
    if (cls.get() == nullptr || !env->IsInstanceOf(bitmap, static_cast<jclass>(cls.get()))) {
        clearedException(env);
        return nullptr;
    }
    jfieldID field = env->GetFieldID(static_cast<jclass>(cls.get()), name, signature);
    if (field == nullptr) clearedException(env);
    return field;
}

int32_t formatOf(JNIEnv* env, jobject config) {
    if (config == nullptr) return ANDROID_BITMAP_FORMAT_NONE;
    LocalRef cls(env, env->GetObjectClass(config));
    jfieldID field = env->GetFieldID(static_cast<jclass>(cls.get()), "nativeInt", "I");
    if (field == nullptr) {
        clearedException(env);
        return ANDROID_BITMAP_FORMAT_NONE;
    }
    const jint nativeInt = env->GetIntField(config, field);
    for (const ConfigFormat& entry : kConfigFormats) {
        if (entry.nativeInt == nativeInt) return entry.format;
    }
    return ANDROID_BITMAP_FORMAT_NONE;
}

// Adds delta to the stand-in's open-lock count; false when that would go below zero.
bool changeLockCount(JNIEnv* env, jobject bitmap, jint delta) {
    jfieldID field = bitmapField(env, bitmap, "mLockCount", "I");
    if (field == nullptr) return false;
    const jint count = env->GetIntField(bitmap, field) + delta;
    if (count < 0) return false;
    env->SetIntField(bitmap, field, count);
    return true;
}

}  // namespace

extern "C" int AndroidBitmap_getInfo(JNIEnv* env, jobject jbitmap, AndroidBitmapInfo* info) {
    if (env == nullptr || jbitmap == nullptr || info == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    jfieldID width = bitmapField(env, jbitmap, "mWidth", "I");
    jfieldID height = bitmapField(env, jbitmap, "mHeight", "I");
    jfieldID rowBytes = bitmapField(env, jbitmap, "mRowBytes", "I");
    jfieldID config = bitmapField(env, jbitmap, "mConfig", "Landroid/graphics/Bitmap$Config;");
    if (width == nullptr || height == nullptr || rowBytes == nullptr || config == nullptr) {
        return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    }
    LocalRef configValue(env, env->GetObjectField(jbitmap, config));
    info->width = static_cast<uint32_t>(env->GetIntField(jbitmap, width));
    info->height = static_cast<uint32_t>(env->GetIntField(jbitmap, height));
    info->stride = static_cast<uint32_t>(env->GetIntField(jbitmap, rowBytes));
    info->format = formatOf(env, configValue.get());
    info->flags = 0;
    return clearedException(env) ? ANDROID_BITMAP_RESULT_JNI_EXCEPTION : ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_lockPixels(JNIEnv* env, jobject jbitmap, void** addrPtr) {
    if (env == nullptr || jbitmap == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    jfieldID bufferField = bitmapField(env, jbitmap, "mBuffer", "Ljava/nio/ByteBuffer;");
    if (bufferField == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    LocalRef buffer(env, env->GetObjectField(jbitmap, bufferField));
    // A recycled bitmap has no pixels left to lock.
    void* address = buffer.get() != nullptr ? env->GetDirectBufferAddress(buffer.get()) : nullptr;
    if (address == nullptr) {
        clearedException(env);
        return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    }
    if (!changeLockCount(env, jbitmap, 1)) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
    if (addrPtr != nullptr) *addrPtr = address;
    return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_unlockPixels(JNIEnv* env, jobject jbitmap) {
    if (env == nullptr || jbitmap == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    return changeLockCount(env, jbitmap, -1) ? ANDROID_BITMAP_RESULT_SUCCESS : ANDROID_BITMAP_RESULT_BAD_PARAMETER;
}
