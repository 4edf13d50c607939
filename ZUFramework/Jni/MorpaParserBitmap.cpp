// Pixels across the Java boundary (Java bitmaps out, capture buffers in as Java bitmaps with gain maps) and
// the doodle strokes of the pen input.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "ZUUtils/JavaVmHelper.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/GlimraFrame.h"
#include "editmodel/Item.h"
#include "editmodel/Manager.h"
#include "editmodel/ZuCoreContext.h"

namespace ZUFramework {
namespace {

// Moves pixels between native memory and Java bitmaps, and reads pen strokes from Java lists into
// native objects. For output, the shape of the bitmap is worked out first, then an empty Java
// bitmap is made and the pixels are copied in through a byte array; a capture does this twice, for
// the picture and for its gain map, and then joins the two. The builders take over the pixel
// buffers they are given and free them on success and failure alike. Strokes are read from the
// outside in: list, stroke, point.
constexpr int kNoItem = -1;
// The platform's native code of ARGB_8888 in Bitmap$Config.
constexpr jint kNativeConfigArgb8888 = 5;
// The 64-bit type makes the size products below 64-bit as well. A picture of 30000 x 30000 pixels
// needs 3,600,000,000 bytes, which does not fit an int.
constexpr int64_t kBytesPerPixel = 4;
// A static doodle of a content other than SDR keeps 8 bytes per pixel, twice the SDR doodle's 4.
constexpr int64_t kHdrDoodleFactor = 2;
// The doodle's mask has one byte per pixel: four mask bytes fill one 4-byte row of the 1-pixel-wide bitmap.
constexpr int64_t kMaskBytesPerRow = 4;
// The penType ordinal for which parseDoodleStroke logs a missing pattern URI.
constexpr int kPatternPen = 5;
// Java arrays are indexed by a 32-bit signed int, so no byte array can be longer than this. Sizes
// are compared with it before they are narrowed to jint.
constexpr int64_t kMaxJavaArrayBytes = std::numeric_limits<jint>::max();

// Clears a pending Java exception (described) and logs the step that raised it; true when there was one.
bool failedAt(JNIEnv* env, const char* function, const char* step) {
    // Most JNI calls are not allowed while an exception is pending, so it has to be cleared before
    // the caller goes on, even if the caller only returns null.
    if (!ZUUtils::JavaVmHelper::clearJavaExceptionIfThrown(env)) {
        return false;
    }
    __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s %s threw", kLogModule, function, step);
    return true;
}

// The shape of the Java bitmap for a buffer and the number of bytes the buffer holds.
struct BitmapShape {
    // Kept in 64 bits until createBitmapFromBuffer has checked the total, because the
    // one-pixel-wide doodle layout turns the whole pixel count into a height.
    int64_t width = 0;
    int64_t height = 0;
    int64_t sourceBytes = 0;
};

// With an item id: the static doodle of that item, its layout chosen by the item's content colour type. False
// (logged) when the id names no item.
bool shapeFor(int width, int height, int itemId, BitmapShape* shape) {
    // One operand is widened before the multiplication, since widening the finished int product
    // would come too late to stop an overflow.
    const int64_t pixelCount = static_cast<int64_t>(width) * height;
    if (itemId == kNoItem) {
        shape->width = width;
        shape->height = height;
        shape->sourceBytes = pixelCount * kBytesPerPixel;
        return true;
    }
    int64_t factor = 1;
    {
        // The lock covers the lookups of the item and its content and ends with this block, so it
        // is not held during the slow Java calls that follow.
        std::unique_lock<std::mutex> root = lockEditModelRoot();
        ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
        std::shared_ptr<ZUCore::Item> item =
                std::dynamic_pointer_cast<ZUCore::Item>(context->getItemManager()->get(itemId));
        // The cast also gives null when the id belongs to something that is not an Item, so that
        // case is refused in the same way.
        if (!item) {
            __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s item %d does not exist", kLogModule,
                                "createBitmapFromBuffer", itemId);
            return false;
        }
        std::shared_ptr<ZUCore::Content> content =
                std::dynamic_pointer_cast<ZUCore::Content>(context->getContentManager()->get(item->getContent()));
        // An item without content keeps factor 1, the SDR layout.
        if (content && content->getColorType() != ZUCore::CONTENT_COLOR_SDR) {
            factor = kHdrDoodleFactor;
        }
    }
    // Rows are rounded up so that every mask byte has its place.
    shape->width = 1;
    shape->height = pixelCount * factor + (pixelCount + kMaskBytesPerRow - 1) / kMaskBytesPerRow;
    shape->sourceBytes = pixelCount * factor * kBytesPerPixel + pixelCount;
    return true;
}

// Makes an empty ARGB_8888 bitmap by calling the static Java method createBitmap. Every lookup and
// call is checked before its result is used by the next step, and a failed step gives an empty
// reference, which the caller has to test.
ScopedLocalRef<jobject> newBitmap(JNIEnv* env, jint width, jint height) {
    const char* function = "createBitmapFromBuffer";
    ScopedLocalRef<jobject> none(env, nullptr);
    ScopedLocalRef<jclass> bitmapClass(env, env->FindClass("android/graphics/Bitmap"));
    if (failedAt(env, function, "FindClass Bitmap") || !bitmapClass) {
        return none;
    }
    jmethodID createBitmap = env->GetStaticMethodID(bitmapClass.get(), "createBitmap",
                                                    "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;");
    // A failed method lookup raises a Java error, which failedAt logs and clears; the null test
    // keeps an invalid id from ever being called.
    if (failedAt(env, function, "createBitmap lookup") || createBitmap == nullptr) {
        return none;
    }
    ScopedLocalRef<jclass> configClass(env, env->FindClass("android/graphics/Bitmap$Config"));
    if (failedAt(env, function, "FindClass Bitmap$Config") || !configClass) {
        return none;
    }
    jmethodID nativeToConfig =
            env->GetStaticMethodID(configClass.get(), "nativeToConfig", "(I)Landroid/graphics/Bitmap$Config;");
    if (failedAt(env, function, "nativeToConfig lookup") || nativeToConfig == nullptr) {
        return none;
    }
    ScopedLocalRef<jobject> config(env,
                                   env->CallStaticObjectMethod(configClass.get(), nativeToConfig, kNativeConfigArgb8888));
    if (failedAt(env, function, "nativeToConfig")) {
        return none;
    }
    ScopedLocalRef<jobject> bitmap(
            env, env->CallStaticObjectMethod(bitmapClass.get(), createBitmap, width, height, config.get()));
    if (failedAt(env, function, "createBitmap")) {
        return none;
    }
    return bitmap;
}

// Copies count bytes of the pixels into the bitmap through a Java byte array of arrayLength bytes (at least count,
// zero after it) wrapped in a ByteBuffer. False (logged) on failure.
bool copyIntoBitmap(JNIEnv* env, jobject bitmap, const uint8_t* pixels, jint count, jint arrayLength) {
    const char* function = "createBitmapFromBuffer";
    // Java fills a new array with zeros, which is what provides the zero bytes after count.
    ScopedLocalRef<jbyteArray> array(env, env->NewByteArray(arrayLength));
    if (!array) {
        // A failed allocation leaves an OutOfMemoryError pending, which has to go before further
        // JNI calls are made.
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s can't alloc ByteArray", kLogModule, function);
        return false;
    }
    // Java throws when count is larger than the array, so arrayLength must be at least count.
    env->SetByteArrayRegion(array.get(), 0, count, reinterpret_cast<const jbyte*>(pixels));
    if (failedAt(env, function, "SetByteArrayRegion")) {
        return false;
    }
    ScopedLocalRef<jclass> byteBufferClass(env, env->FindClass("java/nio/ByteBuffer"));
    if (failedAt(env, function, "FindClass ByteBuffer") || !byteBufferClass) {
        return false;
    }
    jmethodID wrap = env->GetStaticMethodID(byteBufferClass.get(), "wrap", "([B)Ljava/nio/ByteBuffer;");
    if (failedAt(env, function, "wrap lookup") || wrap == nullptr) {
        return false;
    }
    // wrap uses the array itself as storage and starts at position 0, so the pixels are not copied
    // again here and the bitmap reads them from the first byte.
    ScopedLocalRef<jobject> wrapped(env, env->CallStaticObjectMethod(byteBufferClass.get(), wrap, array.get()));
    if (failedAt(env, function, "wrap") || !wrapped) {
        return false;
    }
    ScopedLocalRef<jclass> bitmapClass(env, env->GetObjectClass(bitmap));
    jmethodID copyPixelsFromBuffer = env->GetMethodID(bitmapClass.get(), "copyPixelsFromBuffer", "(Ljava/nio/Buffer;)V");
    if (failedAt(env, function, "copyPixelsFromBuffer lookup") || copyPixelsFromBuffer == nullptr) {
        return false;
    }
    // The bitmap throws if the buffer has fewer bytes left than it needs, so arrayLength must also
    // cover the whole bitmap, not just count.
    env->CallVoidMethod(bitmap, copyPixelsFromBuffer, wrapped.get());
    return !failedAt(env, function, "copyPixelsFromBuffer");
}

// Calls a gain-map setter of one or three floats and logs the call.
void setGainmapValues(JNIEnv* env, jobject gainmap, jclass cls, const char* name, const float* values, int count) {
    const char* function = "createGainMap";
    // The count selects the Java signature: 1 gives a setter of one float, and any other count a
    // setter of three. In the second case values must hold at least three floats.
    jmethodID method = env->GetMethodID(cls, name, count == 1 ? "(F)V" : "(FFF)V");
    if (failedAt(env, function, name) || method == nullptr) {
        return;
    }
    if (count == 1) {
        env->CallVoidMethod(gainmap, method, values[0]);
        __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] %s, %s(%f)", kLogModule, function, name, values[0]);
    } else {
        env->CallVoidMethod(gainmap, method, values[0], values[1], values[2]);
        __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] %s, %s(%f,%f,%f)", kLogModule, function, name,
                            values[0], values[1], values[2]);
    }
    // The result is dropped on purpose: a setter that throws is logged and cleared, and the
    // remaining setters can still run.
    failedAt(env, function, name);
}

}  // namespace

