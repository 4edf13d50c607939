// Decodes picture files into blocks of RGBA bytes that the caller owns and frees with delete[]. A
// load first parses the header for format and size, then picks a route by format: the animation
// decoder, the HEIF codec in Java, the DNG route or the general native decoder. When that route
// fails, Android's BitmapFactory is tried through JNI. The routes share one contract: width and
// height come in as the full size and go out as the size written, and only on success. Rotation
// and scaling go through transformImage. Animations and raw pixel files have loaders of their own.
#define LOG_TAG "ImageLoader"

#include "ZUGraphics/contents/ImageLoader.h"

#include <android/graphics/bitmap.h>
#include <android/log.h>
#include <nuvra/NuvraImageCodec.h>
#include <platform/RegularFile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Jni/JniRefs.h"
#include "ZUUtils/JavaVmHelper.h"

// Puts the module and a function name in front of the other arguments, which is why the formats
// here start with "[%s] %s". Helpers that take a function argument pass it as the name, so the log
// line shows their caller.
#define IL_LOG(priority, name, fmt, ...) \
    __android_log_print(priority, LOG_TAG, fmt, kLogModule, name, ##__VA_ARGS__)
#define IL_LOGD(fmt, ...) IL_LOG(ANDROID_LOG_DEBUG, __func__, fmt, ##__VA_ARGS__)
#define IL_LOGI(fmt, ...) IL_LOG(ANDROID_LOG_INFO, __func__, fmt, ##__VA_ARGS__)
#define IL_LOGE(fmt, ...) IL_LOG(ANDROID_LOG_ERROR, __func__, fmt, ##__VA_ARGS__)

namespace ZUGraphics {
namespace {

using ZUFramework::ScopedLocalRef;

constexpr const char* kLogModule = "ZU Graphics";
constexpr int kBytesPerPixel = 4;
// Largest picture decoded: 2^28 pixels (1 GiB of RGBA); checked before any allocation.
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;
// Largest raw file read and largest set of animation frames held.
constexpr int64_t kMaxRawImageBytes = int64_t(1) << 31;
constexpr int64_t kMaxAnimationBytes = int64_t(1) << 28;

constexpr const char* kDngPrivateFullSizeJpeg = "korvane:fullSizeJpeg";
constexpr const char* kDngMake = "korvane";
constexpr const char* kBitmapFactoryClass = "android/graphics/BitmapFactory";
constexpr const char* kBitmapClass = "android/graphics/Bitmap";
constexpr const char* kOptionsClass = "android/graphics/BitmapFactory$Options";
constexpr const char* kHeifCodecClass = "com/korvane/android/media/VynHEIFCodec";
constexpr const char* kDecodeFileSignature =
        "(Ljava/lang/String;Landroid/graphics/BitmapFactory$Options;)Landroid/graphics/Bitmap;";

// Orientation 0 means none was given and 1 is upright, so neither needs turning. Any other value
// counts as a transform, even one outside 1 to 8, which transformImage then treats as upright.
bool needsTransform(int orientation) { return orientation != 0 && orientation != 1; }

// A new block for width x height pixels; null when the size is out of bounds or memory is short.
uint8_t* newBlock(int64_t width, int64_t height) {
    // Each side is checked before the product is formed, so the multiplication works on values of
    // at most 2^28 and cannot overflow 64 bits.
    if (width < 1 || height < 1 || width > kMaxImagePixels || height > kMaxImagePixels ||
        width * height > kMaxImagePixels) {
        return nullptr;
    }
    // The bytes are not cleared, so a block holds no picture until a route has written it. The
    // array form of new is why owners release it with delete[].
    return new (std::nothrow) uint8_t[static_cast<size_t>(width * height * kBytesPerPixel)];
}

// Takes the pointer by reference and nulls it, so that a caller whose load failed is not left with
// a freed address.
void freeBlock(uint8_t*& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

// Makes sure `buffer`, which holds at least `have` pixels, holds `need`; a route whose picture came out larger than
// the file's header said gets a block of its own size.
bool reserve(uint8_t*& buffer, int64_t have, int64_t width, int64_t height) {
    // When the block grows, the old contents are dropped, not copied, so this has to run before
    // any pixels are written. On failure the old block stays in place and still belongs to the
    // caller.
    if (buffer != nullptr && width * height <= have) return true;
    uint8_t* bigger = newBlock(width, height);
    if (bigger == nullptr) return false;
    delete[] buffer;
    buffer = bigger;
    return true;
}

// Reports the size as seen after rotation. With tw 400 and th 300, a rotation of 90 or 270 gives
// 300 x 400, while 0 or 180 leaves 400 x 300.
void writeBack(int rotation, int tw, int th, int& width, int& height) {
    const bool swap = rotation == 90 || rotation == 270;
    width = swap ? th : tw;
    height = swap ? tw : th;
}

// Clears a pending Java exception; true when there was one.
bool failedJni(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// Wraps the result of a JNI call. A pending exception is cleared here because most JNI functions
// must not be called while one is pending; the result is then treated as null, so callers need to
// test only the reference.
template <typename T>
ScopedLocalRef<T> localRef(JNIEnv* env, T ref) {
    if (failedJni(env)) {
        if (ref != nullptr) env->DeleteLocalRef(ref);
        ref = nullptr;
    }
    return ScopedLocalRef<T>(env, ref);
}

// The text of a Java string, released when it goes; empty for null.
class UtfChars {
public:
    // Keeps the string as well as its characters, since both are needed for the release; the
    // string reference must therefore outlive this object. get() returns null for a null string or
    // when the characters could not be obtained, and callers have to test for that.
    UtfChars(JNIEnv* env, jstring text) : mEnv(env), mText(text) {
        if (text != nullptr) {
            mChars = env->GetStringUTFChars(text, nullptr);
            if (failedJni(env)) mChars = nullptr;
        }
    }
    ~UtfChars() {
        if (mChars != nullptr) mEnv->ReleaseStringUTFChars(mText, mChars);
    }
    // A copy would release the same characters twice.
    UtfChars(const UtfChars&) = delete;
    UtfChars& operator=(const UtfChars&) = delete;
    const char* get() const { return mChars; }

private:
    JNIEnv* mEnv;
    jstring mText;
    const char* mChars = nullptr;
};

// Gives back the reference that ABitmap_acquireBitmapFromJava took. That reference keeps the
// pixels alive after the local reference to the Java bitmap is gone, so pixel pointers are valid
// only as long as the handle is.
struct BitmapRelease {
    void operator()(ABitmap* bitmap) const { ABitmap_releaseRef(bitmap); }
};
using BitmapHandle = std::unique_ptr<ABitmap, BitmapRelease>;

// Calls a static decodeFile(String, Options) and takes the bitmap's pixels; null, logged, when no bitmap came.
BitmapHandle decodeToBitmap(JNIEnv* env, jclass cls, jmethodID decodeFile, jstring path, jobject options,
                            const char* function) {
    ScopedLocalRef<jobject> bitmap = localRef(env, env->CallStaticObjectMethod(cls, decodeFile, path, options));
    BitmapHandle handle(bitmap ? ABitmap_acquireBitmapFromJava(env, bitmap.get()) : nullptr);
    // localRef has already cleared an exception thrown by decodeFile; this clears one raised while
    // the bitmap was being acquired, so that the caller can go on using JNI.
    failedJni(env);
    if (!handle) IL_LOG(ANDROID_LOG_ERROR, function, "[%s] %s ERROR: failed to load a bitmap.");
    return handle;
}

// The text is an array, and the default deleter of unique_ptr<char> would use plain delete on it.
struct FreeText {
    void operator()(char* text) const { delete[] text; }
};

bool isFullSizeJpegDng(const std::string& path) {
    std::unique_ptr<char, FreeText> data(WzGetDNGPravateDataFromFile(path.c_str()));
    return data != nullptr && strcmp(data.get(), kDngPrivateFullSizeJpeg) == 0;
}

// The classes and method a BitmapFactory call needs, with the path as a Java string.
struct FactoryCall {
    // The references start out empty and are filled by prepareFactoryCall. They live as long as
    // this object, and the held class keeps decodeFile valid, since a method ID lasts only while
    // its class is loaded.
    explicit FactoryCall(JNIEnv* e)
        : env(e), path(e, nullptr), factory(e, nullptr), bitmap(e, nullptr), optionsClass(e, nullptr),
          options(e, nullptr) {}
    JNIEnv* env;
    ScopedLocalRef<jstring> path;
    ScopedLocalRef<jclass> factory;
    ScopedLocalRef<jclass> bitmap;
    ScopedLocalRef<jclass> optionsClass;
    ScopedLocalRef<jobject> options;
    jmethodID decodeFile = nullptr;
};

// Fills the call step by step and stops at the first thing that is missing. After false the object
// may be partly filled and must not be used for a call; its references are still released with it.
bool prepareFactoryCall(FactoryCall& call, const std::string& path, const char* function) {
    JNIEnv* env = call.env;
    call.path = localRef(env, env->NewStringUTF(path.c_str()));
    call.factory = localRef(env, env->FindClass(kBitmapFactoryClass));
    if (!call.factory) {
        IL_LOG(ANDROID_LOG_ERROR, function, "[%s] %s ERROR: Can't find android/graphics/BitmapFactory class");
        return false;
    }
    call.bitmap = localRef(env, env->FindClass(kBitmapClass));
    if (!call.bitmap) {
        IL_LOG(ANDROID_LOG_ERROR, function, "[%s] %s ERROR: Can't find android/graphics/Bitmap class");
        return false;
    }
    call.decodeFile = env->GetStaticMethodID(call.factory.get(), "decodeFile", kDecodeFileSignature);
    if (failedJni(env) || call.decodeFile == nullptr) {
        call.decodeFile = nullptr;
        IL_LOG(ANDROID_LOG_ERROR, function, "[%s] %s ERROR: Can't Locate decodeFile method");
        return false;
    }
    call.optionsClass = localRef(env, env->FindClass(kOptionsClass));
    // A method ID is asked for only when the class was found, because GetMethodID must not be
    // given a null class.
    jmethodID init = call.optionsClass ? env->GetMethodID(call.optionsClass.get(), "<init>", "()V") : nullptr;
    // failedJni comes first so that a pending exception is cleared on each way out. The path made
    // at the start is tested only here.
    if (failedJni(env) || init == nullptr || !call.path) return false;
    call.options = localRef(env, env->NewObject(call.optionsClass.get(), init));
    return static_cast<bool>(call.options);
}

// GetFieldID throws when the class has no int field of that name, so the exception is cleared and
// reported as false.
bool setOptionInt(JNIEnv* env, jclass cls, jobject object, const char* name, jint value) {
    jfieldID field = env->GetFieldID(cls, name, "I");
    if (failedJni(env) || field == nullptr) return false;
    env->SetIntField(object, field, value);
    return !failedJni(env);
}

// A field that cannot be read counts as 0. For a width or height this makes decodeImage refuse the
// picture, since it wants at least 1.
jint getOptionInt(JNIEnv* env, jclass cls, jobject object, const char* name) {
    jfieldID field = env->GetFieldID(cls, name, "I");
    if (failedJni(env) || field == nullptr) return 0;
    const jint value = env->GetIntField(object, field);
    return failedJni(env) ? 0 : value;
}

// A bitmap the loader can read: RGBA 8888 with whole pixels a row.
bool bitmapUsable(const AndroidBitmapInfo& info, const void* pixels, const char* function) {
    // The stride must be a multiple of 4 because transformImage takes the row length in pixels: a
    // stride of 448 bytes for a picture 100 wide becomes 112 pixels.
    if (pixels == nullptr || info.format != ANDROID_BITMAP_FORMAT_RGBA_8888 || info.width < 1 || info.height < 1 ||
        info.stride % kBytesPerPixel != 0 || info.stride < info.width * kBytesPerPixel) {
        IL_LOG(ANDROID_LOG_ERROR, function, "[%s] %s ERROR: unsupported bitmap format %d", int(info.format));
        return false;
    }
    return true;
}

// Copies width x 4 bytes of each row: the bitmap's rows may be padded.
void copyRows(uint8_t* out, const uint8_t* pixels, size_t stride, int width, int height) {
    // The output is packed while the source advances by its stride. At width 100 and stride 448,
    // each row copies 400 bytes and skips the 48 bytes of padding.
    const size_t row = size_t(width) * kBytesPerPixel;
    for (int y = 0; y < height; ++y) memcpy(out + size_t(y) * row, pixels + size_t(y) * stride, row);
}

}  // namespace

// Loads at full size and without rotation; width and height are results. On success the caller
// owns the buffer. On failure the buffer is null, although width and height may already have been
// written by the parser.
bool ImageLoader::loadImage(uint8_t*& buffer, const std::string& path, int& width, int& height) {
    buffer = nullptr;
    const ImageFormat format = parseImage(path, width, height);
    if (format == kUnsupported) {
        IL_LOGE("[%s] %s fail to parse Image File");
        return false;
    }
    if (!decodeImage(buffer, path, width, height, 0, format)) {
        freeBlock(buffer);
        return false;
    }
    return true;
}

// Loads a reduced and rotated picture. The target size goes in as the wish that sets the sample
// size and comes out as the size really written. Width and height are local copies, so the caller
// does not see what the parser puts there.
bool ImageLoader::loadImage(uint8_t*& buffer, const std::string& path, int width, int height, int orientation,
                            int& targetWidth, int& targetHeight) {
    buffer = nullptr;
    const ImageFormat format = parseImage(path, width, height);
    if (format == kUnsupported) {
        IL_LOGE("[%s] %s fail to parse Image File");
        return false;
    }
    if (!decodeImage(buffer, path, width, height, orientation, format, targetWidth, targetHeight)) {
        freeBlock(buffer);
        return false;
    }
    return true;
}

// Asks the native parser first and then refines the size for two formats: an animation takes it
// from its own decoder, a DNG with a full-size JPEG from its preview. If the parser does not know
// the file, BitmapFactory's header reading decides.
ImageFormat ImageLoader::parseImage(const std::string& path, int& width, int& height, int) {
    int format = WzParserImageCodec(path.c_str(), 0, &width, &height);
    IL_LOGD("[%s] %s filename =  %s, format = %d, width = %d, height = %d", path.c_str(), format, width, height);
    if (format == kAnimatedGIF) {
        int frameCount = 0;
        if (NuvraAGIFGetImageInfo(path.c_str(), 0, &width, &height, &frameCount) != 0) {
            IL_LOGD("[%s] %s NuvraAGIFGetImageInfo , width = %d, height = %d, num = %d", width, height, frameCount);
        }
        return kAnimatedGIF;
    }
    if (format == kDNG) {
        if (isFullSizeJpegDng(path) && WzParseDNGPreview_FileName(path.c_str(), &width, &height) != 0) {
            IL_LOGD("[%s] %s WzParseDNGPreview_FileName  width = %d, height = %d", width, height);
        }
        return kDNG;
    }
    // The range is checked before the cast, so a number outside the known formats goes to the
    // fallback below instead of becoming an ImageFormat.
    if (format > kUnsupported && format <= kAVIF) return static_cast<ImageFormat>(format);
    IL_LOGE("[%s] %s WzParserImageCodec failed");
    format = readBitmapFactoryHeaderInfo(path, width, height);
    if (format == kUnsupported) IL_LOGE("[%s] %s readImageHeaderInfo failed");
    return static_cast<ImageFormat>(format);
}

// The full-size version: the block is made for the parsed size and the routes run with sample size
// 1. The orientation is only logged, and the routes get 0, so the picture comes out as stored.
bool ImageLoader::decodeImage(uint8_t*& buffer, const std::string& path, int& width, int& height, int orientation,
                              ImageFormat format) {
    IL_LOGD("[%s] %s  path = %s, width = %d, height = %d,orientation  %d format = %d", path.c_str(), width, height,
            orientation, format);
    if (width < 1 || height < 1 || (buffer = newBlock(width, height)) == nullptr) {
        IL_LOGE("[%s] %s  can't decode file ");
        return false;
    }
    bool ok = false;
    if (format == kAnimatedGIF) {
        const size_t handle = NuvraAGIFDecInitHandle(path.c_str());
        IL_LOG(ANDROID_LOG_DEBUG, "createHandle", "[%s] %s  handle = %zu", handle);
        // A handle of 0 means the animation could not be opened, and ok stays false for the
        // fallback. An opened handle is finished whether or not its frame could be decoded.
        if (handle != 0) {
            ok = NuvraAGIFDecDecodeFrame(handle, buffer, width, height) != 0;
            IL_LOG(ANDROID_LOG_DEBUG, "releaseHandle", "[%s] %s  handle = %zu", handle);
            NuvraAGIFDecFinish(handle);
        }
    } else {
        // The route works on copies, so a failure leaves the parsed size intact for the fallback.
        int w = width, h = height;
        if (format == kHEIF) {
            ok = decodeHEIF(buffer, path, w, h, 0, 1);
        } else if (format == kDNG) {
            ok = decodeDNG(buffer, path, w, h, 0, 1);
        } else {
            ok = decodeNuvra(buffer, path, w, h, 0, 1);
        }
        if (ok) {
            width = w;
            height = h;
        }
    }
    if (ok) return true;
    // The fallback writes into the same block. The HEIF route may have swapped it for another, but
    // only for a larger one, so it still has room for the parsed size.
    int w = width, h = height;
    ok = decodeBitmapFactory(buffer, path, w, h, 0, 1);
    if (ok) {
        width = w;
        height = h;
    }
    return ok;
}

bool ImageLoader::decodeImage(uint8_t*& buffer, const std::string& path, int width, int height, int orientation,
                              ImageFormat format, int& targetWidth, int& targetHeight) {
    // The longest side of the source is divided by the longest side of the target and rounded up.
    // 4000 x 3000 with a 1080 x 1080 target gives 3.7, so 4, and a result of 1000 x 750. An 800 x
    // 600 source gives 0.74, so 1: a picture smaller than the target is not enlarged.
    const int longestTarget = std::max(targetWidth, targetHeight);
    // A target of no size gives no sample size (0) and the decode fails.
    const int sampleSize = longestTarget > 0 ? static_cast<int>(std::ceil(static_cast<float>(std::max(width, height)) /
                                                                          static_cast<float>(longestTarget)))
                                             : 0;
    IL_LOGD("[%s] %s  path = %s, width = %d, height = %d, orientation  %d format = %d", path.c_str(), width, height,
            orientation, format);
    IL_LOGD("[%s] %s  targetWidth = %d, targetHeight = %d, sampleSize= %d", targetWidth, targetHeight, sampleSize);
    if (width < 1 || height < 1 || sampleSize < 1) {
        IL_LOGE("[%s] %s  can't decode file ");
        return false;
    }
    // Room for the target and never less than the sampled size the routes write.
    const int64_t sampledPixels = int64_t(width / sampleSize) * (height / sampleSize);
    // Negative sides become 0 here, so they cannot add to the room asked for.
    const int64_t targetPixels = int64_t(std::max(targetWidth, 0)) * std::max(targetHeight, 0);
    const int64_t pixels = std::max(sampledPixels, targetPixels);
    // Only the area matters, so the block is requested as one long row. It serves a rotated result
    // equally well, since swapping the sides keeps the area.
    buffer = pixels > 0 ? newBlock(pixels, 1) : nullptr;
    if (buffer == nullptr) {
        IL_LOGE("[%s] %s  can't decode file ");
        return false;
    }
    int w = width, h = height;
    bool ok = false;
    bool routed = false;
    if (format == kAnimatedGIF) {
        uint8_t* frame = NuvraAGIFDecodeSpecificFrame(path.c_str(), 0, width, height, NUVRA_COLOR_RGBA8888, 0);
        if (frame != nullptr) {
            routed = true;
            // At sample size 1 the decoded frame itself becomes the result: the block made above
            // is freed and ownership of the frame passes to the buffer. In the other branch the
            // frame is only a source and is freed after scaling.
            if (sampleSize == 1) {
                delete[] buffer;
                buffer = frame;
                ok = true;
            } else {
                // The first frame comes at full size: it is scaled to the sampled size the caller is told about.
                int rotation = 0;
                w = width / sampleSize;
                h = height / sampleSize;
                ok = w > 0 && h > 0 && transformImage(buffer, frame, width, height, width, 1, w, h, rotation) == 1;
                delete[] frame;
            }
        }
    } else {
        routed = true;
        if (format == kHEIF) {
            ok = decodeHEIF(buffer, path, w, h, orientation, sampleSize);
        } else if (format == kDNG) {
            ok = decodeDNG(buffer, path, w, h, orientation, sampleSize);
        } else {
            ok = decodeNuvra(buffer, path, w, h, orientation, sampleSize);
        }
    }
    // The size is reset to the full one because the animation branch may already have divided it.
    // Otherwise a width of 4000 at sample size 4 would come here as 1000 and be divided again to
    // 250.
    if (!routed || !ok) {
        w = width;
        h = height;
        ok = decodeBitmapFactory(buffer, path, w, h, orientation, sampleSize);
    }
    // The targets change only on success; after a failure the caller still has the size it asked
    // for.
    if (ok) {
        targetWidth = w;
        targetHeight = h;
    }
    IL_LOGD("[%s] %s  result = %d  width = %d, height = %d, targetWidth = %d, targetHeight = %d", ok ? 1 : 0, width,
            height, targetWidth, targetHeight);
    return ok;
}

// Lets the native decoder do the sampling. An upright picture goes straight into the caller's
// block; any other orientation is decoded into a temporary block first and turned from there.
bool ImageLoader::decodeNuvra(uint8_t*& buffer, const std::string& path, int& width, int& height, int orientation,
                              int sampleSize) {
    if (sampleSize < 1) return false;
    const int tw = width / sampleSize, th = height / sampleSize;
    // The division drops the remainder, so a side shorter than the sample size becomes 0: 3 rows
    // at sample size 4 leave none, and the route gives up.
    if (tw < 1 || th < 1) return false;
    if (!needsTransform(orientation)) {
        if (NuvraDecodeFile_ICC(path.c_str(), buffer, 0, NUVRA_COLOR_RGBA8888, sampleSize) == 0) return false;
        width = tw;
        height = th;
        return true;
    }
    std::unique_ptr<uint8_t[]> sampled(newBlock(tw, th));
    if (!sampled) return false;
    // Success needs both the decode and the transform.
    if (NuvraDecodeFile_ICC(path.c_str(), sampled.get(), 0, NUVRA_COLOR_RGBA8888, sampleSize) != NUVRA_DECODE_SUCCESS) {
        return false;
    }
    int rotation = 0;
    // The transform keeps tw and th as its output size, and writeBack then swaps what is reported.
    // Orientation 6 on 1000 x 750 rotates by 90, so the caller is told 750 x 1000.
    if (transformImage(buffer, sampled.get(), tw, th, tw, orientation, tw, th, rotation) != 1) return false;
    writeBack(rotation, tw, th, width, height);
    return true;
}

// Handles only files whose make equals kDngMake exactly. Any other DNG returns false here, which
// sends decodeImage on to BitmapFactory.
bool ImageLoader::decodeDNG(uint8_t*& buffer, const std::string& path, int& width, int& height, int orientation,
                            int sampleSize) {
    WzMetadata metadata{};
    if (WzParseMetadata(path.c_str(), &metadata) == 0 || strcmp(metadata.make, kDngMake) != 0) {
        IL_LOGI("[%s] %s WzParseMetadata : not korvane dng file =%s", path.c_str());
        return false;
    }
    if (sampleSize < 1) return false;
    NuvraDecodeOptions options{};
    options.sampleSize = sampleSize;
    options.colorFormat = NUVRA_COLOR_RGBA8888;
    int length = 0;
    std::unique_ptr<uint8_t[]> block;
    // A file marked as holding a full-size JPEG is decoded from that embedded picture in memory,
    // any other from the file itself. Both ways fill options with the size that came out, and
    // length stays 0 for the second.
    if (isFullSizeJpegDng(path)) {
        std::unique_ptr<uint8_t[]> jpeg(WzGetDNGPreviewImageFromFile(path.c_str(), &length));
        if (jpeg) block.reset(decodeByteArray(jpeg.get(), length, &options));
    } else {
        block.reset(decodeFile(path.c_str(), &options));
    }
    if (!block) {
        IL_LOGI("[%s] %s DecodeImage decodeFile failed");
        return false;
    }
    const int tw = width / sampleSize, th = height / sampleSize;
    IL_LOGI("[%s] %s length = %d, targetWidth = %d, targetHeight = %d", length, tw, th);
    if (tw < 1 || th < 1) return false;
    // A picture of another size than the header said is scaled to the expected size.
    if (needsTransform(orientation) || options.outWidth != tw || options.outHeight != th) {
        int rotation = 0;
        // The source size and row length are those the decoder reported, not those of the header.
        // If the header says 4001 wide, sample size 2 expects 2000; a decoded width of 2001 is
        // scaled to that. Orientation 0 is passed as 1, because transformImage logs 0 as invalid.
        if (transformImage(buffer, block.get(), options.outWidth, options.outHeight, options.outWidth,
                           orientation == 0 ? 1 : orientation, tw, th, rotation) != 1) {
            return false;
        }
        writeBack(rotation, tw, th, width, height);
        return true;
    }
    // The sizes match and the decoded rows are taken as packed, so one copy moves the whole
    // picture.
    memcpy(buffer, block.get(), size_t(tw) * th * kBytesPerPixel);
    width = tw;
    height = th;
    return true;
}

// Decodes through a static Java method that returns a bitmap, then does the sampling and turning
// natively. Returning false at any step lets decodeImage try BitmapFactory instead.
bool ImageLoader::decodeHEIF(uint8_t*& buffer, const std::string& path, int& width, int& height, int orientation,
                             int sampleSize) {
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        IL_LOGE("[%s] %s ERROR: Can't get JNIEnv");
        return false;
    }
    if (sampleSize < 1) return false;
    ScopedLocalRef<jstring> jpath = localRef(env, env->NewStringUTF(path.c_str()));
    ScopedLocalRef<jclass> codec = localRef(env, env->FindClass(kHeifCodecClass));
    if (!codec) {
        IL_LOGE("[%s] %s ERROR: Can't find acom/korvane/android/media/VynHEIFCodec class");
        return false;
    }
    ScopedLocalRef<jclass> bitmapClass = localRef(env, env->FindClass(kBitmapClass));
    if (!bitmapClass) {
        IL_LOGE("[%s] %s ERROR: Can't find android/graphics/Bitmap class");
        return false;
    }
    jmethodID decode = env->GetStaticMethodID(codec.get(), "decodeFile", kDecodeFileSignature);
    if (failedJni(env) || decode == nullptr) {
        IL_LOGE("[%s] %s ERROR: Can't Locate decodeFile method");
        return false;
    }
    if (!jpath) return false;
    // No options: the codec decodes at full size.
    BitmapHandle handle = decodeToBitmap(env, codec.get(), decode, jpath.get(), nullptr, __func__);
    if (!handle) return false;
    // The pixels belong to the bitmap, so the handle has to stay alive until they have been copied
    // or transformed.
    const AndroidBitmapInfo info = ABitmap_getInfo(handle.get());
    const uint8_t* pixels = static_cast<const uint8_t*>(ABitmap_getPixels(handle.get()));
    if (!bitmapUsable(info, pixels, __func__)) return false;
    // The block holds at least the sampled size of the given size; a larger bitmap gets a larger block.
    const int64_t have = int64_t(width / sampleSize) * (height / sampleSize);
    const int bitmapWidth = int(info.width), bitmapHeight = int(info.height);
    // A plain copy is enough only when nothing has to change and the bitmap has exactly the size
    // the header gave. Width and height are then already right.
    if (sampleSize <= 1 && !needsTransform(orientation) && bitmapWidth == width && bitmapHeight == height) {
        copyRows(buffer, pixels, info.stride, width, height);
        return true;
    }
    IL_LOGD("[%s] %s  need to resize   sampleSize = %d", sampleSize);
    // The size comes from the bitmap, not from the header, and may need more room than the block
    // has. With a header of 1000 x 1000 and sample size 2, 250,000 pixels are certain; a bitmap of
    // 1200 x 1000 needs 600 x 500, or 300,000, so reserve makes a new block before the transform
    // writes.
    const int tw = bitmapWidth / sampleSize, th = bitmapHeight / sampleSize;
    int rotation = 0;
    if (tw < 1 || th < 1 || !reserve(buffer, have, tw, th) ||
        transformImage(buffer, pixels, bitmapWidth, bitmapHeight, int(info.stride / kBytesPerPixel),
                       orientation == 0 ? 1 : orientation, tw, th, rotation) != 1) {
        return false;
    }
    writeBack(rotation, tw, th, width, height);
    return true;
}

// The last resort for decodeImage. The sampling is left to BitmapFactory, and the result is then
// brought to exactly the expected size, so the caller's block, made for that size, is large
// enough.
bool ImageLoader::decodeBitmapFactory(uint8_t*& buffer, const std::string& path, int& width, int& height,
                                      int orientation, int sampleSize) {
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        IL_LOGE("[%s] %s ERROR: Can't get JNIEnv");
        return false;
    }
    FactoryCall call(env);
    if (!prepareFactoryCall(call, path, __func__)) return false;
    // Below 2 the option keeps its default, which is a full-size decode.
    if (sampleSize >= 2 && !setOptionInt(env, call.optionsClass.get(), call.options.get(), "inSampleSize", sampleSize)) {
        return false;
    }
    BitmapHandle handle =
            decodeToBitmap(env, call.factory.get(), call.decodeFile, call.path.get(), call.options.get(), __func__);
    if (!handle) return false;
    const AndroidBitmapInfo info = ABitmap_getInfo(handle.get());
    const uint8_t* pixels = static_cast<const uint8_t*>(ABitmap_getPixels(handle.get()));
    // The test keeps a sample size of 0 from dividing; the size then becomes 0 and the call fails
    // below.
    const int tw = sampleSize != 0 ? width / sampleSize : 0;
    const int th = sampleSize != 0 ? height / sampleSize : 0;
    IL_LOGD("[%s] %s s : %d, w: %d, h: %d,  targetWidth: %d, targetHeight : %d ", int(info.stride), int(info.width),
            int(info.height), tw, th);
    if (tw < 1 || th < 1 || !bitmapUsable(info, pixels, __func__)) return false;
    int rotation = 0;
    // BitmapFactory may round the sample size down to a power of two. A picture 3000 wide at
    // sample size 3 should give 1000 but may come as 1500, and the transform scales it the rest of
    // the way.
    if (int(info.width) != tw || int(info.height) != th || needsTransform(orientation)) {
        IL_LOGD("[%s] %s  need to transform");
        if (transformImage(buffer, pixels, int(info.width), int(info.height), int(info.stride / kBytesPerPixel),
                           orientation == 0 ? 1 : orientation, tw, th, rotation) != 1) {
            return false;
        }
    } else {
        copyRows(buffer, pixels, info.stride, tw, th);
    }
    writeBack(rotation, tw, th, width, height);
    return true;
}

// For input with packed rows: the row length is the input width.
int ImageLoader::transformImage(uint8_t*& out, uint8_t*& in, int inWidth, int inHeight, int orientation, int outWidth,
                                int outHeight, int& outRotation) {
    return transformImage(out, in, inWidth, inHeight, inWidth, orientation, outWidth, outHeight, outRotation);
}

// Scales, turns and flips in one library call and returns its result, which callers compare with
// 1. The block at out must already have room for outWidth x outHeight pixels. outRotation tells
// the caller whether to swap the reported sides.
int ImageLoader::transformImage(uint8_t* out, const uint8_t* in, int inWidth, int inHeight, int inStrideWidth,
                                int orientation, int outWidth, int outHeight, int& outRotation) {
    IL_LOGD("[%s] %s  need to transform input : [%d, %d, %d], output : [%d, %d, %d]", inWidth, inHeight, orientation,
            outWidth, outHeight, orientation);
    struct Orientation {
        int rotation;
        int flip;
    };
    // Indexed by the EXIF orientation, 1 to 8; entry 0 only fills the gap and equals entry 1. For
    // example 3 turns by 180, 6 by 90 and 8 by 270, while 2, 4, 5 and 7 flip horizontally as well.
    static constexpr Orientation kOrientations[] = {
            {0, NUVRA_FLIP_NONE},   {0, NUVRA_FLIP_NONE},  {0, NUVRA_FLIP_HORIZONTAL},  {180, NUVRA_FLIP_NONE},
            {180, NUVRA_FLIP_HORIZONTAL}, {90, NUVRA_FLIP_HORIZONTAL}, {90, NUVRA_FLIP_NONE}, {270, NUVRA_FLIP_HORIZONTAL},
            {270, NUVRA_FLIP_NONE}};
    Orientation chosen = kOrientations[0];
    // An orientation out of range is logged but does not stop the work: the picture is still
    // scaled, without rotation or flip.
    if (orientation < 1 || orientation > 8) {
        IL_LOGE("[%s] %s invalid orientation type : %d ", orientation);
    } else {
        chosen = kOrientations[orientation];
    }
    NuvraTransformDescriptor descriptor{};
    // The source states its row length in pixels separately from its width, so padded rows are
    // read correctly. The output's row length equals its width, which makes the result packed.
    descriptor.src = {const_cast<uint8_t*>(in), inWidth, inHeight, inStrideWidth, inHeight, NUVRA_COLOR_RGBA8888};
    descriptor.dst = {out, outWidth, outHeight, outWidth, outHeight, NUVRA_COLOR_RGBA8888};
    descriptor.rotation = chosen.rotation;
    outRotation = chosen.rotation;
    IL_LOGD("[%s] %s targetWidth : %d, targetHeight :%d,  targetOrientation = %d, flip = %d", outWidth, outHeight,
            chosen.rotation, chosen.flip);
    return nuvra_image_transform2(&descriptor, chosen.flip);
}

// Matches the MIME type exactly, including case. "image/gif" gives kGIF, not kAnimatedGIF, so a
// file recognised this way takes the general native route in decodeImage and not the animation
// decoder.
ImageFormat ImageLoader::getImageFormat(const char* mime) {
    if (mime == nullptr) {
        IL_LOGD("[%s] %s:: mime is nullptr");
        return kUnsupported;
    }
    // Each entry carries its own log format, whose two placeholders take the module and the
    // function name.
    struct MimeFormat {
        const char* mime;
        ImageFormat format;
        const char* line;
    };
    static constexpr MimeFormat kMimes[] = {
            {"image/heif", kHEIF, "[%s] %s::kHEIF"},       {"image/jpeg", kJPEG, "[%s] %s::kJPEG"},
            {"image/png", kPNG, "[%s] %s::kPNG"},          {"image/vnd.wap.wbmp", kWBMP, "[%s] %s::kWBMP"},
            {"image/bmp", kBMP, "[%s] %s::kBMP"},          {"image/gif", kGIF, "[%s] %s::kGIF"},
            {"image/x-adobe-dng", kDNG, "[%s] %s::kDNG"}, {"image/webp", kWEBP, "[%s] %s::kWEBP"},
            {"image/avif", kAVIF, "[%s] %s::kAVIF"},
    };
    for (const MimeFormat& entry : kMimes) {
        if (strcmp(mime, entry.mime) == 0) {
            __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, entry.line, kLogModule, __func__);
            return entry.format;
        }
    }
    IL_LOGD("[%s] %s::unsupporte format");
    return kUnsupported;
}

// Gets size and type from BitmapFactory without decoding pixels; parseImage uses it when the
// native parser does not know the file. Width and height are overwritten even if the type then
// proves unsupported.
ImageFormat ImageLoader::readBitmapFactoryHeaderInfo(const std::string& path, int& width, int& height, int) {
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        IL_LOGE("[%s] %s ERROR: Can't get JNIEnv");
        return kUnsupported;
    }
    FactoryCall call(env);
    if (!prepareFactoryCall(call, path, __func__)) return kUnsupported;
    jfieldID bounds = env->GetFieldID(call.optionsClass.get(), "inJustDecodeBounds", "Z");
    if (failedJni(env) || bounds == nullptr) return kUnsupported;
    // Without this flag the call below would decode the whole picture.
    env->SetBooleanField(call.options.get(), bounds, JNI_TRUE);
    // Bounds-only decoding returns null and fills the options.
    ScopedLocalRef<jobject> none = localRef(
            env, env->CallStaticObjectMethod(call.factory.get(), call.decodeFile, call.path.get(), call.options.get()));
    width = getOptionInt(env, call.optionsClass.get(), call.options.get(), "outWidth");
    height = getOptionInt(env, call.optionsClass.get(), call.options.get(), "outHeight");
    jfieldID mimeField = env->GetFieldID(call.optionsClass.get(), "outMimeType", "Ljava/lang/String;");
    // A missing field is not an error of its own: the type stays null, and getImageFormat turns
    // that into kUnsupported.
    if (failedJni(env)) mimeField = nullptr;
    ScopedLocalRef<jstring> mime(env, nullptr);
    if (mimeField != nullptr) {
        mime = localRef(env, static_cast<jstring>(env->GetObjectField(call.options.get(), mimeField)));
    }
    // Declared after the string reference so that it is destroyed first, while the string can
    // still be used to release the characters.
    UtfChars chars(env, mime.get());
    IL_LOGE("[%s] %s w = %d, h = %d, mimeType = %s", width, height, chars.get() != nullptr ? chars.get() : "null");
    return getImageFormat(chars.get());
}

