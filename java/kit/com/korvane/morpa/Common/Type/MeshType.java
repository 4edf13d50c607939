package com.korvane.morpa.Common.Type;

/** The mesh an item is drawn on. */
public enum MeshType {
    PLANE, SPHERE
}
