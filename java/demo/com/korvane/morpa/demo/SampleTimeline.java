package com.korvane.morpa.demo;

import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.KeyFrame;
import com.korvane.morpa.Common.Object.TransitionAnimation;
import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.ContentOriginType;
import com.korvane.morpa.Common.Type.FrameEncodeType;
import com.korvane.morpa.Common.Type.FrameworkType;
import com.korvane.morpa.Common.Type.InterpolationType;
import com.korvane.morpa.Common.Type.TransitionType;
import com.korvane.morpa.Common.Type.VideoCodecType;
import com.korvane.morpa.Common.Type.ViewMode;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Control.ZUController;
import com.korvane.morpa.External.NativeInterface;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;

import java.io.FileOutputStream;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * Exports a two-clip timeline through the kit's Java layer: two video clips on a media layer joined by a
 * fade, written to MP4 in the export view. The export position is drawn as a progress bar while the engine
 * works, and the listener's completion or error event ends the run.
 */
public final class SampleTimeline {
    private static final int LAYER_GROUP_ID = 0;
    private static final int LAYER_ID = 10;
    private static final int TRANSITION_ID = 20;
    private static final long TRANSITION_MS = 1000;
    private static final int WIDTH = 1280;
    private static final int HEIGHT = 720;
    private static final int EVENT_EXPORT_WRITTEN = 2;
    private static final int EVENT_ERROR = 100;
    private static final int EVENT_ITEM_ERROR = 101;
    private static final long EXPORT_TIMEOUT_S = 300;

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

    private static VideoItem clip(NativeInterface engine, int contentId, int itemId, String path, long durationMs) {
        Video content = new Video(contentId, "clip" + contentId);
        content.filePath = path;
        content.width = WIDTH;
        content.height = HEIGHT;
        content.duration = durationMs;
        engine.create(content);
        engine.update(content);

        VideoItem item = new VideoItem(itemId, "item" + itemId);
        item.content = content;
        item.duration = durationMs;
        item.startContentTime = 0;
        item.endContentTime = durationMs;
        item.volume = 100;
        item.panel.width = WIDTH;
        item.panel.height = HEIGHT;
        engine.create(item);
        engine.update(item);
        return item;
    }

    private static void drawProgress(long positionMs, long totalMs) {
        final int width = 40;
        double fraction = totalMs > 0 ? Math.max(0.0, Math.min(1.0, positionMs / (double) totalMs)) : 0.0;
        int filled = (int) Math.round(fraction * width);
        StringBuilder bar = new StringBuilder("\rexport [");
        for (int i = 0; i < width; ++i) bar.append(i < filled ? '#' : '.');
        bar.append(String.format("] %3d%%", Math.round(fraction * 100)));
        System.out.print(bar);
        System.out.flush();
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 4) {
            System.err.println("usage: SampleTimeline <first.mp4> <second.mp4> <clip-duration-ms> <out.mp4>");
            System.exit(2);
        }
        final long clipMs = Long.parseLong(args[2]);
        // The fade is laid over the cut, so the timeline is as long as both clips.
        final long totalMs = 2 * clipMs;
        System.loadLibrary("cutline");
        NativeInterface engine = new NativeInterface();
        ExportListener listener = new ExportListener();
        engine.createFramework(listener);
        try (FileOutputStream out = new FileOutputStream(args[3])) {
            ExportInfo info = new ExportInfo();
            info.width = WIDTH;
            info.height = HEIGHT;
            info.fd = out.getFD();
            info.bitDepth = 8;
            info.frameRate = 30;
            info.videocodectype = VideoCodecType.H264;
            info.bitRate = 10_000_000;
            info.preserveAudio = true;
            info.contentColorType = ContentColorType.SDR;
            info.bFrameMode = FrameEncodeType.B_FRAME_OFF;
            info.contentOrigin = ContentOriginType.EDITED;
            engine.setExportInfo(info);
            // The export view is built from the export settings, so they go first.
            engine.initializeFramework(null, WIDTH, HEIGHT, WIDTH, HEIGHT, ViewMode.EXPORT, FrameworkType.EDITOR);

            VideoItem first = clip(engine, 1, 2, args[0], clipMs);
            VideoItem second = clip(engine, 3, 4, args[1], clipMs);

            MediaLayer layer = new MediaLayer(LAYER_ID, "media");
            layer.volume = 100;
            layer.panel.width = WIDTH;
            layer.panel.height = HEIGHT;
            engine.create(layer);
            engine.update(layer);
            engine.attach(layer, first.id);
            engine.attach(layer, second.id);

            TransitionAnimation fade = new TransitionAnimation(TransitionType.FADE, TRANSITION_ID, "fade");
            fade.firstTarget = first;
            fade.secondTarget = second;
            fade.startTime = clipMs - TRANSITION_MS;
            fade.duration = TRANSITION_MS;
            // The fade's weight of the incoming clip, from none to all of it.
            fade.keyFrameList.add(new KeyFrame(Float.valueOf(0.0f), 0, InterpolationType.LINEAR));
            fade.keyFrameList.add(new KeyFrame(Float.valueOf(1.0f), TRANSITION_MS, InterpolationType.LINEAR));
            engine.create(fade);
            engine.update(fade);
            engine.attachAnimation(layer, TRANSITION_ID);

            LayerGroup root = new LayerGroup(LAYER_GROUP_ID, "");
            engine.create(root);
            engine.update(root);
            engine.attach(root, LAYER_ID);

            engine.show();
            engine.play();
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(EXPORT_TIMEOUT_S);
            while (!listener.done.await(200, TimeUnit.MILLISECONDS)) {
                drawProgress(engine.getExportPosition(), totalMs);
                if (System.nanoTime() > deadline) {
                    listener.failure = "no completion event within " + EXPORT_TIMEOUT_S + " s";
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
        System.out.println("export completed: " + args[3]);
    }
}
