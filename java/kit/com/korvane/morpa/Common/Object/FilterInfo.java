package com.korvane.morpa.Common.Object;

/** The value of a filter key frame: a filter, its intensity and its adjustments. */
public class FilterInfo {
    public Filter filter;
    public float intensity;
    public FilterOption filterOption;

    public FilterInfo(Filter filter, float intensity, FilterOption filterOption) {
        this.filter = filter;
        this.intensity = intensity;
        this.filterOption = filterOption;
    }

    public Filter getFilter() {
        return filter;
    }

    public float getIntensity() {
        return intensity;
    }
}
