package com.korvane.morpa.Panel;

import com.korvane.morpa.Common.Object.Matrix4;
import com.korvane.morpa.Common.Object.Vector2;
import com.korvane.morpa.Common.Object.Vector3;

/** Where an item, a layer or the layer group sits: matrices and the parts they were built from. */
public class Panel {
    public Matrix4 matrix = new Matrix4();
    public Vector2 perspective = new Vector2(0.0f, 0.0f);
    public Matrix4 perspectiveMatrix = new Matrix4();
    public Vector3 position = new Vector3(0.0f, 0.0f, 0.0f);
    public Vector3 scale = new Vector3(1.0f, 1.0f, 1.0f);
    public Vector3 rotation = new Vector3(0.0f, 0.0f, 0.0f);
    public float width;
    public float height;
}
