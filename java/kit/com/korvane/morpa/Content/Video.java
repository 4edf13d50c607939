package com.korvane.morpa.Content;

import com.korvane.morpa.Common.Object.AudioSegment;
import com.korvane.morpa.Common.Object.SlowVideoInfo;
import com.korvane.morpa.Common.Type.ContentType;

import java.util.HashMap;

/** A video file, or a byte range of one. */
public class Video extends Content {
    public String filePath;
    public long fileOffset;
    public long fileLength;
    public int recordingMode;
    public int frameRate;
    public boolean isSlowMotion;
    public SlowVideoInfo slowVideoInfo;
    public HashMap<String, AudioSegment> audioSegmentMap = new HashMap<>();

    public Video(int id, String name) {
        this(ContentType.VIDEO, id, name);
    }

    protected Video(ContentType contentType, int id, String name) {
        super(contentType, id, name);
    }
}