// Copies the pixels of a Java bitmap into a new Java byte array, using a ByteBuffer as the
// go-between. Null means failure, with the cause recorded in the parser's fault state or by
// checkJavaException.
jbyteArray MorpaParser::parseBitmap(JNIEnv* env, jobject bitmap) {
    const jint rowBytes = callIntMethod(env, bitmap, "getRowBytes");
    const jint height = callIntMethod(env, bitmap, "getHeight");
    if (javaReadFailed()) {
        return nullptr;
    }
    // Row bytes are used rather than the width, so row padding is included and the bytes per pixel
    // need not be known. For example, 16000 row bytes and 3000 rows give 48,000,000 bytes.
    const int64_t size = static_cast<int64_t>(rowBytes) * height;
    if (rowBytes < 0 || height < 0 || size > kMaxJavaArrayBytes) {
        noteJavaReadFault(env, "bitmap of " + std::to_string(rowBytes) + " x " + std::to_string(height) +
                                       " bytes cannot be copied");
        return nullptr;
    }
    ScopedLocalRef<jclass> byteBufferClass(env, env->FindClass("java/nio/ByteBuffer"));
    // A class that was not found leads to a null method id too, so the single test below covers
    // both lookups.
    jmethodID allocate = byteBufferClass ? env->GetStaticMethodID(byteBufferClass.get(), "allocate",
                                                                  "(I)Ljava/nio/ByteBuffer;")
                                         : nullptr;
    if (allocate == nullptr) {
        noteJavaReadFault(env, "ByteBuffer.allocate not found");
        return nullptr;
    }
    // allocate gives a buffer on the Java heap that is backed by an array. The later call to
    // array() depends on that, and a direct buffer would not guarantee it.
    ScopedLocalRef<jobject> buffer(
            env, env->CallStaticObjectMethod(byteBufferClass.get(), allocate, static_cast<jint>(size)));
    if (checkJavaException(env, "ByteBuffer.allocate") || !buffer) {
        return nullptr;
    }
    ScopedLocalRef<jclass> bitmapClass(env, env->GetObjectClass(bitmap));
    jmethodID copyPixelsToBuffer = env->GetMethodID(bitmapClass.get(), "copyPixelsToBuffer", "(Ljava/nio/Buffer;)V");
    if (copyPixelsToBuffer == nullptr) {
        noteJavaReadFault(env, "Bitmap.copyPixelsToBuffer not found");
        return nullptr;
    }
    env->CallVoidMethod(bitmap, copyPixelsToBuffer, buffer.get());
    if (checkJavaException(env, "Bitmap.copyPixelsToBuffer")) {
        return nullptr;
    }
    // array() returns the buffer's own storage, already filled, without another copy. release()
    // hands the local reference to the caller instead of deleting it on return.
    return static_cast<jbyteArray>(callObjectMethod(env, buffer.get(), "array", "()[B").release());
}

