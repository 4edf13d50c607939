package com.korvane.morpa.Common.Object;

/** Three components; the getters hand out boxed values. */
public class Vector3 {
    public Float x;
    public Float y;
    public Float z;

    public Vector3(float x, float y, float z) {
        this.x = x;
        this.y = y;
        this.z = z;
    }

    public Object getX() {
        return x;
    }

    public Object getY() {
        return y;
    }

    public Object getZ() {
        return z;
    }
}
