package com.korvane.morpa.Common.Object;

/** Slow-motion description of a video recording. */
public class SlowVideoInfo {
    public int numOfSVCLayer;
    public int captureFramerate;
    public int frameRate;
    public long superSlowStartTime;
    public long superSlowEndTime;

    public SlowVideoInfo(int numOfSVCLayer, int captureFramerate, int frameRate, long superSlowStartTime,
                         long superSlowEndTime) {
        this.numOfSVCLayer = numOfSVCLayer;
        this.captureFramerate = captureFramerate;
        this.frameRate = frameRate;
        this.superSlowStartTime = superSlowStartTime;
        this.superSlowEndTime = superSlowEndTime;
    }
}
