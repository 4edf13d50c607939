package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.PcmSampleType;

/** The PCM waveform summary of one audio source of an item. */
public class PcmInfo {
    public final String key;
    public final long start;
    public final long end;
    public final PcmSampleType sampleType;
    public final int numOfSamples;
    public final float[] points;

    public PcmInfo(String key, long start, long end, PcmSampleType sampleType, int numOfSamples, float[] points) {
        this.key = key;
        this.start = start;
        this.end = end;
        this.sampleType = sampleType;
        this.numOfSamples = numOfSamples;
        this.points = points;
    }
}
