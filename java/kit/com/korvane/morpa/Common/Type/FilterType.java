package com.korvane.morpa.Common.Type;

/** The kinds of filter. */
public enum FilterType {
    LUT, NOISE, MY, AI_MY
}
