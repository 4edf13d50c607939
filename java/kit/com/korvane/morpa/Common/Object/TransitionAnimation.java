package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.AnimationType;
import com.korvane.morpa.Common.Type.TransitionType;
import com.korvane.morpa.Item.Item;

/** A transition from the first target item into the second. */
public class TransitionAnimation extends Animation {
    public TransitionType transitionType;
    public Item secondTarget;

    public TransitionAnimation(TransitionType transitionType, int id, String name) {
        super(AnimationType.TRANSITION, id, name);
        this.transitionType = transitionType;
    }
}
