package com.korvane.morpa.Item;

import com.korvane.morpa.Common.Type.DoodleType;
import com.korvane.morpa.Common.Type.ItemType;

/** A freehand doodle clip. */
public class DoodleItem extends Item {
    public DoodleType doodleType;

    public DoodleItem(int id, String name) {
        super(ItemType.DOODLE, id, name);
    }
}
