package com.korvane.morpa.Common.Object;

/** A volume region of an audio segment, in milliseconds. */
public class AudioRegion {
    public long startTime;
    public long endTime;
    public long fadeInDuration;
    public long fadeOutDuration;
    public float volume;

    public AudioRegion(long startTime, long endTime, long fadeInDuration, long fadeOutDuration, float volume) {
        this.startTime = startTime;
        this.endTime = endTime;
        this.fadeInDuration = fadeInDuration;
        this.fadeOutDuration = fadeOutDuration;
        this.volume = volume;
    }
}
