package com.korvane.morpa.Content;

import com.korvane.morpa.Common.Type.ContentType;

/** A portrait-video recording. */
public class PortraitVideo extends Video {
    public PortraitVideo(int id, String name) {
        super(ContentType.PORTRAIT_VIDEO, id, name);
    }
}
