// The natives behind the Java stand-ins android.graphics.BitmapFactory and the device's HEIF codec class: header
// reading, and decoding into an ARGB_8888 Bitmap whose rows are padded past width x 4 bytes, premultiplied by alpha
// unless the caller asks for straight alpha.
#include <android/bitmap.h>
#include <jni.h>

#include <cstring>
#include <string>

#include "ImageDecoders.h"

using imagecodec::Format;
using imagecodec::Header;
using imagecodec::Pixels;

namespace {

// Three JNI entry points turn a Java path into C characters, call the imagecodec decoders and hand
// the result back as a Java object. The two decoding entries fill a Pixels block of tightly packed
// RGBA, which newBitmap copies row by row into a Bitmap it creates through JNI. A failed decode
// reaches Java as null, not as an exception, so callers there test for null. Utf and Local tie JNI
// resources to a scope, which lets the many early returns release them.
constexpr int kRowAlignmentBytes = 64;

// Holds a jstring's characters for the life of the object. get() is null for a null string and
// also when GetStringUTFChars fails, so it has to be tested before use. The pointer must not
// outlive the object.
class Utf {
public:
    Utf(JNIEnv* env, jstring text) : mEnv(env), mText(text), mChars(text ? env->GetStringUTFChars(text, nullptr) : nullptr) {}
    ~Utf() {
        if (mChars != nullptr) mEnv->ReleaseStringUTFChars(mText, mChars);
    }
    // A copy would release the same characters a second time.
    Utf(const Utf&) = delete;
    Utf& operator=(const Utf&) = delete;
    const char* get() const { return mChars; }

private:
    JNIEnv* mEnv;
    jstring mText;
    const char* mChars;
};

// Owns one JNI local reference and deletes it at the end of the scope; a null reference is
// accepted and left alone.
template <typename T>
class Local {
public:
    Local(JNIEnv* env, T ref) : mEnv(env), mRef(ref) {}
    ~Local() {
        if (mRef != nullptr) mEnv->DeleteLocalRef(mRef);
    }
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;
    T get() const { return mRef; }
    // Gives up ownership: the destructor then sees null and the reference stays valid for the
    // caller.
    T release() {
        T ref = mRef;
        mRef = nullptr;
        return ref;
    }

private:
    JNIEnv* mEnv;
    T mRef;
};

// Largest power of two not above s: the stand-in's JPEG decoder scales by powers of two only.
int powerOfTwoBelow(int s) {
    // For s = 6, p goes 1, 2, 4 and stops because 4 > 6 / 2. Comparing with s / 2 keeps p from
    // overflowing for a large s; s = 1 gives 1.
    int p = 1;
    while (p <= s / 2) p *= 2;
    return p;
}

// Reads the header first, since the format picks the decoder and the size fixes the output.
// Expects s of at least 1, because it divides by s; nativeDecode guarantees that.
bool decodeAny(const char* path, int s, bool premultiplied, Pixels* out) {
    Header header;
    if (!imagecodec::readHeader(path, &header)) return false;
    switch (header.format) {
        case Format::Jpeg:
            // Must come before the shared case below, so that the buffer and the decoder use the
            // same reduced s. A 1000 pixel wide JPEG at s = 6 is decoded at 4 and comes out 250
            // wide, not 166.
            s = powerOfTwoBelow(s);
            [[fallthrough]];
        case Format::Png:
        case Format::Bmp:
        case Format::Wbmp:
        case Format::Gif:
        case Format::AnimatedGif:
            // decodeScaled writes exactly floor(w/s) x floor(h/s) pixels, so the block is
            // allocated here at that size. The decoders in the later cases receive the Pixels
            // itself instead.
            return out->allocate(header.width / s, header.height / s) &&
                   imagecodec::decodeScaled(path, header, s, premultiplied, out->data.get());
        case Format::Dng: return imagecodec::developRaw(path, s, out);
        case Format::Heif:
        case Format::Avif: return imagecodec::decodeHeif(path, s, premultiplied, out);
        case Format::Webp: return imagecodec::decodeWebp(path, s, premultiplied, out);
        case Format::Unknown: break;
    }
    return false;
}

// A Java ARGB_8888 Bitmap with padded rows holding the pixels; null (no exception pending) on failure.
jobject newBitmap(JNIEnv* env, const Pixels& pixels) {
    Local<jclass> bitmapClass(env, env->FindClass("android/graphics/Bitmap"));
    Local<jclass> configClass(env, env->FindClass("android/graphics/Bitmap$Config"));
    if (bitmapClass.get() == nullptr || configClass.get() == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    jfieldID argb = env->GetStaticFieldID(configClass.get(), "ARGB_8888", "Landroid/graphics/Bitmap$Config;");
    jmethodID create = env->GetStaticMethodID(bitmapClass.get(), "createBitmapWithRowBytes",
                                              "(IILandroid/graphics/Bitmap$Config;I)Landroid/graphics/Bitmap;");
    if (argb == nullptr || create == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    // Rounds up to a multiple of 64 that is strictly larger than the pixel bytes: width 10 gives
    // (40 + 64) / 64 * 64 = 64, while width 16, already 64 bytes, gives 128. Every row therefore
    // ends in padding.
    const int64_t rowBytes = (int64_t(pixels.width) * imagecodec::kBytesPerPixel + kRowAlignmentBytes) /
                             kRowAlignmentBytes * kRowAlignmentBytes;
    // Padding can push a narrow, tall picture past the limit: 1 x 40,000,000 pixels need 64 bytes
    // a row, 2,560,000,000 in total. The product is taken in 64 bits so that the test itself can't
    // wrap.
    if (rowBytes * pixels.height > INT32_MAX) return nullptr;
    Local<jobject> config(env, env->GetStaticObjectField(configClass.get(), argb));
    Local<jobject> bitmap(env, env->CallStaticObjectMethod(bitmapClass.get(), create, pixels.width, pixels.height,
                                                            config.get(), jint(rowBytes)));
    if (env->ExceptionCheck() || bitmap.get() == nullptr) {
        env->ExceptionClear();  // an OutOfMemoryError is a failed decode
        return nullptr;
    }
    void* address = nullptr;
    if (AndroidBitmap_lockPixels(env, bitmap.get(), &address) != ANDROID_BITMAP_RESULT_SUCCESS) return nullptr;
    const size_t row = size_t(pixels.width) * imagecodec::kBytesPerPixel;
    // The source rows follow each other without gaps while the bitmap's are rowBytes apart, so one
    // memcpy of the whole block would shear the picture.
    for (int y = 0; y < pixels.height; ++y) {
        memcpy(static_cast<uint8_t*>(address) + size_t(y) * size_t(rowBytes), pixels.data.get() + size_t(y) * row, row);
    }
    AndroidBitmap_unlockPixels(env, bitmap.get());
    // Without release() the destructor would delete the reference that is being returned.
    return bitmap.release();
}

}  // namespace

// Writes width and height into the first two elements of size and returns the MIME type. On
// failure the result is null and size keeps its old contents.
extern "C" JNIEXPORT jstring JNICALL Java_android_graphics_BitmapFactory_nativeReadHeader(JNIEnv* env, jclass,
                                                                                         jstring path, jintArray size) {
    Utf chars(env, path);
    Header header;
    if (chars.get() == nullptr || size == nullptr || env->GetArrayLength(size) < 2 ||
        !imagecodec::readHeader(chars.get(), &header)) {
        env->ExceptionClear();
        return nullptr;
    }
    const jint values[2] = {header.width, header.height};
    env->SetIntArrayRegion(size, 0, 2, values);
    return env->NewStringUTF(imagecodec::mimeTypeOf(header.format));
}

extern "C" JNIEXPORT jobject JNICALL Java_android_graphics_BitmapFactory_nativeDecode(JNIEnv* env, jclass,
                                                                                     jstring path, jint sampleSize,
                                                                                     jboolean premultiplied) {
    Utf chars(env, path);
    Pixels pixels;
    // Sample sizes below 1, zero and negatives included, count as 1, which means full size.
    if (chars.get() == nullptr ||
        !decodeAny(chars.get(), sampleSize < 1 ? 1 : sampleSize, premultiplied == JNI_TRUE, &pixels)) {
        env->ExceptionClear();
        return nullptr;
    }
    return newBitmap(env, pixels);
}

// Decodes at full size with premultiplied alpha. The header has to say Heif: an Avif file is
// refused here, although decodeAny sends both formats to the same decoder.
extern "C" JNIEXPORT jobject JNICALL Java_com_korvane_android_media_VynHEIFCodec_nativeDecodeFile(JNIEnv* env, jclass,
                                                                                                 jstring path) {
    Utf chars(env, path);
    Header header;
    Pixels pixels;
    if (chars.get() == nullptr || !imagecodec::readHeader(chars.get(), &header) || header.format != Format::Heif ||
        !imagecodec::decodeHeif(chars.get(), 1, true, &pixels)) {
        env->ExceptionClear();
        return nullptr;
    }
    return newBitmap(env, pixels);
}
