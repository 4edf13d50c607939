package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.TransitionType;
import com.korvane.morpa.Common.Type.WipeType;

/** A wipe transition. */
public class WipeAnimation extends TransitionAnimation {
    public WipeType mWipeType;

    public WipeAnimation(int id, String name, WipeType wipeType) {
        super(TransitionType.WIPE, id, name);
        mWipeType = wipeType;
    }
}