// Appends one full-size block per frame to the list, and the caller owns them. Either all frames
// are added or none; frameCount and delayTime may have been set even when it fails.
bool ImageLoader::loadGIFImage(std::vector<uint8_t*>& frames, const std::string& path, int& width, int& height,
                               int& frameCount, int& delayTime) {
    if (parseImage(path, width, height) == kUnsupported) {
        IL_LOGE("[%s] %s fail to parse Image File");
        return false;
    }
    IL_LOGI("[%s] %s: Begin for width = %d, height =%d ", width, height);
    const size_t handle = NuvraAGIFDecInitHandle(path.c_str());
    IL_LOG(ANDROID_LOG_DEBUG, "createHandle", "[%s] %s  handle = %zu", handle);
    if (handle == 0) {
        IL_LOGE("[%s] %s fail to open the animation");
        return false;
    }
    frameCount = NuvraAGIFDecGetNumOfFrame(handle);
    delayTime = NuvraAGIFDecGetDelayTime(handle);
    const int64_t frameBytes = int64_t(std::max(width, 0)) * std::max(height, 0) * kBytesPerPixel;
    bool ok = frameCount > 0 && frameBytes > 0;
    // The total is checked before the first frame is allocated. Frames of 1000 x 1000 take
    // 4,000,000 bytes each, so 67 of them fit into 2^28 bytes and 68 are refused.
    if (ok && frameBytes * frameCount > kMaxAnimationBytes) {
        IL_LOGE("[%s] %s too many frames : %d of %d x %d", frameCount, width, height);
        ok = false;
    }
    // Marks where this call's frames begin, so that a failure takes back only those and leaves
    // what the caller already had in the list.
    const size_t first = frames.size();
    for (int i = 0; ok && i < frameCount; ++i) {
        uint8_t* block = newBlock(width, height);
        if (block == nullptr || NuvraAGIFDecDecodeFrame(handle, block, width, height) == 0) {
            IL_LOGE("[%s] %s fail to decode frame %d", i);
            // This block is not in the list yet, so the clean-up below would miss it. Deleting
            // null is harmless when the allocation was what failed.
            delete[] block;
            ok = false;
            break;
        }
        frames.push_back(block);
    }
    IL_LOG(ANDROID_LOG_DEBUG, "releaseHandle", "[%s] %s  handle = %zu", handle);
    // Stands before the test of ok so that the decoder is closed after a failure as well.
    NuvraAGIFDecFinish(handle);
    if (!ok) {
        for (size_t i = first; i < frames.size(); ++i) delete[] frames[i];
        frames.resize(first);
        return false;
    }
    IL_LOGI("[%s] %s w = %d, h = %d, frameNumber = %d, delayTime = %d", width, height, frameCount, delayTime);
    return true;
}

