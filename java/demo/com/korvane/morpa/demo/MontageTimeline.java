package com.korvane.morpa.demo;

import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;

import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Exports a montage, as an app builds it: many short cuts of a few source clips back to back on one media layer,
 * with their sound. The cuts come from a text file, one a line: the source's path and the start of the cut in its
 * content in milliseconds; every cut lasts the same. Each source is one video content that all its cuts share.
 */
public final class MontageTimeline {
    private static final int LAYER_GROUP_ID = 0;
    private static final int MEDIA_LAYER_ID = 10;
    private static final int FIRST_CONTENT_ID = 100;
    private static final int FIRST_ITEM_ID = 1000;

    private MontageTimeline() {}

    private static long build(SampleTimeline t, List<String> sources, List<Long> startsMs, long cutMs,
            long sourceMs) {
        MediaLayer media = new MediaLayer(MEDIA_LAYER_ID, "media");
        media.volume = 100;
        t.layer(media);
        Map<String, Video> contents = new HashMap<>();
        for (int i = 0; i < sources.size(); ++i) {
            Video content = contents.get(sources.get(i));
            if (content == null) {
                content = new Video(FIRST_CONTENT_ID + contents.size(), "source" + contents.size());
                content.filePath = sources.get(i);
                content.width = t.width;
                content.height = t.height;
                content.duration = sourceMs;
                t.send(content);
                contents.put(sources.get(i), content);
            }
            VideoItem item = new VideoItem(FIRST_ITEM_ID + i, "cut" + i);
            item.content = content;
            t.place(item, 0, cutMs);
            item.startContentTime = startsMs.get(i);
            item.endContentTime = startsMs.get(i) + cutMs;
            item.volume = 100;
            t.send(item);
            t.engine.attach(media, item.id);
        }
        final long totalMs = sources.size() * cutMs;
        LayerGroup root = new LayerGroup(LAYER_GROUP_ID, "");
        root.totalDuration = totalMs;
        t.send(root);
        t.engine.attach(root, MEDIA_LAYER_ID);
        return totalMs;
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 6 || !args[3].matches("\\d+x\\d+")) {
            System.err.println("usage: MontageTimeline <cuts.txt> <cut-ms> <source-ms> <width>x<height> <bit-rate>"
                    + " <out.mp4>");
            System.exit(2);
        }
        final List<String> sources = new ArrayList<>();
        final List<Long> startsMs = new ArrayList<>();
        for (String line : Files.readAllLines(Paths.get(args[0]))) {
            if (line.isBlank()) continue;
            final int space = line.lastIndexOf(' ');
            sources.add(line.substring(0, space));
            startsMs.add(Long.parseLong(line.substring(space + 1)));
        }
        final long cutMs = Long.parseLong(args[1]);
        final long sourceMs = Long.parseLong(args[2]);
        SampleTimeline.exportTimeline(args[3], Integer.parseInt(args[4]), args[5],
                t -> build(t, sources, startsMs, cutMs, sourceMs));
    }
}
