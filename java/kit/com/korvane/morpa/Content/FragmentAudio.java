package com.korvane.morpa.Content;

import com.korvane.morpa.Common.Type.ContentType;

import java.util.ArrayList;

/** Background music made of an intro, body fragments and an outro. */
public class FragmentAudio extends Content {
    public String introPath;
    public String outroPath;
    public ArrayList<String> bodyPathList = new ArrayList<>();
    public long introDuration;
    public long outroDuration;
    public ArrayList<Long> bodyDurationList = new ArrayList<>();

    public FragmentAudio(int id, String name) {
        super(ContentType.FRAGMENT_AUDIO, id, name);
    }
}
