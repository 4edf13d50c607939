package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.ContentOriginType;
import com.korvane.morpa.Common.Type.FrameEncodeType;
import com.korvane.morpa.Common.Type.VideoCodecType;

import java.io.FileDescriptor;

/** Export settings: output size and format, the file written to and the reference stream. */
public class ExportInfo {
    public int width;
    public int height;
    public FileDescriptor fd;
    public int bitDepth;
    public int frameRate;
    public int orientation;
    public VideoCodecType videocodectype;
    public int recordingMode;
    public int bitRate;
    public boolean preserveAudio;
    public boolean rewriteMode;
    public ContentColorType contentColorType;
    public FrameEncodeType bFrameMode;
    public ContentOriginType contentOrigin;
    public ContentReferenceInfo referenceInfo = new ContentReferenceInfo();

    public ContentReferenceInfo getReferenceInfo() {
        return referenceInfo;
    }
}
