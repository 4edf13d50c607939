package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.AnimationType;
import com.korvane.morpa.Common.Type.ElementType;

import java.util.ArrayList;

/** An animation of an item, a layer or the layer group: key frames over a span of time. */
public class Animation extends Element {
    public Element firstTarget;
    public int fromLoop;
    public int toLoop;
    public int repeatCount;
    public AnimationType animationType;
    public long startTime;
    public long duration;
    public ArrayList<KeyFrame> keyFrameList = new ArrayList<>();

    public Animation(AnimationType animationType, int id, String name) {
        super(ElementType.ANIMATION, id, name);
        this.animationType = animationType;
    }
}
