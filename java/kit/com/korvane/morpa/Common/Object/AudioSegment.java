package com.korvane.morpa.Common.Object;

import java.util.ArrayList;

/** One separated audio source of a clip with its volume regions. */
public class AudioSegment {
    public String key;
    public boolean enable;
    public ArrayList<AudioRegion> regionList = new ArrayList<>();

    public AudioSegment(String key, boolean enable) {
        this.key = key;
        this.enable = enable;
    }
}
