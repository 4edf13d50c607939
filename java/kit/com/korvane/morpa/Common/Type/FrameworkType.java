package com.korvane.morpa.Common.Type;

/** Who drives the engine: the kit's own editor,  or a player that stops at the end of the timeline. */
public enum FrameworkType {
    EDITOR, PLAYER
}
