package com.korvane.morpa.Common.Object;

/** The reference stream an export's bitrate is measured against. */
public class ContentReferenceInfo {
    public int bitrate;
    public int width;
    public int height;

    public ContentReferenceInfo() {}

    public ContentReferenceInfo(int width, int height, int bitrate) {
        this.width = width;
        this.height = height;
        this.bitrate = bitrate;
    }
}
