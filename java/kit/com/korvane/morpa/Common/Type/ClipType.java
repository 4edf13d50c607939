package com.korvane.morpa.Common.Type;

/** The shape a clip animation cuts. */
public enum ClipType {
    RECTANGLE, CIRCLE
}
