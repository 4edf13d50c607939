package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.PVFocusType;

/** A focus key frame of a portrait video: which object is in focus over which span. */
public class PVKeyFrame {
    public int id;
    public int startFrameNum;
    public int endFrameNum;
    public long startTime;
    public long endTime;
    public long duration;
    public int mainObjectId;
    public PVFocusType type;

    public PVKeyFrame(long startTime, long endTime, long duration, int mainObjectId, PVFocusType type, int id,
                      int startFrameNum, int endFrameNum) {
        this.startTime = startTime;
        this.endTime = endTime;
        this.duration = duration;
        this.mainObjectId = mainObjectId;
        this.type = type;
        this.id = id;
        this.startFrameNum = startFrameNum;
        this.endFrameNum = endFrameNum;
    }
}
