package com.korvane.morpa.Common.Type;

/** The edge a wipe transition enters from. */
public enum WipeType {
    LEFT, RIGHT, BOTTOM, TOP
}
