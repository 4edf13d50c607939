package com.korvane.morpa.Content;

import com.korvane.morpa.Common.Object.AudioSegment;
import com.korvane.morpa.Common.Type.ContentType;

import java.util.HashMap;

/** An audio file. */
public class Audio extends Content {
    public String filePath;
    public HashMap<String, AudioSegment> audioSegmentMap = new HashMap<>();

    public Audio(int id, String name) {
        super(ContentType.AUDIO, id, name);
    }
}
