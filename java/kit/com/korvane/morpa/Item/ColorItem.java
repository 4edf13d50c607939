package com.korvane.morpa.Item;

import android.graphics.Color;

import com.korvane.morpa.Common.Type.ItemType;

/** A clip of one colour. */
public class ColorItem extends Item {
    public Color color;
    public float opacity = 1.0f;

    public ColorItem(int id, String name) {
        super(ItemType.COLOR, id, name);
    }
}
