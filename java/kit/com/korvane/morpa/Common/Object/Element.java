package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.ElementType;

/** Base of every project element: an id, a name and the element's kind. */
public class Element {
    public int id;
    public String name;
    public ElementType elementType;

    public Element() {}

    public Element(ElementType elementType, int id, String name) {
        this.elementType = elementType;
        this.id = id;
        this.name = name;
    }

    public int getId() {
        return id;
    }

    public String getName() {
        return name;
    }

    public ElementType getElementType() {
        return elementType;
    }
}
