package com.korvane.morpa.Common.Type;

/** Events of a listener registered with the engine. */
public enum EventType {
    INITIALIZED, FINALIZED
}
