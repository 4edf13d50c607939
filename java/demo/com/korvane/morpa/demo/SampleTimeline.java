package com.korvane.morpa.demo;

import com.korvane.morpa.Common.Object.Animation;
import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.Filter;
import com.korvane.morpa.Common.Object.FilterOption;
import com.korvane.morpa.Common.Object.KeyFrame;
import com.korvane.morpa.Common.Object.PreviewInfo;
import com.korvane.morpa.Common.Object.Region;
import com.korvane.morpa.Common.Object.TransitionAnimation;
import com.korvane.morpa.Common.Type.AnimationType;
import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.ContentOriginType;
import com.korvane.morpa.Common.Type.FilterType;
import com.korvane.morpa.Common.Type.FrameEncodeType;
import com.korvane.morpa.Common.Type.FrameworkType;
import com.korvane.morpa.Common.Type.InterpolationType;
import com.korvane.morpa.Common.Type.TransitionType;
import com.korvane.morpa.Common.Type.VideoCodecType;
import com.korvane.morpa.Common.Type.ViewMode;
import com.korvane.morpa.Content.Audio;
import com.korvane.morpa.Content.Image;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Control.ZUController;
import com.korvane.morpa.External.NativeInterface;
import com.korvane.morpa.Item.AudioItem;
import com.korvane.morpa.Item.ImageItem;
import com.korvane.morpa.Item.Item;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.AudioLayer;
import com.korvane.morpa.Layer.ImageLayer;
import com.korvane.morpa.Layer.Layer;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;

import android.view.PreviewWindow;

import java.io.FileOutputStream;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * Exports a sample timeline through the kit's Java layer to MP4 in the export view: two video clips on a media
 * layer joined by a fade, a look-up-table filter on the first clip, a part of the second clip at double speed, a
 * picture on an image layer that fades in, and background music on an audio layer. The export position is drawn
 * as a progress bar while the engine works, and the listener's completion or error event ends the run.
 *
 * <p>The layout follows from the clip length L: the fade lasts one second around the cut; the second clip plays
 * its content from L/4 to 3L/4 at twice the speed, so it lasts 3L/4; the picture shows from L/4 to 3L/4 with its
 * opacity rising from 0 to 100 % over that time; the music plays under the whole timeline of 7L/4.
 */
public final class SampleTimeline {
    private static final int LAYER_GROUP_ID = 0;
    private static final int MEDIA_LAYER_ID = 10;
    private static final int IMAGE_LAYER_ID = 11;
    private static final int AUDIO_LAYER_ID = 12;
    private static final int TRANSITION_ID = 20;
    private static final int ALPHA_ID = 21;
    private static final int FILTER_ID = 30;
    private static final long TRANSITION_MS = 1000;
    private static final float FAST_SPEED = 2.0f;
    private static final int EVENT_EXPORT_WRITTEN = 2;
    private static final int EVENT_ERROR = 100;
    private static final int EVENT_ITEM_ERROR = 101;
    private static final long EXPORT_TIMEOUT_S = 300;
    private static final long EXPORT_TIMEOUT_PER_TIMELINE = 3;
    private static final int DEFAULT_BIT_RATE = 10_000_000;
    private static final long PREVIEW_FIRST_FRAME_MS = 30_000;
    private static final long PREVIEW_SAMPLE_MS = 100;
    private static final long PREVIEW_STILL_S = 3;
    private static final double PREVIEW_FPS = 30.0;

    final NativeInterface engine;
    final int width;
    final int height;

    SampleTimeline(NativeInterface engine, int width, int height) {
        this.engine = engine;
        this.width = width;
        this.height = height;
    }

    static final class ExportListener extends ZUController {
        final CountDownLatch done = new CountDownLatch(1);
        volatile boolean written;
        volatile String failure;

        @Override
        public void onControllerEvent(int type, int detail, int extension, long extension2) {
            if (type == EVENT_EXPORT_WRITTEN) {
                written = true;
                done.countDown();
            } else if (type == EVENT_ERROR) {
                failure = "error event, detail " + detail;
                done.countDown();
            }
        }

