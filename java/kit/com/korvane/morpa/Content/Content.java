package com.korvane.morpa.Content;

import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.ContentType;
import com.korvane.morpa.Common.Type.ElementType;

/** The media behind items. */
public class Content extends Element {
    public ContentType contentType;
    public int width;
    public int height;
    public long duration;
    public ContentColorType colorType = ContentColorType.SDR;

    public Content(ContentType contentType, int id, String name) {
        super(ElementType.CONTENT, id, name);
        this.contentType = contentType;
    }
}
