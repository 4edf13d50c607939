package com.korvane.morpa.Item;

import com.korvane.morpa.Common.Object.AudioSegment;
import com.korvane.morpa.Common.Object.Filter;
import com.korvane.morpa.Common.Object.FilterOption;
import com.korvane.morpa.Common.Object.SpeakerIDInfo;
import com.korvane.morpa.Common.Object.Tone;
import com.korvane.morpa.Common.Object.ToneInfo;
import com.korvane.morpa.Common.Type.ItemType;
import com.korvane.morpa.Listener.PcmInfoListener;

import java.util.HashMap;

/** A video clip. */
public class VideoItem extends Item {
    public long startContentTime;
    public long endContentTime;
    public Filter filter;
    public float filterIntensity;
    public FilterOption filterOption;
    public float opacity = 1.0f;
    public ToneInfo toneInfo = new ToneInfo();
    public HashMap<Integer, Tone> toneMap = new HashMap<>();
    public HashMap<String, SpeakerIDInfo> speakerIDInfoMap = new HashMap<>();
    public PcmInfoListener pcmInfoListener;
    public int volume;
    public boolean enableDeflicker;
    public boolean enableFRC;
    public long fadeInDuration;
    public long fadeOutDuration;
    public HashMap<String, AudioSegment> audioSegmentMap = new HashMap<>();

    public VideoItem(int id, String name) {
        this(ItemType.VIDEO, id, name);
    }

    protected VideoItem(ItemType itemType, int id, String name) {
        super(itemType, id, name);
    }
}
