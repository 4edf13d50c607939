package com.korvane.morpa.Common.Type;

/**
 * The region a clip animation reveals from the centre of the picture: a strip widening left and right, a strip
 * widening up and down, or a growing box. The ordinal crosses to the engine unchanged, so keep this order.
 */
public enum ClipType {
    HORIZONTAL, VERTICAL, BOX
}