        @Override
        public void onControllerEvent(int type, int detail, int elementType, int elementId) {
            if (type == EVENT_ITEM_ERROR) {
                failure = "item error, detail " + detail + ", element type " + elementType + ", id " + elementId;
                done.countDown();
            }
        }
    }

    void send(Element element) {
        engine.create(element);
        engine.update(element);
    }

    void place(Item item, long paddingMs, long durationMs) {
        item.padding = paddingMs;
        item.duration = durationMs;
        item.panel.width = width;
        item.panel.height = height;
    }

    Layer layer(Layer layer) {
        layer.panel.width = width;
        layer.panel.height = height;
        send(layer);
        return layer;
    }

    VideoItem clip(int contentId, int itemId, String path, long contentMs, long durationMs) {
        Video content = new Video(contentId, "clip" + contentId);
        content.filePath = path;
        content.width = width;
        content.height = height;
        content.duration = contentMs;
        send(content);

        VideoItem item = new VideoItem(itemId, "item" + itemId);
        item.content = content;
        place(item, 0, durationMs);
        item.startContentTime = 0;
        item.endContentTime = contentMs;
        item.volume = 100;
        return item;
    }

    static KeyFrame linear(Object value, long timeMs) {
        return new KeyFrame(value, timeMs, InterpolationType.LINEAR);
    }

    private static void drawProgress(long positionMs, long totalMs) {
        final int barWidth = 40;
        double fraction = totalMs > 0 ? Math.max(0.0, Math.min(1.0, positionMs / (double) totalMs)) : 0.0;
        int filled = (int) Math.round(fraction * barWidth);
        StringBuilder bar = new StringBuilder("\rexport [");
        for (int i = 0; i < barWidth; ++i) bar.append(i < filled ? '#' : '.');
        bar.append(String.format("] %3d%%", Math.round(fraction * 100)));
        System.out.print(bar);
        System.out.flush();
    }

    /** Sends the whole timeline; returns its length in milliseconds. */
    private long build(String first, String second, String music, String picture, String look, long clipMs) {
        // The first clip, seen through the look-up table.
        Filter filter = new Filter(FILTER_ID, "look");
        filter.path = look;
        filter.filterType = FilterType.LUT;
        send(filter);
        VideoItem firstItem = clip(1, 2, first, clipMs, clipMs);
        firstItem.filter = filter;
        firstItem.filterIntensity = 100;
        firstItem.filterOption = new FilterOption();
        send(firstItem);

        // The second clip's middle half at twice the speed.
        final long fastStart = clipMs / 4;
        final long fastEnd = clipMs * 3 / 4;
        final long secondMs = clipMs - Math.round((fastEnd - fastStart) * (1.0 - 1.0 / FAST_SPEED));
        VideoItem secondItem = clip(3, 4, second, clipMs, secondMs);
        secondItem.regionList.add(new Region(fastStart, fastEnd, FAST_SPEED, false));
        send(secondItem);
        final long totalMs = clipMs + secondMs;

        MediaLayer media = new MediaLayer(MEDIA_LAYER_ID, "media");
        media.volume = 100;
        layer(media);
        engine.attach(media, firstItem.id);
        engine.attach(media, secondItem.id);

        TransitionAnimation fade = new TransitionAnimation(TransitionType.FADE, TRANSITION_ID, "fade");
        fade.firstTarget = firstItem;
        fade.secondTarget = secondItem;
        fade.startTime = clipMs - TRANSITION_MS;
        fade.duration = TRANSITION_MS;
        // The fade's weight of the incoming clip, from none to all of it.
        fade.keyFrameList.add(linear(Float.valueOf(0.0f), 0));
        fade.keyFrameList.add(linear(Float.valueOf(1.0f), TRANSITION_MS));
        send(fade);
        engine.attachAnimation(media, TRANSITION_ID);

        // A picture over the clips that fades in from fully transparent.
        Image image = new Image(5, "picture");
        image.needUpdate = true;
        image.imageStorageType = Image.ImageStorageType.FILE;
        image.filePath = picture;
        image.width = width;
        image.height = height;
        image.targetWidth = width;
        image.targetHeight = height;
        send(image);
        final long pictureMs = clipMs / 2;
        ImageItem pictureItem = new ImageItem(6, "pictureItem");
        pictureItem.content = image;
        place(pictureItem, clipMs / 4, pictureMs);
        // Transparent until the animation takes over, which it does from the frame after its start.
        pictureItem.opacity = 0.0f;
        send(pictureItem);
        Layer images = layer(new ImageLayer(IMAGE_LAYER_ID, "images"));
        engine.attach(images, pictureItem.id);
        Animation appear = new Animation(AnimationType.ALPHA, ALPHA_ID, "appear");
        appear.firstTarget = pictureItem;
        appear.startTime = 0;
        appear.duration = pictureMs;
        // Opacity in percent.
        appear.keyFrameList.add(linear(Integer.valueOf(0), 0));
        appear.keyFrameList.add(linear(Integer.valueOf(100), pictureMs));
        send(appear);
        engine.attachAnimation(pictureItem, ALPHA_ID);

        // Music under the whole timeline.
        Audio track = new Audio(7, "music");
        track.filePath = music;
        track.duration = totalMs;
        send(track);
        AudioItem musicItem = new AudioItem(8, "musicItem");
        musicItem.content = track;
        place(musicItem, 0, totalMs);
        musicItem.startContentTime = 0;
        musicItem.endContentTime = totalMs;
        musicItem.volume = 100;
        send(musicItem);
        AudioLayer sounds = new AudioLayer(AUDIO_LAYER_ID, "music");
        sounds.volume = 100;
        layer(sounds);
        engine.attach(sounds, musicItem.id);

        LayerGroup root = new LayerGroup(LAYER_GROUP_ID, "");
        root.totalDuration = totalMs;
        send(root);
        engine.attach(root, MEDIA_LAYER_ID);
        engine.attach(root, IMAGE_LAYER_ID);
        engine.attach(root, AUDIO_LAYER_ID);
        return totalMs;
    }

