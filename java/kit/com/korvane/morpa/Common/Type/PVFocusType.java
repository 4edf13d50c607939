package com.korvane.morpa.Common.Type;

/** How a portrait-video key frame picks its focus. */
public enum PVFocusType {
    AUTO, OBJECT, POINT
}
