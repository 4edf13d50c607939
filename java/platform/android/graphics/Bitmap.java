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

    /**
     * A new dstWidth x dstHeight bitmap of the same configuration showing the whole source: bilinear with filter,
     * nearest pixel without. Pixel centres are mapped onto each other.
     */
    public static Bitmap createScaledBitmap(Bitmap src, int dstWidth, int dstHeight, boolean filter) {
        if (src == null) {
            throw new NullPointerException("src must not be null");
        }
        if (dstWidth <= 0 || dstHeight <= 0) {
            throw new IllegalArgumentException("width and height must be > 0");
        }
        Bitmap dst = createBitmap(dstWidth, dstHeight, src.mConfig);
        ByteBuffer in = src.pixels();
        ByteBuffer out = dst.pixels();
        int bpp = src.mConfig.bytesPerPixel;
        boolean rgb565 = src.mConfig == Config.RGB_565;
        int channels = rgb565 ? 3 : bpp;
        float[] mixed = new float[channels];
        for (int y = 0; y < dstHeight; y++) {
            float sy = clampCoord((y + 0.5f) * src.mHeight / dstHeight - 0.5f, src.mHeight);
            int y0 = filter ? (int) Math.floor(sy) : Math.min(src.mHeight - 1, (int) ((y + 0.5f) * src.mHeight / dstHeight));
            int y1 = Math.min(y0 + 1, src.mHeight - 1);
            float fy = filter ? sy - y0 : 0f;
            for (int x = 0; x < dstWidth; x++) {
                float sx = clampCoord((x + 0.5f) * src.mWidth / dstWidth - 0.5f, src.mWidth);
                int x0 = filter ? (int) Math.floor(sx) : Math.min(src.mWidth - 1, (int) ((x + 0.5f) * src.mWidth / dstWidth));
                int x1 = Math.min(x0 + 1, src.mWidth - 1);
                float fx = filter ? sx - x0 : 0f;
                for (int c = 0; c < channels; c++) {
                    float top = channel(in, src, x0, y0, c, rgb565) * (1 - fx) + channel(in, src, x1, y0, c, rgb565) * fx;
                    float bottom = channel(in, src, x0, y1, c, rgb565) * (1 - fx) + channel(in, src, x1, y1, c, rgb565) * fx;
                    mixed[c] = top * (1 - fy) + bottom * fy;
                }
                int at = y * dst.mRowBytes + x * bpp;
                if (rgb565) {
                    int value = (Math.round(mixed[0]) << 11) | (Math.round(mixed[1]) << 5) | Math.round(mixed[2]);
                    out.put(at, (byte) value);
                    out.put(at + 1, (byte) (value >> 8));
                } else {
                    for (int c = 0; c < channels; c++) {
                        out.put(at + c, (byte) Math.round(mixed[c]));
                    }
                }
            }
        }
        return dst;
    }

    private static float clampCoord(float value, int size) {
        return Math.max(0f, Math.min(value, size - 1));
    }

    // Channel c of a pixel: a byte, or for RGB 565 (little-endian 16-bit) its 5-, 6- and 5-bit fields.
    private static int channel(ByteBuffer pixels, Bitmap bitmap, int x, int y, int c, boolean rgb565) {
        int at = y * bitmap.mRowBytes + x * bitmap.mConfig.bytesPerPixel;
        if (!rgb565) {
            return pixels.get(at + c) & 0xff;
        }
        int value = (pixels.get(at) & 0xff) | ((pixels.get(at + 1) & 0xff) << 8);
        return c == 0 ? (value >> 11) & 0x1f : c == 1 ? (value >> 5) & 0x3f : value & 0x1f;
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
