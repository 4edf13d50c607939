package com.korvane.morpa.Common.Object;

/** The two control points of a cubic Bezier easing. */
public class BezierControlPoint {
    public float controlPointX1;
    public float controlPointY1;
    public float controlPointX2;
    public float controlPointY2;

    public BezierControlPoint(float x1, float y1, float x2, float y2) {
        controlPointX1 = x1;
        controlPointY1 = y1;
        controlPointX2 = x2;
        controlPointY2 = y2;
    }
}
