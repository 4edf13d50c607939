package com.korvane.morpa.Common.Type;

/** Easing towards the next key frame; BEZIER uses the key frame's control points. */
public enum InterpolationType {
    NONE, LINEAR, BEZIER, EASE_SINE, EASE_COSINE, EXP_OUT, EXP_IN, QUINT_OUT_1, QUINT_OUT_2, SINE_IN, SINE_OUT,
    SINE_IN_OUT_1, SINE_IN_OUT_2, SINE_IN_OUT_3, SINE_IN_OUT_4, SINE_IN_OUT_5, SINE_IN_OUT_6, ELASTIC, ELASTIC_IN,
    ELASTIC_OUT, ELASTIC_OUT_STRONG
}
