package com.korvane.morpa.demo;

import com.korvane.morpa.Common.Object.Animation;
import com.korvane.morpa.Common.Object.Filter;
import com.korvane.morpa.Common.Object.FilterOption;
import com.korvane.morpa.Common.Object.TransitionAnimation;
import com.korvane.morpa.Common.Type.AnimationType;
import com.korvane.morpa.Common.Type.FilterType;
import com.korvane.morpa.Common.Type.TransitionType;
import com.korvane.morpa.Content.Audio;
import com.korvane.morpa.Content.Image;
import com.korvane.morpa.Item.AudioItem;
import com.korvane.morpa.Item.ImageItem;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.AudioLayer;
import com.korvane.morpa.Layer.ImageLayer;
import com.korvane.morpa.Layer.Layer;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;

/**
 * Exports a timeline with effects, as an app builds it: clips back to back on a media layer, each cut covered by a
 * one-second dissolve (laid over the cut), the second clip through a look-up table, a caption picture
 * on an image layer over the first {@code CAPTION_MS} whose opacity rises from 0 to 100 %, and music on an audio
 * layer under all of it.
 */
public final class EffectsTimeline {
    private static final int LAYER_GROUP_ID = 0;
    private static final int MEDIA_LAYER_ID = 10;
    private static final int IMAGE_LAYER_ID = 11;
    private static final int AUDIO_LAYER_ID = 12;
    private static final int FILTER_ID = 30;
    private static final int FIRST_TRANSITION_ID = 40;
    private static final int ALPHA_ID = 21;
    private static final int FIRST_CLIP_ID = 100;
    private static final int LOOK_CLIP = 1;
    private static final long TRANSITION_MS = 1000;
    private static final long CAPTION_MS = 5000;

    private EffectsTimeline() {}

    private static long build(SampleTimeline t, String[] clips, String music, String caption, String look,
            long clipMs) {
        Filter filter = new Filter(FILTER_ID, "look");
        filter.path = look;
        filter.filterType = FilterType.LUT;
        t.send(filter);

        MediaLayer media = new MediaLayer(MEDIA_LAYER_ID, "media");
        media.volume = 100;
        t.layer(media);
        VideoItem previous = null;
        for (int i = 0; i < clips.length; ++i) {
            VideoItem item = t.clip(FIRST_CLIP_ID + 2 * i, FIRST_CLIP_ID + 2 * i + 1, clips[i], clipMs, clipMs);
            if (i == LOOK_CLIP) {
                item.filter = filter;
                item.filterIntensity = 100;
                item.filterOption = new FilterOption();
            }
            t.send(item);
            t.engine.attach(media, item.id);
            if (previous != null) {
                final int id = FIRST_TRANSITION_ID + i;
                TransitionAnimation dissolve = new TransitionAnimation(TransitionType.DISSOLVE, id, "dissolve" + i);
                dissolve.firstTarget = previous;
                dissolve.secondTarget = item;
                dissolve.startTime = i * clipMs - TRANSITION_MS;
                dissolve.duration = TRANSITION_MS;
                dissolve.keyFrameList.add(SampleTimeline.linear(Float.valueOf(0.0f), 0));
                dissolve.keyFrameList.add(SampleTimeline.linear(Float.valueOf(1.0f), TRANSITION_MS));
                t.send(dissolve);
                t.engine.attachAnimation(media, id);
            }
            previous = item;
        }
        final long totalMs = clips.length * clipMs;

        Image image = new Image(5, "caption");
        image.needUpdate = true;
        image.imageStorageType = Image.ImageStorageType.FILE;
        image.filePath = caption;
        image.width = t.width;
        image.height = t.height;
        image.targetWidth = t.width;
        image.targetHeight = t.height;
        t.send(image);
        ImageItem captionItem = new ImageItem(6, "captionItem");
        captionItem.content = image;
        t.place(captionItem, 0, CAPTION_MS);
        captionItem.opacity = 0.0f;
        t.send(captionItem);
        Layer images = t.layer(new ImageLayer(IMAGE_LAYER_ID, "images"));
        t.engine.attach(images, captionItem.id);
        Animation appear = new Animation(AnimationType.ALPHA, ALPHA_ID, "appear");
        appear.firstTarget = captionItem;
        appear.startTime = 0;
        appear.duration = CAPTION_MS;
        appear.keyFrameList.add(SampleTimeline.linear(Integer.valueOf(0), 0));
        appear.keyFrameList.add(SampleTimeline.linear(Integer.valueOf(100), CAPTION_MS));
        t.send(appear);
        t.engine.attachAnimation(captionItem, ALPHA_ID);

        Audio track = new Audio(7, "music");
        track.filePath = music;
        track.duration = totalMs;
        t.send(track);
        AudioItem musicItem = new AudioItem(8, "musicItem");
        musicItem.content = track;
        t.place(musicItem, 0, totalMs);
        musicItem.startContentTime = 0;
        musicItem.endContentTime = totalMs;
        musicItem.volume = 100;
        t.send(musicItem);
        AudioLayer sounds = new AudioLayer(AUDIO_LAYER_ID, "music");
        sounds.volume = 100;
        t.layer(sounds);
        t.engine.attach(sounds, musicItem.id);

        LayerGroup root = new LayerGroup(LAYER_GROUP_ID, "");
        root.totalDuration = totalMs;
        t.send(root);
        t.engine.attach(root, MEDIA_LAYER_ID);
        t.engine.attach(root, IMAGE_LAYER_ID);
        t.engine.attach(root, AUDIO_LAYER_ID);
        return totalMs;
    }

    /** Exports to the last argument, or previews at the size when the last argument is {@code --preview}. */
    public static void main(String[] args) throws Exception {
        if (args.length < 7 || !args[args.length - 2].matches("\\d+x\\d+")) {
            System.err.println("usage: EffectsTimeline <clip.mp4>... <music> <caption.png> <look.png>"
                    + " <clip-duration-ms> <width>x<height> <out.mp4>|--preview");
            System.exit(2);
        }
        final int n = args.length;
        final String[] clips = java.util.Arrays.copyOfRange(args, 0, n - 6);
        final long clipMs = Long.parseLong(args[n - 3]);
        final SampleTimeline.Builder builder = t -> build(t, clips, args[n - 6], args[n - 5], args[n - 4], clipMs);
        if (args[n - 1].equals("--preview")) {
            SampleTimeline.previewTimeline(args[n - 2], builder);
        } else {
            SampleTimeline.exportTimeline(args[n - 2], args[n - 1], builder);
        }
    }
}