    /** Builds a timeline on the engine and returns its length in milliseconds. */
    interface Builder {
        long build(SampleTimeline timeline);
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 8 || !args[6].matches("\\d+x\\d+")) {
            System.err.println("usage: SampleTimeline <first.mp4> <second.mp4> <music> <picture.png> <look.png>"
                    + " <clip-duration-ms> <width>x<height> <out.mp4>");
            System.exit(2);
        }
        final long clipMs = Long.parseLong(args[5]);
        exportTimeline(args[6], args[7],
                timeline -> timeline.build(args[0], args[1], args[2], args[3], args[4], clipMs));
    }

    /** The engine's framework, made with the listener for its events. */
    private static NativeInterface engineFor(ExportListener listener) {
        System.loadLibrary("cutline");
        NativeInterface engine = new NativeInterface();
        engine.createFramework(listener);
        return engine;
    }

    /** Exports at 10 Mb/s. */
    static void exportTimeline(String size, String outPath, Builder builder) throws Exception {
        exportTimeline(size, DEFAULT_BIT_RATE, outPath, builder);
    }

    /**
     * Exports the timeline that {@code builder} sends to {@code outPath} at {@code size} ("WxH"), H.264 at 30 fps
     * and {@code bitRate} b/s with AAC, drawing the progress; exits with 1 when the export fails.
     */
    static void exportTimeline(String size, int bitRate, String outPath, Builder builder) throws Exception {
        final String[] dimensions = size.split("x");
        final int width = Integer.parseInt(dimensions[0]);
        final int height = Integer.parseInt(dimensions[1]);
        ExportListener listener = new ExportListener();
        NativeInterface engine = engineFor(listener);
        try (FileOutputStream out = new FileOutputStream(outPath)) {
            ExportInfo info = new ExportInfo();
            info.width = width;
            info.height = height;
            info.fd = out.getFD();
            info.bitDepth = 8;
            info.frameRate = 30;
            info.videocodectype = VideoCodecType.H264;
            info.bitRate = bitRate;
            info.preserveAudio = true;
            info.contentColorType = ContentColorType.SDR;
            info.bFrameMode = FrameEncodeType.B_FRAME_OFF;
            info.contentOrigin = ContentOriginType.EDITED;
            engine.setExportInfo(info);
            // The export view is built from the export settings, so they go first.
            engine.initializeFramework(null, width, height, width, height, ViewMode.EXPORT, FrameworkType.EDITOR);

            final long totalMs = builder.build(new SampleTimeline(engine, width, height));

            engine.show();
            engine.play();
            // A long timeline may take up to three times its length.
            final long timeoutS = Math.max(EXPORT_TIMEOUT_S, totalMs * EXPORT_TIMEOUT_PER_TIMELINE / 1000);
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(timeoutS);
            while (!listener.done.await(200, TimeUnit.MILLISECONDS)) {
                drawProgress(engine.getExportPosition(), totalMs);
                if (System.nanoTime() > deadline) {
                    listener.failure = "no completion event within " + timeoutS + " s";
                    break;
                }
            }
            if (listener.written) drawProgress(totalMs, totalMs);
            System.out.println();
        } finally {
            engine.finalizeFramework();
            engine.releaseFramework();
        }
        if (!listener.written) {
            System.err.println("export failed: " + listener.failure);
            System.exit(1);
        }
        System.out.println("export completed: " + outPath);
    }

    /**
     * Plays the timeline that {@code builder} sends in a preview window of {@code size} ("WxH"), as the player
     * does, from its start until half a second before its end (or until the position stands still for three
     * seconds), and prints the frames the window was given against those the played time needed at 30 a second:
     * {@code preview WxH: F fps, D of E frames dropped (P %), played A to B s of T s}. Exits with 1 when no frame
     * arrives or an error event comes.
     */
    static void previewTimeline(String size, Builder builder) throws Exception {
        final String[] dimensions = size.split("x");
        final int width = Integer.parseInt(dimensions[0]);
        final int height = Integer.parseInt(dimensions[1]);
        ExportListener listener = new ExportListener();
        NativeInterface engine = engineFor(listener);
        PreviewWindow window = new PreviewWindow(width, height);
        String failure = null;
        try {
            engine.setPreviewInfo(new PreviewInfo(ContentColorType.SDR));
            // In the editor's preview the end of the item on screen ends its layer; the player plays on.
            engine.initializeFramework(window.getSurface(), width, height, width, height, ViewMode.PREVIEW,
                                       FrameworkType.PLAYER);
            final long totalMs = builder.build(new SampleTimeline(engine, width, height));
            engine.show();
            engine.play();
            if (!window.waitForFrames(1, PREVIEW_FIRST_FRAME_MS)) {
                failure = "no preview frame within " + PREVIEW_FIRST_FRAME_MS + " ms";
            } else {
                final int shownBefore = window.getFrameCount();
                final long positionBefore = engine.getCurrentMediaPosition();
                final long windowNs = TimeUnit.MILLISECONDS.toNanos(Math.max(1000, totalMs - positionBefore - 500));
                final long start = System.nanoTime();
                long lastMove = start;
                long positionAfter = positionBefore;
                int shownAfter = shownBefore;
                while (System.nanoTime() - start < windowNs
                        && System.nanoTime() - lastMove < TimeUnit.SECONDS.toNanos(PREVIEW_STILL_S)
                        && listener.failure == null) {
                    Thread.sleep(PREVIEW_SAMPLE_MS);
                    final long position = engine.getCurrentMediaPosition();
                    if (position != positionAfter) {
                        positionAfter = position;
                        shownAfter = window.getFrameCount();
                        lastMove = System.nanoTime();
                    }
                }
                failure = listener.failure;
                final double seconds = (lastMove - start) / 1e9;
                final int shown = shownAfter - shownBefore;
                final double expected = (positionAfter - positionBefore) * PREVIEW_FPS / 1000.0;
                final double dropped = Math.max(0.0, expected - shown);
                System.out.printf("preview %s: %.1f fps, %.0f of %.0f frames dropped (%.1f %%), played %.2f to %.2f s"
                                + " of %.2f s%n", size, seconds > 0 ? shown / seconds : 0.0, dropped, expected,
                        expected > 0 ? 100.0 * dropped / expected : 0.0, positionBefore / 1000.0,
                        positionAfter / 1000.0, totalMs / 1000.0);
            }
        } finally {
            engine.finalizeFramework();
            engine.releaseFramework();
            window.release();
        }
        if (failure != null) {
            System.err.println("preview failed: " + failure);
            System.exit(1);
        }
    }
}