// Takes over the buffer, which must come from new[], and frees it on every way out. It checks the
// size, lets shapeFor choose the layout, makes the bitmap and copies the pixels. The caller gets a
// local reference, or null when a step fails, and must not use the buffer afterwards.
jobject MorpaParser::createBitmapFromBuffer(JNIEnv* env, int width, int height, uint8_t* buffer, int itemId,
                                            int byteCount) {
    MP_LOGI("[%s] %s enter");
    // Owned from here on, whatever happens.
    std::unique_ptr<uint8_t[]> pixels(buffer);
    if (!pixels) {
        MP_LOGE("[%s] %s no pixel buffer");
        return nullptr;
    }
    if (width < 1 || height < 1) {
        MP_LOGE("[%s] %s invalid size width = %d, height = %d", width, height);
        return nullptr;
    }
    BitmapShape shape;
    if (!shapeFor(width, height, itemId, &shape)) {
        return nullptr;
    }
    const int64_t bitmapBytes = shape.width * shape.height * kBytesPerPixel;
    // A byteCount of 1 or more is the length of the buffer as the caller knows it; otherwise the
    // length follows from the shape. The buffer must really hold that many bytes, as all of them
    // are read.
    const int64_t count = byteCount >= 1 ? byteCount : shape.sourceBytes;
    // This has to come before the casts to jint below, which would cut larger numbers without
    // notice.
    if (bitmapBytes > kMaxJavaArrayBytes || count > kMaxJavaArrayBytes) {
        MP_LOGE("[%s] %s bitmap of %lld x %lld pixels is too large", static_cast<long long>(shape.width),
                static_cast<long long>(shape.height));
        return nullptr;
    }
    ScopedLocalRef<jobject> bitmap = newBitmap(env, static_cast<jint>(shape.width), static_cast<jint>(shape.height));
    if (!bitmap) {
        MP_LOGE("[%s] %s Bitmap cannot be made");
        return nullptr;
    }
    // The array holds the whole bitmap even when the buffer is shorter, so that the copy into the bitmap
    // never runs short.
    if (!copyIntoBitmap(env, bitmap.get(), pixels.get(), static_cast<jint>(count),
                        static_cast<jint>(std::max(count, bitmapBytes)))) {
        return nullptr;
    }
    // Without release() the scoped reference would delete the local reference on return and the
    // caller would get a dead one.
    return bitmap.release();
}

