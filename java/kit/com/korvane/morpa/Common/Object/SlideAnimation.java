package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.SlideType;
import com.korvane.morpa.Common.Type.TransitionType;

/** A slide transition. */
public class SlideAnimation extends TransitionAnimation {
    public SlideType mSlideType;

    public SlideAnimation(int id, String name, SlideType slideType) {
        super(TransitionType.SLIDE, id, name);
        mSlideType = slideType;
    }
}
