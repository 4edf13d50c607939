package com.korvane.morpa.Common.Type;

/**
 * B-frame use of the export encoder. The ordinal crosses to the engine unchanged: 1 keeps B-frames off, every
 * other value lets the encoder use them where the device supports them (2, automatic, is the default).
 */
public enum FrameEncodeType {
    B_FRAME_ON, B_FRAME_OFF, B_FRAME_AUTO
}
