package com.korvane.morpa.Layer;

import com.korvane.morpa.Common.Type.LayerType;

/** A layer of media items with a volume of its own. */
public class MediaLayer extends Layer {
    public int volume;

    public MediaLayer(int id, String name) {
        super(LayerType.MEDIA, id, name);
    }
}
