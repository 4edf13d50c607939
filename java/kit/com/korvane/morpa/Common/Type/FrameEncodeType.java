package com.korvane.morpa.Common.Type;

/** B-frame use of the export encoder. */
public enum FrameEncodeType {
    B_FRAME_OFF, B_FRAME_ON, B_FRAME_AUTO
}
