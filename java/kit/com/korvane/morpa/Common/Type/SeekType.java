package com.korvane.morpa.Common.Type;

/**
 * How a seek lands: on the previous, next or closest sync frame, or exactly on the requested time. The ordinal
 * crosses to the engine unchanged (0 previous sync, 1 next sync, 2 closest sync, 3 exact), so keep this order.
 */
public enum SeekType {
    PREVIOUS_SYNC, NEXT_SYNC, CLOSEST_SYNC, EXACT
}
