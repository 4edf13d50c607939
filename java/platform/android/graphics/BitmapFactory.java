package android.graphics;

/**
 * Stand-in for the platform's bitmap decoder: reads JPEG, PNG, BMP, WBMP, GIF, DNG, HEIF, WEBP and AVIF files
 * through natives of the platform layer. Decoded bitmaps are ARGB_8888 with padded rows, their colour premultiplied by
 * alpha unless inPremultiplied is cleared. JPEG decodes at the largest power of two not above the sample size; other
 * formats at exactly the sample size.
 */
public class BitmapFactory {
    static {
        System.loadLibrary("cutline_platform");
    }

    /** Decoding options: bounds-only decoding, the sample size, straight alpha, and what the header said. */
    public static class Options {
        public boolean inJustDecodeBounds;
        public int inSampleSize;
        public boolean inPremultiplied = true;
        public int outWidth;
        public int outHeight;
        public String outMimeType;
    }

    public static Bitmap decodeFile(String pathName) {
        return decodeFile(pathName, null);
    }

    /** The decoded file; null when it cannot be decoded, and always with inJustDecodeBounds. */
    public static Bitmap decodeFile(String pathName, Options opts) {
        if (pathName == null) {
            return null;
        }
        int[] size = new int[2];
        String mime = nativeReadHeader(pathName, size);
        if (opts != null) {
            opts.outMimeType = mime;
            opts.outWidth = mime != null ? size[0] : -1;
            opts.outHeight = mime != null ? size[1] : -1;
            if (opts.inJustDecodeBounds) {
                return null;
            }
        }
        if (mime == null) {
            return null;
        }
        int sampleSize = opts != null && opts.inSampleSize > 1 ? opts.inSampleSize : 1;
        return nativeDecode(pathName, sampleSize, opts == null || opts.inPremultiplied);
    }

    private static native String nativeReadHeader(String path, int[] size);

    private static native Bitmap nativeDecode(String path, int sampleSize, boolean premultiplied);
}
