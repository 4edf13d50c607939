package com.korvane.morpa.Common.Object;

/** One tone adjustment of an item's tone map. */
public class Tone {
    public int intensity;

    public Tone(int intensity) {
        this.intensity = intensity;
    }

    public int getIntensity() {
        return intensity;
    }
}
