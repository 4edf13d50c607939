package com.korvane.morpa.Common.Object;

/** A 4x4 matrix as 16 floats in storage order. */
public class Matrix4 {
    public static final int SIZE = 16;

    public float[] values;

    /** The identity. */
    public Matrix4() {
        values = new float[SIZE];
        for (int i = 0; i < SIZE; i += 5) {
            values[i] = 1.0f;
        }
    }

    public Matrix4(float[] values) {
        this.values = values;
    }

    public float[] toArray() {
        return values;
    }
}
