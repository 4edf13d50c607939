package com.korvane.morpa.Common.Object;

/** Adjustments applied together with a filter; 0 is neutral. */
public class FilterOption {
    public float contrast;
    public float saturation;
    public float temperature;
    public float grain;

    public FilterOption() {}

    public FilterOption(float contrast, float saturation, float temperature, float grain) {
        this.contrast = contrast;
        this.saturation = saturation;
        this.temperature = temperature;
        this.grain = grain;
    }
}
