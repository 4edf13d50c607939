package com.korvane.morpa.Common.Object;

/** The embedding of one speaker; `size` is the number of values in use. */
public class SpeakerIDInfo {
    public float[] data;
    public int size;

    public SpeakerIDInfo(float[] data, int size) {
        this.data = data;
        this.size = size;
    }

    public float[] getData() {
        return data;
    }
}
