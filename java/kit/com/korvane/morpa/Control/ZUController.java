package com.korvane.morpa.Control;

import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Type.ElementType;

/**
 * Receives the engine's events. The engine calls these methods on its own threads; the kit's controller
 * overrides them to hand the events to the application.
 */
public class ZUController extends Element {
    public ZUController() {
        super(ElementType.CONTROLLER, 0, "ZUController");
    }

    /** Playback, export and error events: type, detail and two extension values. */
    public void onControllerEvent(int type, int detail, int extension, long extension2) {}

    /** An element error: type 101, detail, and the kind and id of the failed element. */
    public void onControllerEvent(int type, int detail, int elementType, int elementId) {}

    /** The PCM waveform summaries of an item's audio sources, keyed by source. */
    public void onControllerEvent(int type, int detail, int itemId, Object pcmInfoMap) {}

    public void onAnimationEvent(int status, int id, int type, float value) {}

    /** A 4x4 matrix, a filter id with its intensity, or the ten tone values. */
    public void onAnimationEvent(int status, int id, int type, float[] values) {}

    public void onAnalyzeEvent(int type, int detail, int extension, int extension2) {}

    /** Frame information, a list of key frames, or an error (null object). */
    public void onPortraitVideoEvent(int status, int id, int requestType, Object value) {}
}
