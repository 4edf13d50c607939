package com.korvane.morpa.Item;

import com.korvane.morpa.Common.Object.Filter;
import com.korvane.morpa.Common.Object.FilterOption;
import com.korvane.morpa.Common.Object.Tone;
import com.korvane.morpa.Common.Object.ToneInfo;
import com.korvane.morpa.Common.Type.ItemType;

import java.util.HashMap;

/** A still image clip. */
public class ImageItem extends Item {
    public Filter filter;
    public float filterIntensity;
    public FilterOption filterOption;
    public float opacity = 1.0f;
    public ToneInfo toneInfo = new ToneInfo();
    public HashMap<Integer, Tone> toneMap = new HashMap<>();

    public ImageItem(int id, String name) {
        super(ItemType.IMAGE, id, name);
    }
}
