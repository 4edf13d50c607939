package com.korvane.morpa.Item;

import com.korvane.morpa.Common.Object.PVFrameInfo;
import com.korvane.morpa.Common.Object.PVKeyFrame;
import com.korvane.morpa.Common.Type.ItemType;

import java.util.ArrayList;

/** A portrait-video clip: a video whose focus and blur can be changed after recording. */
public class PortraitVideoItem extends VideoItem {
    public PVFrameInfo frameInfo;
    public ArrayList<PVKeyFrame> keyFrameList = new ArrayList<>();
    public int blurStrength;

    public PortraitVideoItem(int id, String name) {
        super(ItemType.PORTRAIT_VIDEO, id, name);
    }
}
