package com.korvane.morpa.Content;

import com.korvane.morpa.Common.Type.ContentType;
import com.korvane.morpa.Panel.Panel;

/** The captured image of a doodle. */
public class Doodle extends Content {
    public String capturedImagePath;
    public int capturedStrokeCount;
    public Panel capturedImagePanel;
    public boolean hasCapturedMask;

    public Doodle(int id, String name) {
        super(ContentType.DOODLE, id, name);
    }
}
