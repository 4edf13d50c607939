package com.korvane.morpa.Listener;

import com.korvane.morpa.Common.Object.PcmInfo;

import java.util.HashMap;

/** Receives the PCM waveform summaries of an item's audio sources. */
public interface PcmInfoListener {
    void onPcmInfo(int itemId, HashMap<String, PcmInfo> pcmInfoMap);
}
