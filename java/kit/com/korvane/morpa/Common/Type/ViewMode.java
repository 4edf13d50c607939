package com.korvane.morpa.Common.Type;

/** Whether the engine previews on a window or exports to a file. */
public enum ViewMode {
    PREVIEW, EXPORT
}
