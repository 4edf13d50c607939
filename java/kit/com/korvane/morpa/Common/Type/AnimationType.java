package com.korvane.morpa.Common.Type;

/** The kinds of animation; NONE names no animation. */
public enum AnimationType {
    NONE, TRANSFORM, FILTER, TONE, TRANSITION, ALPHA, CLIP, WAVE, SCALE, ROTATE, TRANSLATE
}
