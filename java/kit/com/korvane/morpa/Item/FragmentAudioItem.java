package com.korvane.morpa.Item;

import com.korvane.morpa.Common.Type.ItemType;

/** Background music assembled from the fragments of its content. */
public class FragmentAudioItem extends Item {
    public int volume;
    public boolean enableOutro;
    public boolean enableAnimation;
    public int bodyFragmentCount;

    public FragmentAudioItem(int id, String name) {
        super(ItemType.FRAGMENT_AUDIO, id, name);
    }
}
