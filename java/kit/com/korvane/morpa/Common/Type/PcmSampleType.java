package com.korvane.morpa.Common.Type;

/** The kinds of PCM waveform summary. */
public enum PcmSampleType {
    PEAK, RMS
}
