package com.korvane.morpa.Content;

import android.graphics.Bitmap;

import com.korvane.morpa.Common.Type.ContentType;

/** A still image, from a bitmap or from a file. */
public class Image extends Content {
    /** Where the pixels come from. */
    public enum ImageStorageType {
        BITMAP, FILE
    }

    public boolean needUpdate;
    public ImageStorageType imageStorageType;
    public Bitmap bitmap;
    public String filePath;
    public int targetWidth;
    public int targetHeight;
    public int orientation;

    public Image(int id, String name) {
        super(ContentType.IMAGE, id, name);
    }
}
