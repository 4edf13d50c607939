package com.korvane.morpa.Item;

import com.korvane.morpa.Common.Type.ItemType;

/** A gap in a layer. */
public class EmptyItem extends Item {
    public EmptyItem(int id, String name) {
        super(ItemType.EMPTY, id, name);
    }
}
