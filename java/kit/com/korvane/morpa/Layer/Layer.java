package com.korvane.morpa.Layer;

import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.LayerType;
import com.korvane.morpa.Panel.Panel;

/** A layer of the timeline. */
public class Layer extends Element {
    public LayerType layerType;
    public boolean isVisible = true;
    public Panel panel = new Panel();

    public Layer(LayerType layerType, int id, String name) {
        super(ElementType.LAYER, id, name);
        this.layerType = layerType;
    }
}
