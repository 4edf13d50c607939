package com.korvane.morpa.Layer;

import com.korvane.morpa.Common.Type.LayerType;

/** A layer of audio items with a volume of its own. */
public class AudioLayer extends Layer {
    public int volume;

    public AudioLayer(int id, String name) {
        super(LayerType.AUDIO, id, name);
    }
}
