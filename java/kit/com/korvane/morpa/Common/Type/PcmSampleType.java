package com.korvane.morpa.Common.Type;

/** How a PCM waveform summary takes each point from its window of samples: the mean, the peak or the first. */
public enum PcmSampleType {
    AVERAGE, PEAK, FIRST
}
