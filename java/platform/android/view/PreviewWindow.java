package android.view;

/**
 * Stand-in for the app's preview window (the view whose surface an app hands to the engine): a native window of
 * the given size whose consumer records every frame queued to it, keeps its RGBA pixels when asked and can save
 * them as PNG. getSurface() is the Surface to pass to the engine; release() ends the window.
 */
public final class PreviewWindow {
    static {
        System.loadLibrary("cutline_platform");
    }

    private long mHandle;
    private final Surface mSurface;

    public PreviewWindow(int width, int height) {
        if (width <= 0 || height <= 0) {
            throw new IllegalArgumentException("width and height must be > 0");
        }
        mHandle = nativeCreate(width, height);
        mSurface = new Surface(nativeSurfaceHandle(mHandle));
    }

    public Surface getSurface() {
        return mSurface;
    }

    /** Keeps the pixels of the frames that arrive from now on (off by default). */
    public synchronized void setKeepPixels(boolean keep) {
        nativeSetKeepPixels(checked(), keep);
    }

    public synchronized int getFrameCount() {
        return nativeFrameCount(checked());
    }

    /** True once at least count frames have arrived, false after timeoutMs. */
    public boolean waitForFrames(int count, long timeoutMs) {
        long handle;
        synchronized (this) {
            handle = checked();
        }
        return nativeWaitForFrames(handle, count, timeoutMs);
    }

    /** The frame's presentation time in nanoseconds, as the producer queued it. */
    public synchronized long getFrameTimestampNs(int index) {
        return nativeFrameTimestampNs(checked(), index);
    }

    /** The frame's kept pixels, width x 4 bytes a row (R, G, B, A), top row first; null without them. */
    public synchronized byte[] getFramePixels(int index) {
        return nativeFramePixels(checked(), index);
    }

    /** Saves a frame with kept pixels as PNG; false when it has none or the file cannot be written. */
    public synchronized boolean saveFrame(int index, String path) {
        return nativeSaveFrame(checked(), index, path);
    }

    /** Ends the window: the surface becomes invalid and later frames are not taken. */
    public synchronized void release() {
        if (mHandle != 0) {
            mSurface.release();
            nativeRelease(mHandle);
            mHandle = 0;
        }
    }

    private long checked() {
        if (mHandle == 0) {
            throw new IllegalStateException("preview window released");
        }
        return mHandle;
    }

    private static native long nativeCreate(int width, int height);
    private static native long nativeSurfaceHandle(long window);
    private static native void nativeSetKeepPixels(long window, boolean keep);
    private static native int nativeFrameCount(long window);
    private static native boolean nativeWaitForFrames(long window, int count, long timeoutMs);
    private static native long nativeFrameTimestampNs(long window, int index);
    private static native byte[] nativeFramePixels(long window, int index);
    private static native boolean nativeSaveFrame(long window, int index, String path);
    private static native void nativeRelease(long window);
}
