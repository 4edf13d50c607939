package com.korvane.morpa.Common.Type;

/** How a doodle item is drawn. */
public enum DoodleType {
    LIVE, STATIC, EDIT
}
