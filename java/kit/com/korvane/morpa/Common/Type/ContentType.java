package com.korvane.morpa.Common.Type;

/** The kinds of content. */
public enum ContentType {
    VIDEO, IMAGE, ANIMATED_IMAGE, CAPTION, DOODLE, AUDIO, FRAGMENT_AUDIO, PORTRAIT_VIDEO
}