// Builds the picture, then its gain map, and attaches the second to the first. It is all or
// nothing: a picture whose gain map cannot be made or attached is dropped and null is returned.
jobject MorpaParser::createGlimraFrameFromBuffer(JNIEnv* env, int itemId, int width, int height,
                                                 ZUCore::MainFrame& mainFrame, ZUCore::Gainmap& gainmap) {
    MP_LOGI("[%s] %s enter itemId %d", itemId);
    // Both buffers pass to the builders, which free them.
    uint8_t* mainPixels = mainFrame.pixels;
    // The record gives up its pointer before the builder frees the memory, so nothing can reach or
    // free the pixels through mainFrame later.
    mainFrame.pixels = nullptr;
    // The main picture is width x height whatever was captured: an item's capture is no static doodle.
    ScopedLocalRef<jobject> bitmap(env, createBitmapFromBuffer(env, width, height, mainPixels, kNoItem, mainFrame.size));
    // Without the main bitmap the gain-map buffer goes with its record.
    ScopedLocalRef<jobject> javaGainmap(env, bitmap ? createGainMap(env, gainmap) : nullptr);
    // createGainMap is skipped when the main bitmap is missing, so this one test stands for a
    // failure of either.
    if (!bitmap || !javaGainmap) {
        MP_LOGE("[%s] %s the capture cannot be made into a bitmap with its gain map");
        return nullptr;
    }
    ScopedLocalRef<jclass> bitmapClass(env, env->GetObjectClass(bitmap.get()));
    jmethodID setGainmap = env->GetMethodID(bitmapClass.get(), "setGainmap", "(Landroid/graphics/Gainmap;)V");
    if (failedAt(env, __func__, "setGainmap lookup") || setGainmap == nullptr) {
        return nullptr;
    }
    env->CallVoidMethod(bitmap.get(), setGainmap, javaGainmap.get());
    if (failedAt(env, __func__, "setGainmap")) {
        return nullptr;
    }
    return bitmap.release();
}

