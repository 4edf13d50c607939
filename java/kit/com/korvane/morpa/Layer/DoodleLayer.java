package com.korvane.morpa.Layer;

import com.korvane.morpa.Common.Type.LayerType;

/** A layer of doodle items. */
public class DoodleLayer extends Layer {
    public DoodleLayer(int id, String name) {
        super(LayerType.DOODLE, id, name);
    }
}
