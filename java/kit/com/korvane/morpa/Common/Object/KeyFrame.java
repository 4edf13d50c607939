package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.InterpolationType;

/** One key frame of an animation: a value (`target`) at a time, with the easing towards the next one. */
public class KeyFrame {
    public Object target;
    public long time;
    public InterpolationType interpolationType;
    public BezierControlPoint bezierControlPoint;

    public KeyFrame(Object target, long time, InterpolationType interpolationType) {
        this.target = target;
        this.time = time;
        this.interpolationType = interpolationType;
    }

    public KeyFrame(Object target, long time, InterpolationType interpolationType, BezierControlPoint point) {
        this(target, time, interpolationType);
        this.bezierControlPoint = point;
    }
}
