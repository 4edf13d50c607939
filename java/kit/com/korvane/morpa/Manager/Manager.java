package com.korvane.morpa.Manager;

import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Type.ElementType;

import java.util.ArrayList;

/** A registry of elements of one kind; `index` is the next id to hand out. */
public class Manager extends Element {
    public int index;
    private final ArrayList<Object> elements = new ArrayList<>();

    public Manager(int id, String name) {
        super(ElementType.MANAGER, id, name);
    }

    public Object get(int position) {
        return position >= 0 && position < elements.size() ? elements.get(position) : null;
    }

    public void add(Object element) {
        elements.add(element);
    }

    public void remove(int position) {
        if (position >= 0 && position < elements.size()) {
            elements.remove(position);
        }
    }

    public int generateUniqueId() {
        return index++;
    }
}
