package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.AnimationType;
import com.korvane.morpa.Common.Type.ClipType;

/** An animation that cuts an item to a shape. */
public class ClipAnimation extends Animation {
    public ClipType clipType;

    public ClipAnimation(int id, String name, ClipType clipType) {
        super(AnimationType.CLIP, id, name);
        this.clipType = clipType;
    }
}
