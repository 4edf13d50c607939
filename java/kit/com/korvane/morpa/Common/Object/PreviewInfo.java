package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.ContentColorType;

/** Preview settings: the colour of the preview. */
public class PreviewInfo {
    public ContentColorType colorType;

    public PreviewInfo(ContentColorType colorType) {
        this.colorType = colorType;
    }
}
