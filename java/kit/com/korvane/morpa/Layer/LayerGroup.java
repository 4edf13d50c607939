package com.korvane.morpa.Layer;

import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Panel.Panel;

/** The root of the timeline: all layers, with a transform and the total duration. */
public class LayerGroup extends Element {
    public Panel panel = new Panel();
    public boolean isVisible = true;
    public long totalDuration;

    public LayerGroup(int id, String name) {
        super(ElementType.LAYERGROUP, id, name);
    }
}