// Reads width x height x bytesPerPixel bytes as they are, starting at the offset, with no header
// and no conversion. The buffer stays null until the whole read has succeeded.
bool ImageLoader::loadRawImage(uint8_t*& buffer, const std::string& path, int width, int height, int bytesPerPixel,
                               long offset) {
    buffer = nullptr;
    // The deleter closes the stream on each way out of the function.
    std::unique_ptr<FILE, int (*)(FILE*)> file(platform::openRegularFileStream(path.c_str()), fclose);
    if (!file) {
        IL_LOGD("[%s] %s : failed");
        return false;
    }
    // The size in 64 bits, and the file must hold all of it from the offset.
    const int64_t bytes = int64_t(width) * height * bytesPerPixel;
    struct stat info {};
    // The size is taken from the open stream, not from the path, so it belongs to the file being
    // read. 4000 x 3000 at 2 bytes from offset 512 needs 24,000,512 bytes; a shorter file is
    // refused before memory is allocated.
    if (width < 1 || height < 1 || bytesPerPixel < 1 || bytes > kMaxRawImageBytes || offset < 0 ||
        fstat(fileno(file.get()), &info) != 0 || int64_t(info.st_size) < int64_t(offset) + bytes) {
        IL_LOGE("[%s] %s : failed, %lld bytes at offset %ld are not in the file", static_cast<long long>(bytes), offset);
        return false;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    // The read must deliver the full count, as the file may have changed since its size was taken.
    // On failure the block is freed by its owner.
    if (!block || fseeko(file.get(), off_t(offset), SEEK_SET) != 0 ||
        fread(block.get(), 1, size_t(bytes), file.get()) != size_t(bytes)) {
        IL_LOGE("[%s] %s : failed, short read");
        return false;
    }
    // From here on the caller owns the block.
    buffer = block.release();
    IL_LOGD("[%s] %s : success");
    return true;
}

}  // namespace ZUGraphics
