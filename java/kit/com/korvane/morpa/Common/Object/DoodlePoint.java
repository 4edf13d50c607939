package com.korvane.morpa.Common.Object;

/** One sampled point of a doodle stroke. */
public class DoodlePoint {
    public float x;
    public float y;
    public float pressure;
    public float tanX;
    public float tanY;
    public long timeStamp;

    public DoodlePoint(float x, float y, float pressure, float tanX, float tanY, long timeStamp) {
        this.x = x;
        this.y = y;
        this.pressure = pressure;
        this.tanX = tanX;
        this.tanY = tanY;
        this.timeStamp = timeStamp;
    }
}
