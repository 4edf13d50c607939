package com.korvane.morpa.Layer;

import com.korvane.morpa.Common.Type.LayerType;

/** A layer of image items. */
public class ImageLayer extends Layer {
    public ImageLayer(int id, String name) {
        super(LayerType.IMAGE, id, name);
    }
}
