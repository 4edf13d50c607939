package com.korvane.morpa.Common.Type;

/** Export video codecs. */
public enum VideoCodecType {
    H264, HEVC, H264_HIGH, UNSUPPORTED
}
