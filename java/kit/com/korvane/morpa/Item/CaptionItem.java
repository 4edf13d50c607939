package com.korvane.morpa.Item;

import com.korvane.morpa.Common.Type.ItemType;

/** A caption clip. */
public class CaptionItem extends Item {
    public CaptionItem(int id, String name) {
        super(ItemType.CAPTION, id, name);
    }
}
