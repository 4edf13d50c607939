package com.korvane.morpa.Common.Object;

/** The value of a wave key frame. */
public class WaveInfo {
    public int width;
    public int height;
    public float speed;
    public float degree;

    public WaveInfo(int width, int height, float speed, float degree) {
        this.width = width;
        this.height = height;
        this.speed = speed;
        this.degree = degree;
    }

    public int getWidth() {
        return width;
    }

    public int getHeight() {
        return height;
    }

    public float getSpeed() {
        return speed;
    }

    public float getDegree() {
        return degree;
    }
}
