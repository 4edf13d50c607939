package com.korvane.morpa.Item;

import com.korvane.morpa.Common.Object.AudioSegment;
import com.korvane.morpa.Common.Object.SpeakerIDInfo;
import com.korvane.morpa.Common.Type.ItemType;
import com.korvane.morpa.Listener.PcmInfoListener;

import java.util.HashMap;

/** An audio clip. */
public class AudioItem extends Item {
    public int volume;
    public long startContentTime;
    public long endContentTime;
    public long fadeInDuration;
    public long fadeOutDuration;
    public PcmInfoListener pcmInfoListener;
    public HashMap<String, AudioSegment> audioSegmentMap = new HashMap<>();
    public HashMap<String, SpeakerIDInfo> speakerIDInfoMap = new HashMap<>();

    public AudioItem(int id, String name) {
        super(ItemType.AUDIO, id, name);
    }
}
