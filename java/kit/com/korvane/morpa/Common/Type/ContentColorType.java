package com.korvane.morpa.Common.Type;

/** The colour of a content or of the preview and export. */
public enum ContentColorType {
    SDR, HDR10_PLUS, HLG
}
