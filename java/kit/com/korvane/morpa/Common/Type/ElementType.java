package com.korvane.morpa.Common.Type;

/** The kinds of project element,  in the engine's order. */
public enum ElementType {
    CONTENT, ITEM, LAYER, LAYERGROUP, ANIMATION, MANAGER, FILTER, CONTEXT, CONTROLLER
}
