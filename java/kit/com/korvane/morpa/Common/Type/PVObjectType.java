package com.korvane.morpa.Common.Type;

/** The kinds of object detected in a portrait video. */
public enum PVObjectType {
    FACE, BODY, PET, OBJECT
}
