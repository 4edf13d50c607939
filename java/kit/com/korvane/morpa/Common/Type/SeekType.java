package com.korvane.morpa.Common.Type;

/** How a seek lands: on the exact frame or on the nearest sync frame. */
public enum SeekType {
    EXACT, PREVIOUS_SYNC, NEXT_SYNC, CLOSEST_SYNC
}
