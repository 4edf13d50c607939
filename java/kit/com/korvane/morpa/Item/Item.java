package com.korvane.morpa.Item;

import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.Region;
import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.ItemType;
import com.korvane.morpa.Common.Type.MeshType;
import com.korvane.morpa.Content.Content;
import com.korvane.morpa.Layer.Layer;
import com.korvane.morpa.Panel.Panel;

import java.util.ArrayList;

/** A clip of the timeline: its content, its span in milliseconds, its placement and its layer. */
public class Item extends Element {
    public ItemType itemType;
    public Content content;
    public long padding;
    public long duration;
    public boolean isVisible = true;
    public Panel panel = new Panel();
    public Layer parent;
    public MeshType meshType = MeshType.PLANE;
    public ArrayList<Region> regionList = new ArrayList<>();

    public Item(ItemType itemType, int id, String name) {
        super(ElementType.ITEM, id, name);
        this.itemType = itemType;
    }
}
