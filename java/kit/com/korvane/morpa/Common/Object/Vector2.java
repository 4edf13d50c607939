package com.korvane.morpa.Common.Object;

/** Two components; the getters hand out boxed values. */
public class Vector2 {
    public Float x;
    public Float y;

    public Vector2(float x, float y) {
        this.x = x;
        this.y = y;
    }

    public Object getX() {
        return x;
    }

    public Object getY() {
        return y;
    }
}
