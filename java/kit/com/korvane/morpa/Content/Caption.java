package com.korvane.morpa.Content;

import com.korvane.morpa.Common.Type.ContentType;

/** A caption image file. */
public class Caption extends Content {
    public String filePath;

    public Caption(int id, String name) {
        super(ContentType.CAPTION, id, name);
    }
}