// Takes the pixels out of the record, turns them into a bitmap of the gain map's own size, wraps
// that in an android.graphics.Gainmap and then sets its numbers. The pixels are used up, so a
// second call with the same record gives null.
jobject MorpaParser::createGainMap(JNIEnv* env, ZUCore::Gainmap& gainmap) {
    uint8_t* pixels = gainmap.pixels;
    gainmap.pixels = nullptr;
    ScopedLocalRef<jobject> contents(
            env, createBitmapFromBuffer(env, gainmap.width, gainmap.height, pixels, kNoItem, gainmap.size));
    // An empty pixel pointer and a width or height below 1 also end here, as
    // createBitmapFromBuffer answers them with null.
    if (!contents) {
        return nullptr;
    }
    ScopedLocalRef<jclass> cls(env, env->FindClass("android/graphics/Gainmap"));
    if (failedAt(env, __func__, "FindClass Gainmap") || !cls) {
        return nullptr;
    }
    jmethodID init = env->GetMethodID(cls.get(), "<init>", "(Landroid/graphics/Bitmap;)V");
    if (failedAt(env, __func__, "Gainmap constructor lookup") || init == nullptr) {
        return nullptr;
    }
    ScopedLocalRef<jobject> result(env, env->NewObject(cls.get(), init, contents.get()));
    if (failedAt(env, __func__, "Gainmap constructor") || !result) {
        return nullptr;
    }
    // These five settings have one value per colour channel and the two after them a single value.
    // A setter that fails is only logged, so the gain map is still returned, with Java's default
    // for that setting.
    setGainmapValues(env, result.get(), cls.get(), "setRatioMax", gainmap.ratioMax, ZUCore::kGainmapChannelCount);
    setGainmapValues(env, result.get(), cls.get(), "setRatioMin", gainmap.ratioMin, ZUCore::kGainmapChannelCount);
    setGainmapValues(env, result.get(), cls.get(), "setGamma", gainmap.gamma, ZUCore::kGainmapChannelCount);
    setGainmapValues(env, result.get(), cls.get(), "setEpsilonHdr", gainmap.epsilonHdr, ZUCore::kGainmapChannelCount);
    setGainmapValues(env, result.get(), cls.get(), "setEpsilonSdr", gainmap.epsilonSdr, ZUCore::kGainmapChannelCount);
    // The address of the single float serves as an array of one, which fits the count of 1 and
    // picks the one-float signature.
    setGainmapValues(env, result.get(), cls.get(), "setDisplayRatioForFullHdr", &gainmap.displayRatioForFullHdr, 1);
    setGainmapValues(env, result.get(), cls.get(), "setMinDisplayRatioForHdrTransition",
                     &gainmap.minDisplayRatioForHdrTransition, 1);
    return result.release();
}

