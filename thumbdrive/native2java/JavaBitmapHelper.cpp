#define LOG_TAG "JavaBitmapHelper"
#include "native2java/JavaBitmapHelper.h"

#include <android/graphics/bitmap.h>
#include <libyuv/rotate_argb.h>
#include <log/log.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "native2java/JavaVMHelper.h"

namespace android {

namespace {

constexpr const char* kBitmapClass = "android/graphics/Bitmap";
constexpr const char* kCreateBitmap = "createBitmap";
constexpr const char* kCreateBitmapSignature = "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;";
constexpr const char* kCreateScaledBitmap = "createScaledBitmap";
constexpr const char* kCreateScaledBitmapSignature = "(Landroid/graphics/Bitmap;IIZ)Landroid/graphics/Bitmap;";
constexpr int32_t kFormatRgb565 = ANDROID_BITMAP_FORMAT_RGB_565;
// Square tiles of the rotation loop: a tile's source rows and destination rows stay in the L1 cache.
constexpr uint32_t kRotateTileBytes = 128;

// Deletes a local reference when it goes out of scope.
class LocalRef {
public:
    LocalRef(JNIEnv* env, jobject ref) : mEnv(env), mRef(ref) {}
    ~LocalRef() {
        if (mRef != nullptr) mEnv->DeleteLocalRef(mRef);
    }
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    jobject get() const { return mRef; }
    jobject release() {
        jobject ref = mRef;
        mRef = nullptr;
        return ref;
    }

private:
    JNIEnv* mEnv;
    jobject mRef;
};

// The calling thread's environment; null (no crash) without a VM or on a thread that is not attached.
JNIEnv* currentEnv() {
    if (JavaVMHelper::getJavaVM() == nullptr) {
        ALOGE("no Java VM");
        return nullptr;
    }
    JNIEnv* env = JavaVMHelper::getJNIEnv();
    if (env == nullptr) ALOGE("thread not attached to the Java VM");
    return env;
}

// The pixels of a bitmap of exactly width x height whose rows are packed at width x bpp bytes; null otherwise,
// since the writers here do not step by a row stride.
void* packedPixels(JNIEnv* env, jobject bitmap, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    ABitmap* handle = ABitmap_acquireBitmapFromJava(env, bitmap);
    if (handle == nullptr) return nullptr;
    const AndroidBitmapInfo info = ABitmap_getInfo(handle);
    void* pixels = ABitmap_getPixels(handle);
    ABitmap_releaseRef(handle);
    if (info.width != width || info.height != height || info.stride != width * bytesPerPixel) {
        ALOGE("bitmap %ux%u with stride %u is not packed at %u bytes per pixel", info.width, info.height,
              info.stride, bytesPerPixel);
        return nullptr;
    }
    return pixels;
}

jobject callCreateBitmap(JNIEnv* env, jclass cls, jmethodID method, int32_t width, int32_t height, jobject config) {
    jobject bitmap = env->CallStaticObjectMethod(cls, method, width, height, config);
    // An exception stays pending for the caller; looking at it lets the next JNI calls be made.
    env->ExceptionCheck();
    return bitmap;
}

}  // namespace

jobject JavaBitmapHelper::createBitmap(int32_t width, int32_t height, Format format) {
    if (format != FORMAT_RGBA_8888 && format != FORMAT_RGB_565) {
        ALOGE("createBitmap wrong format %d", format);
        return nullptr;
    }
    if (width < 0 || height < 0) {
        ALOGE("createBitmap wrong width %d, height %d", width, height);
        return nullptr;
    }
    JNIEnv* env = currentEnv();
    if (env == nullptr) return nullptr;
    LocalRef cls(env, env->FindClass(kBitmapClass));
    if (cls.get() == nullptr) return nullptr;
    jmethodID method = env->GetStaticMethodID(static_cast<jclass>(cls.get()), kCreateBitmap, kCreateBitmapSignature);
    if (method == nullptr) return nullptr;
    LocalRef config(env, ABitmapConfig_getConfigFromFormat(env, static_cast<AndroidBitmapFormat>(format)));
    return callCreateBitmap(env, static_cast<jclass>(cls.get()), method, width, height, config.get());
}

void JavaBitmapHelper::removeBitmap(jobject bitmap) {
    if (bitmap == nullptr) {
        ALOGE("removeBitmap jBitmap is nullptr");
        return;
    }
    if (JNIEnv* env = currentEnv()) env->DeleteLocalRef(bitmap);
}

jobject JavaBitmapHelper::getWeakGlobalObject(jobject bitmap) {
    if (bitmap == nullptr) {
        ALOGE("getWeakGlobalObject jBitmap is nullptr");
        return nullptr;
    }
    JNIEnv* env = currentEnv();
    return env != nullptr ? env->NewWeakGlobalRef(bitmap) : nullptr;
}

void JavaBitmapHelper::deleteWeakGlobalObject(jobject weakBitmap) {
    if (weakBitmap == nullptr) return;
    if (JNIEnv* env = currentEnv()) env->DeleteWeakGlobalRef(static_cast<jweak>(weakBitmap));
}

jobject JavaBitmapHelper::getGlobalObject(jobject bitmap) {
    if (bitmap == nullptr) {
        ALOGE("getGlobalObject jBitmap is nullptr");
        return nullptr;
    }
    JNIEnv* env = currentEnv();
    return env != nullptr ? env->NewGlobalRef(bitmap) : nullptr;
}

void JavaBitmapHelper::deleteGlobalObject(jobject globalBitmap) {
    if (globalBitmap == nullptr) return;
    if (JNIEnv* env = currentEnv()) env->DeleteGlobalRef(globalBitmap);
}

void* JavaBitmapHelper::getBitmapPixel(jobject bitmap) {
    if (bitmap == nullptr) {
        ALOGE("getBitmapPixel jBitmap is nullptr");
        return nullptr;
    }
    JNIEnv* env = currentEnv();
    if (env == nullptr) return nullptr;
    ABitmap* handle = ABitmap_acquireBitmapFromJava(env, bitmap);
    void* pixels = ABitmap_getPixels(handle);
    ABitmap_releaseRef(handle);
    return pixels;
}

namespace {

// A new bitmap of `format` holding `src` turned clockwise by the angle.
template <typename T>
jobject rotatedBitmap(const T* src, int32_t width, int32_t height, int32_t rotation, JavaBitmapHelper::Format format) {
    ALOGV("rotate. width(%d), height(%d), rotation(%d)", width, height, rotation);
    if (src == nullptr) {
        ALOGE("rotate src is nullptr");
        return nullptr;
    }
    if (width < 0 || height < 0 || rotation < 0) {
        ALOGE("rotate wrong width %d, height %d, rotation %d", width, height, rotation);
        return nullptr;
    }
    if (rotation == 0) {
        ALOGE("invalid rotate request");
        return nullptr;
    }
    const bool quarter = rotation == 90 || rotation == 270;
    const int32_t dstWidth = quarter ? height : width;
    const int32_t dstHeight = quarter ? width : height;
    jobject bitmap = JavaBitmapHelper::createBitmap(dstWidth, dstHeight, format);
    if (bitmap == nullptr) {
        ALOGE("rotate createBitmap is failed");
        return nullptr;
    }
    JNIEnv* env = currentEnv();
    auto* dst = static_cast<T*>(packedPixels(env, bitmap, static_cast<uint32_t>(dstWidth),
                                             static_cast<uint32_t>(dstHeight), sizeof(T)));
    if (dst == nullptr) {
        env->DeleteLocalRef(bitmap);
        ALOGE("rotate createBitmap is failed");
        return nullptr;
    }
    JavaBitmapHelper::rotate<T>(dst, src, static_cast<uint32_t>(width), static_cast<uint32_t>(height), rotation);
    return bitmap;
}

}  // namespace

jobject JavaBitmapHelper::rotate(const uint32_t* src, int32_t width, int32_t height, int32_t rotation) {
    return rotatedBitmap(src, width, height, rotation, FORMAT_RGBA_8888);
}

jobject JavaBitmapHelper::rotate(const uint16_t* src, int32_t width, int32_t height, int32_t rotation) {
    return rotatedBitmap(src, width, height, rotation, FORMAT_RGB_565);
}

template <typename T>
void JavaBitmapHelper::rotate(T* dst, const T* src, uint32_t width, uint32_t height, int32_t rotation) {
    const size_t w = width;
    const size_t h = height;
    if (rotation == 0) {
        memcpy(dst, src, w * h * sizeof(T));
        return;
    }
    if (rotation == 180) {
        const size_t count = w * h;
        for (size_t i = 0; i < count; ++i) dst[count - 1 - i] = src[i];
        return;
    }
    if (rotation != 90 && rotation != 270) return;
    if (sizeof(T) == sizeof(uint32_t) && w <= INT32_MAX / 4 && h <= INT32_MAX / 4) {
        // Any 32-bit pixel turns like ARGB: libyuv's vectorised transpose does the 32-bit form.
        libyuv::ARGBRotate(reinterpret_cast<const uint8_t*>(src), static_cast<int>(w * 4),
                           reinterpret_cast<uint8_t*>(dst), static_cast<int>(h * 4), static_cast<int>(w),
                           static_cast<int>(h), rotation == 90 ? libyuv::kRotate90 : libyuv::kRotate270);
        return;
    }
    constexpr size_t kTile = kRotateTileBytes / sizeof(T);
    for (size_t y0 = 0; y0 < h; y0 += kTile) {
        const size_t y1 = std::min(h, y0 + kTile);
        for (size_t x0 = 0; x0 < w; x0 += kTile) {
            const size_t x1 = std::min(w, x0 + kTile);
            if (rotation == 90) {
                // Source column x becomes destination row x, read from the bottom up.
                for (size_t x = x0; x < x1; ++x) {
                    T* row = dst + x * h + (h - 1);
                    for (size_t y = y0; y < y1; ++y) row[-static_cast<ptrdiff_t>(y)] = src[y * w + x];
                }
            } else {
                // Source column x becomes destination row (w - 1 - x), read from the top down.
                for (size_t x = x0; x < x1; ++x) {
                    T* row = dst + (w - 1 - x) * h;
                    for (size_t y = y0; y < y1; ++y) row[y] = src[y * w + x];
                }
            }
        }
    }
}

template void JavaBitmapHelper::rotate<uint32_t>(uint32_t*, const uint32_t*, uint32_t, uint32_t, int32_t);
template void JavaBitmapHelper::rotate<uint16_t>(uint16_t*, const uint16_t*, uint32_t, uint32_t, int32_t);

jobject JavaBitmapHelper::getBitmapFromVideoFrame(const VideoFrame* frame, const uint8_t* data, size_t dataCapacity,
                                                  int32_t dstWidth, int32_t dstHeight, int32_t bitmapFormat) {
    if (frame == nullptr || data == nullptr) {
        ALOGE("getBitmapFromVideoFrame: no frame");
        return nullptr;
    }
    ALOGV("getBitmapFromVideoFrame: dimension = %dx%d, displaySize = %dx%d, bytes = %d, rotation = %d",
          frame->mWidth, frame->mHeight, frame->mDisplayWidth, frame->mDisplayHeight, frame->mSize,
          frame->mRotationAngle);
    // The header comes from another process: its sizes must fit the pixel data and the block.
    const uint64_t bytesPerPixel = bitmapFormat == kFormatRgb565 ? sizeof(uint16_t) : sizeof(uint32_t);
    const uint64_t needed = static_cast<uint64_t>(frame->mWidth) * frame->mHeight * bytesPerPixel;
    if (frame->mWidth == 0 || frame->mHeight == 0 || frame->mDisplayWidth == 0 || frame->mDisplayHeight == 0 ||
        frame->mWidth > INT32_MAX || frame->mHeight > INT32_MAX || frame->mDisplayWidth > INT32_MAX ||
        frame->mDisplayHeight > INT32_MAX || needed > frame->mSize || frame->mSize > dataCapacity) {
        ALOGE("getBitmapFromVideoFrame: frame %ux%u (display %ux%u) with %u bytes does not fit %zu bytes",
              frame->mWidth, frame->mHeight, frame->mDisplayWidth, frame->mDisplayHeight, frame->mSize,
              dataCapacity);
        return nullptr;
    }
    // Pixels of another size than the bitmap's would be garbled by the copy.
    if (frame->mBytesPerPixel != 0 && frame->mBytesPerPixel != bytesPerPixel) {
        ALOGE("getBitmapFromVideoFrame: %u bytes a pixel for bitmap format %d", frame->mBytesPerPixel, bitmapFormat);
        return nullptr;
    }
    JNIEnv* env = currentEnv();
    if (env == nullptr) return nullptr;
    LocalRef config(env, ABitmapConfig_getConfigFromFormat(env, static_cast<AndroidBitmapFormat>(bitmapFormat)));

    const int32_t rotation = frame->mRotationAngle;
    const bool quarter = rotation == 90 || rotation == 270;
    int32_t bw = static_cast<int32_t>(frame->mWidth);
    int32_t bh = static_cast<int32_t>(frame->mHeight);
    int32_t dw = static_cast<int32_t>(frame->mDisplayWidth);
    int32_t dh = static_cast<int32_t>(frame->mDisplayHeight);
    if (quarter) {
        std::swap(bw, bh);
        std::swap(dw, dh);
    }

    LocalRef cls(env, env->FindClass(kBitmapClass));
    if (cls.get() == nullptr) return nullptr;
    jmethodID create = env->GetStaticMethodID(static_cast<jclass>(cls.get()), kCreateBitmap, kCreateBitmapSignature);
    if (create == nullptr) return nullptr;
    LocalRef bitmap(env, callCreateBitmap(env, static_cast<jclass>(cls.get()), create, bw, bh, config.get()));
    if (bitmap.get() == nullptr) {
        JavaVMHelper::clearJavaExceptionIfThrown(env);
        ALOGE("getBitmapFromVideoFrame: create Bitmap failed!");
        return nullptr;
    }
    void* pixels = packedPixels(env, bitmap.get(), static_cast<uint32_t>(bw), static_cast<uint32_t>(bh),
                                static_cast<uint32_t>(bytesPerPixel));
    if (pixels == nullptr) return nullptr;
    if (bitmapFormat == kFormatRgb565) {
        rotate<uint16_t>(static_cast<uint16_t*>(pixels), reinterpret_cast<const uint16_t*>(data), frame->mWidth,
                         frame->mHeight, rotation);
    } else {
        rotate<uint32_t>(static_cast<uint32_t*>(pixels), reinterpret_cast<const uint32_t*>(data), frame->mWidth,
                         frame->mHeight, rotation);
    }

    if (dstWidth >= 1 && dstHeight >= 1) {
        const float scale = std::min(static_cast<float>(dstHeight) / static_cast<float>(dh),
                                     static_cast<float>(dstWidth) / static_cast<float>(dw));
        // A picture far wider than the box still keeps one row or column.
        dw = std::max<int32_t>(1, static_cast<int32_t>(std::lround(scale * static_cast<float>(dw))));
        dh = std::max<int32_t>(1, static_cast<int32_t>(std::lround(scale * static_cast<float>(dh))));
    }
    if (dw == bw && dh == bh) return bitmap.release();
    ALOGV("Bitmap dimension is scaled from %dx%d to %dx%d", bw, bh, dw, dh);
    jmethodID scaled =
            env->GetStaticMethodID(static_cast<jclass>(cls.get()), kCreateScaledBitmap, kCreateScaledBitmapSignature);
    if (scaled == nullptr) return nullptr;
    jobject result = env->CallStaticObjectMethod(static_cast<jclass>(cls.get()), scaled, bitmap.get(), dw, dh, JNI_TRUE);
    env->ExceptionCheck();
    return result;
}

}  // namespace android
