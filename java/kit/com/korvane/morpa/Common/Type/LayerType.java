package com.korvane.morpa.Common.Type;

/** The kinds of layer. */
public enum LayerType {
    MEDIA, AUDIO, IMAGE, DOODLE, CAPTION
}
