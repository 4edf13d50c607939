package com.korvane.morpa.Common.Type;

/** The kinds of transition; NONE names no transition. */
public enum TransitionType {
    NONE, FADE, DISSOLVE, SLIDE, WIPE
}
