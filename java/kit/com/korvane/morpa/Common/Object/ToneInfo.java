package com.korvane.morpa.Common.Object;

/** The ten tone values of an item or a tone key frame, one per tone type. */
public class ToneInfo {
    public static final int TONE_COUNT = 10;

    public float[] tones;

    public ToneInfo() {
        tones = new float[TONE_COUNT];
    }

    public ToneInfo(float[] tones) {
        this.tones = tones;
    }

    public float[] getToneArray() {
        return tones;
    }
}
