package com.korvane.morpa.Content;

import com.korvane.morpa.Common.Type.ContentType;

import java.util.ArrayList;

/** A list of image files played one after the other. */
public class AnimatedImage extends Content {
    public ArrayList<String> imagePathList = new ArrayList<>();

    public AnimatedImage(int id, String name) {
        super(ContentType.ANIMATED_IMAGE, id, name);
    }
}
