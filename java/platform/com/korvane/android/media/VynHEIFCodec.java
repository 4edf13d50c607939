package com.korvane.android.media;

import android.graphics.Bitmap;
import android.graphics.BitmapFactory;

/**
 * Stand-in for the device's HEIF codec class: full-size HEIF decoding, colour premultiplied by alpha, through natives
 * of the platform layer.
 */
public final class VynHEIFCodec {
    static {
        System.loadLibrary("cutline_platform");
    }

    private VynHEIFCodec() {}

    /** The HEIF file at full size (the options are not read); null when it cannot be decoded. */
    public static Bitmap decodeFile(String pathName, BitmapFactory.Options opts) {
        return pathName != null ? nativeDecodeFile(pathName) : null;
    }

    private static native Bitmap nativeDecodeFile(String path);
}
