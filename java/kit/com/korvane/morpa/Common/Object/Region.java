package com.korvane.morpa.Common.Object;

/** A speed region of an item, in milliseconds of the item. */
public class Region {
    public long startTime;
    public long endTime;
    public float speed;
    public boolean isFrcOn;

    public Region(long startTime, long endTime, float speed, boolean isFrcOn) {
        this.startTime = startTime;
        this.endTime = endTime;
        this.speed = speed;
        this.isFrcOn = isFrcOn;
    }
}