// Fills a stroke the caller has made, first its pen settings and then its points. The points
// already in the stroke are not cleared here, so it is meant for a fresh stroke, as
// addDoodleStrokeList passes.
void MorpaParser::parseDoodleStroke(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    const int penType = readEnumField(env, object, "penType", sig::kPenType);
    const jint strokeColor = readIntField(env, object, "strokeColor");
    const jint strokeSize = readIntField(env, object, "strokeSize");
    const jint mosaicStrength = readIntField(env, object, "mosaicStrength");
    const bool isAuto = readBoolField(env, object, "isAuto");
    stroke->setStrokeColor(strokeColor);
    stroke->setStrokeSize(strokeSize);
    stroke->setMosaicStrength(mosaicStrength);
    // The pen type is stored as the Java ordinal.
    stroke->setPenType(static_cast<decltype(stroke->getPenType())>(penType));
    stroke->setIsAuto(isAuto);
    std::string patternUri;
    if (readStringField(env, object, "patternURI", &patternUri)) {
        stroke->setPatternUri(patternUri);
    } else if (penType == kPatternPen && !javaReadFailed()) {
        MP_LOGE("[%s] %s : patternUri from SDK is null => should set patternUri when use patternDoodle at SDK");
    }
    addDoodlePointList(env, object, stroke);
}

void MorpaParser::addDoodlePointList(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    // The name is taken outside the lambda, because __func__ inside it would name the lambda's own
    // call operator.
    const char* function = __func__;
    ScopedLocalRef<jobject> pointList = readObjectField(env, object, "pointList", sig::kArrayList);
    jint size = 0;
    // A stroke without a point list has no points.
    if (pointList) {
        size = forEachListElement(env, pointList.get(), [&](jint, jobject element) {
            if (element == nullptr) {
                __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s : doodlePoint from SDK is null",
                                    kLogModule, function);
                // Leaves only this callback, so a null point is skipped without giving up the
                // stroke.
                return;
            }
            auto point = std::make_shared<ZUCore::DoodlePoint>();
            parseDoodlePoint(env, element, point);
            stroke->addPoint(point);
        });
    }
    // The size can come back negative from the list walk, and the log then shows 0.
    MP_LOGI("[%s] %s end : DoodlePoint size: %d ", std::max<jint>(size, 0));
}

void MorpaParser::parseDoodlePoint(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::DoodlePoint>& point) {
    const jfloat x = readFloatField(env, object, "x");
    const jfloat y = readFloatField(env, object, "y");
    const jfloat pressure = readFloatField(env, object, "pressure");
    const jfloat tanX = readFloatField(env, object, "tanX");
    const jfloat tanY = readFloatField(env, object, "tanY");
    const jlong timeStamp = readLongField(env, object, "timeStamp");
    point->setPoint(x, y);
    point->setPressure(pressure);
    point->setTangent(tanX, tanY);
    point->setTimeStamp(timeStamp);
}

// Appends the points to the caller's vector and leaves what is already in it, unlike
// addDoodleStrokeList, which starts by clearing.
void MorpaParser::parseDoodlePointList(JNIEnv* env, jobject list,
                                       std::vector<std::shared_ptr<ZUCore::DoodlePoint>>& points) {
    walkArrayList(env, list, [&](jint, jobject element) {
        auto point = std::make_shared<ZUCore::DoodlePoint>();
        parseDoodlePoint(env, element, point);
        points.push_back(point);
    });
}

// Replaces the contents of the vector with the strokes of the Java list, in list order. Each
// stroke is fully read, points included, before it is added.
void MorpaParser::addDoodleStrokeList(
        JNIEnv* env, jobject list, const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodleStroke>>>& strokes) {
    const char* function = __func__;
    // The size is read only for the log line; the walk below goes by the list itself.
    const jint size = listSize(env, list);
    MP_LOGI("[%s] %s enter : DoodleStroke size: %d ", size);
    // The vector is emptied in place, so everyone who shares this pointer sees the old strokes go
    // and the new ones arrive.
    strokes->clear();
    forEachListElement(env, list, [&](jint index, jobject element) {
        auto stroke = std::make_shared<ZUCore::DoodleStroke>();
        parseDoodleStroke(env, element, stroke);
        strokes->push_back(stroke);
        __android_log_print(ANDROID_LOG_INFO, kTagParser,
                            "[%s] %s :%dth's strokeColor: %d , mosaicStrength: %d, patternUri: %s, penType: %d, "
                            "pointListSize : %d",
                            kLogModule, function, index, stroke->getStrokeColor(), stroke->getMosaicStrength(), stroke->getPatternUri().c_str(),
                static_cast<int>(stroke->getPenType()), static_cast<int>(stroke->getPointListSize()));
    });
    MP_LOGI("[%s] %s end");
}

}  // namespace ZUFramework
