package com.korvane.morpa.Common.Type;

/** How a slide transition opens the incoming picture. */
public enum SlideType {
    HORIZONTAL, VERTICAL
}
