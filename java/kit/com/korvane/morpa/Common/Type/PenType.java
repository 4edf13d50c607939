package com.korvane.morpa.Common.Type;

/** The pens of doodle strokes; PATTERN draws the stroke's pattern image. */
public enum PenType {
    NORMAL, CALLIGRAPHY, RESERVED_2, RESERVED_3, ERASER, PATTERN, AUTOMATIC, MOSAIC
}
