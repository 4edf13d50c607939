package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.FilterType;

/** A filter element: a look with its asset files, noise, vignette and grain. */
public class Filter extends Element {
    public String path;
    public String jsonPath;
    public String grainPath;
    public String auxPath;
    public float grainPower;
    public float grainRadius;
    public float noiseIntensity;
    public int noiseType;
    public boolean enableVignette;
    public boolean enableGrain;
    public int aiGrainInitialPower;
    public float aiGrainRadius;
    public int aiGrainStyle;
    public boolean enableAiGrain;
    public float aiGrainIntensity;
    public FilterType filterType;

    public Filter(int id, String name) {
        super(ElementType.FILTER, id, name);
    }
}
