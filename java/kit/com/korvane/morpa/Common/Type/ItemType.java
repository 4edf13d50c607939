package com.korvane.morpa.Common.Type;

/** The kinds of timeline item. */
public enum ItemType {
    VIDEO, IMAGE, CAPTION, DOODLE, AUDIO, FRAGMENT_AUDIO, COLOR, EMPTY, PORTRAIT_VIDEO
}
