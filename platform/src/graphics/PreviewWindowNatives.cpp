// The natives behind the Java stand-in android.view.PreviewWindow, the app's preview window: each window is a
// PreviewSurface held by one strong reference from Java until release; its handle for the engine is the
// surface's registered handle.
#include <jni.h>
#include <platform/PreviewSurface.h>

namespace {

// Turns calls from Java into calls on a native preview window, whose address Java keeps as a long.
// Creation takes a strong reference and release drops it, so the value must come from nativeCreate
// and must not be used after nativeRelease. Frames are addressed by arrival number, and the calls
// that read one work on a copy.
platform::PreviewSurface* windowOf(jlong window) {
    return reinterpret_cast<platform::PreviewSurface*>(window);
}

}  // namespace

extern "C" JNIEXPORT jlong JNICALL Java_android_view_PreviewWindow_nativeCreate(JNIEnv*, jclass, jint width,
                                                                                 jint height) {
    auto* window = new platform::PreviewSurface(width, height);
    // Without this reference nothing here would own the object; nativeRelease drops it.
    window->incStrong(nullptr);
    return reinterpret_cast<jlong>(window);
}

// Returns the key under which the surface is registered, which is what the engine takes, not the
// window value the other calls expect.
extern "C" JNIEXPORT jlong JNICALL Java_android_view_PreviewWindow_nativeSurfaceHandle(JNIEnv*, jclass,
                                                                                        jlong window) {
    return windowOf(window)->handle();
}

extern "C" JNIEXPORT void JNICALL Java_android_view_PreviewWindow_nativeSetKeepPixels(JNIEnv*, jclass, jlong window,
                                                                                       jboolean keep) {
    windowOf(window)->setKeepPixels(keep == JNI_TRUE);
}

extern "C" JNIEXPORT jint JNICALL Java_android_view_PreviewWindow_nativeFrameCount(JNIEnv*, jclass, jlong window) {
    return static_cast<jint>(windowOf(window)->frameCount());
}

extern "C" JNIEXPORT jboolean JNICALL Java_android_view_PreviewWindow_nativeWaitForFrames(JNIEnv*, jclass,
                                                                                           jlong window, jint count,
                                                                                           jlong timeoutMs) {
    // A negative count would become a huge size_t and wait out the whole timeout.
    if (count < 0) return JNI_FALSE;
    return windowOf(window)->waitForFrames(static_cast<size_t>(count), timeoutMs) ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jlong JNICALL Java_android_view_PreviewWindow_nativeFrameTimestampNs(JNIEnv*, jclass,
                                                                                           jlong window, jint index) {
    platform::PreviewSurface::Frame frame;
    // -1 covers a negative index, a frame that has not arrived and one whose record was dropped.
    if (index < 0 || !windowOf(window)->frameAt(static_cast<size_t>(index), &frame)) return -1;
    return frame.timestampNs;
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_android_view_PreviewWindow_nativeFramePixels(JNIEnv* env, jclass,
                                                                                           jlong window, jint index) {
    platform::PreviewSurface::Frame frame;
    // Null also answers for a frame recorded while pixels were not kept.
    if (index < 0 || !windowOf(window)->frameAt(static_cast<size_t>(index), &frame) || frame.pixels.empty()) {
        return nullptr;
    }
    const auto length = static_cast<jsize>(frame.pixels.size());
    jbyteArray pixels = env->NewByteArray(length);
    // When the array cannot be allocated, an exception is pending, and returning null lets Java
    // throw it.
    if (pixels != nullptr) {
        env->SetByteArrayRegion(pixels, 0, length, reinterpret_cast<const jbyte*>(frame.pixels.data()));
    }
    return pixels;
}

extern "C" JNIEXPORT jboolean JNICALL Java_android_view_PreviewWindow_nativeSaveFrame(JNIEnv* env, jclass,
                                                                                       jlong window, jint index,
                                                                                       jstring path) {
    platform::PreviewSurface::Frame frame;
    // The path is checked before JNI reads it, as GetStringUTFChars must not be given null.
    if (path == nullptr || index < 0 || !windowOf(window)->frameAt(static_cast<size_t>(index), &frame)) {
        return JNI_FALSE;
    }
    const char* chars = env->GetStringUTFChars(path, nullptr);
    if (chars == nullptr) return JNI_FALSE;
    // False for a frame without pixels as well as for a failed write.
    const bool written = platform::PreviewSurface::writePng(frame, chars);
    // Runs for either result, since the characters belong to the JVM until released.
    env->ReleaseStringUTFChars(path, chars);
    return written ? JNI_TRUE : JNI_FALSE;
}

// If this was the last reference, the destructor joins the consumer thread, so the call can block
// until the frame in hand is finished.
extern "C" JNIEXPORT void JNICALL Java_android_view_PreviewWindow_nativeRelease(JNIEnv*, jclass, jlong window) {
    windowOf(window)->decStrong(nullptr);
}
