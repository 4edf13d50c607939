package com.korvane.morpa.Common.Type;

/** Where the exported content comes from. */
public enum ContentOriginType {
    UNKNOWN, CAMERA, EDITED
}
