package com.korvane.morpa.Layer;

import com.korvane.morpa.Common.Type.LayerType;

/** A layer of caption items. */
public class CaptionLayer extends Layer {
    public CaptionLayer(int id, String name) {
        super(LayerType.CAPTION, id, name);
    }
}
