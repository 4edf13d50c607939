package android.graphics;

import java.nio.Buffer;
import java.nio.ByteBuffer;

/**
 * Stand-in for the platform's bitmap: pixels in a direct buffer of rowBytes x height bytes, which native code
 * reaches through the platform's bitmap access functions (info, lock, unlock). Rows may be padded.
 */
public final class Bitmap {
    /** Pixel formats with the platform's native configuration codes. */
    public enum Config {
        ALPHA_8(1, 1),
        RGB_565(3, 2),
        ARGB_4444(4, 2),
        ARGB_8888(5, 4),
        RGBA_F16(6, 8),
        HARDWARE(7, 4),
        RGBA_1010102(8, 4);

        final int nativeInt;
        final int bytesPerPixel;

        Config(int nativeInt, int bytesPerPixel) {
            this.nativeInt = nativeInt;
            this.bytesPerPixel = bytesPerPixel;
        }

        /** The configuration of a native code; null for an unknown code. */
        static Config nativeToConfig(int nativeInt) {
            for (Config config : values()) {
                if (config.nativeInt == nativeInt) {
                    return config;
                }
            }
            return null;
        }
    }

    private final int mWidth;
    private final int mHeight;
    private final int mRowBytes;
    private final Config mConfig;
    private ByteBuffer mBuffer;
    // Native locks not yet unlocked; kept by the native bitmap access functions.
    private int mLockCount;
    private Gainmap mGainmap;

    private Bitmap(int width, int height, Config config, int rowBytes) {
        mWidth = width;
        mHeight = height;
        mConfig = config;
        mRowBytes = rowBytes;
        mBuffer = ByteBuffer.allocateDirect(rowBytes * height);
    }

    public static Bitmap createBitmap(int width, int height, Config config) {
        if (config == null) {
            throw new NullPointerException("config must not be null");
        }
        if (width <= 0 || height <= 0) {
            throw new IllegalArgumentException("width and height must be > 0");
        }
        return new Bitmap(width, height, config, Math.multiplyExact(width, config.bytesPerPixel));
    }

    /** A bitmap whose rows are rowBytes long (at least width x bytes per pixel), as decoders may deliver. */
    public static Bitmap createBitmapWithRowBytes(int width, int height, Config config, int rowBytes) {
        Bitmap bitmap = createBitmap(width, height, config);
        if (rowBytes < bitmap.mRowBytes) {
            throw new IllegalArgumentException("rowBytes shorter than a row of pixels");
        }
        return new Bitmap(width, height, config, rowBytes);
    }

    public int getWidth() {
        return mWidth;
    }

    public int getHeight() {
        return mHeight;
    }

    public int getRowBytes() {
        return mRowBytes;
    }

    public int getByteCount() {
        return mRowBytes * mHeight;
    }

    public Config getConfig() {
        return mConfig;
    }

    public boolean isRecycled() {
        return mBuffer == null;
    }

    /** Frees the pixels; locking them fails from now on. */
    public void recycle() {
        mBuffer = null;
    }

    /** Copies getByteCount() bytes from the buffer's position, which advances past them. */
    public void copyPixelsFromBuffer(Buffer src) {
        ByteBuffer source = byteBufferOf(src);
        if (source.remaining() < getByteCount()) {
            throw new RuntimeException("Buffer not large enough for pixels");
        }
        ByteBuffer target = pixels();
        ByteBuffer slice = source.slice();
        slice.limit(getByteCount());
        target.put(slice);
        source.position(source.position() + getByteCount());
    }

    /** Copies getByteCount() bytes to the buffer's position, which advances past them. */
    public void copyPixelsToBuffer(Buffer dst) {
        ByteBuffer target = byteBufferOf(dst);
        if (target.remaining() < getByteCount()) {
            throw new RuntimeException("Buffer not large enough for pixels");
        }
        target.put(pixels());
    }

    public Gainmap getGainmap() {
        return mGainmap;
    }

    public void setGainmap(Gainmap gainmap) {
        mGainmap = gainmap;
    }

    public boolean hasGainmap() {
        return mGainmap != null;
    }

    private ByteBuffer pixels() {
        if (mBuffer == null) {
            throw new IllegalStateException("Can't access a recycled bitmap");
        }
        ByteBuffer view = mBuffer.duplicate();
        view.clear();
        return view;
    }

    private static ByteBuffer byteBufferOf(Buffer buffer) {
        if (!(buffer instanceof ByteBuffer)) {
            throw new RuntimeException("unsupported Buffer subclass");
        }
        return (ByteBuffer) buffer;
    }
}
