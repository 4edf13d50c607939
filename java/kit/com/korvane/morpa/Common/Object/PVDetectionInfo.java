package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.PVObjectType;

/** One object detected in a portrait-video frame. */
public class PVDetectionInfo {
    public int left;
    public int top;
    public int right;
    public int bottom;
    public int angles;
    public int id;
    public PVObjectType objectType;

    public PVDetectionInfo(int left, int top, int right, int bottom, int angles, int id, PVObjectType objectType) {
        this.left = left;
        this.top = top;
        this.right = right;
        this.bottom = bottom;
        this.angles = angles;
        this.id = id;
        this.objectType = objectType;
    }
}
