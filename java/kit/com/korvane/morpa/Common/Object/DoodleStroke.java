package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.PenType;

import java.util.ArrayList;

/** A doodle stroke: its pen, colour and size and the points drawn so far. */
public class DoodleStroke {
    public PenType penType;
    public int strokeColor;
    public int strokeSize;
    public int mosaicStrength;
    public boolean isAuto;
    public String patternURI;
    public ArrayList<DoodlePoint> pointList = new ArrayList<>();

    public DoodleStroke(PenType penType, int strokeColor, int strokeSize) {
        this.penType = penType;
        this.strokeColor = strokeColor;
        this.strokeSize = strokeSize;
    }
}
