package com.korvane.morpa.demo;

import com.korvane.morpa.Common.Type.FrameworkType;
import com.korvane.morpa.Common.Type.ViewMode;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Control.ZUController;
import com.korvane.morpa.External.NativeInterface;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;

/**
 * Drives the engine through the kit's Java layer: loads libcutline, starts the framework, sends a one-clip
 * timeline (content, item, layer, layer group) and tears the framework down, printing every
 * controller event it receives.
 */
public final class SampleTimeline {
    private static final int CONTENT_ID = 1;
    private static final int ITEM_ID = 2;
    private static final int LAYER_ID = 3;
    private static final int LAYER_GROUP_ID = 0;
    private static final int WIDTH = 1280;
    private static final int HEIGHT = 720;

    static final class PrintingController extends ZUController {
        @Override
        public void onControllerEvent(int type, int detail, int extension, long extension2) {
            System.out.println("event: type " + type + ", detail " + detail + ", extension " + extension
                               + ", extension2 " + extension2);
        }

        @Override
        public void onControllerEvent(int type, int detail, int elementType, int elementId) {
            System.out.println("element event: type " + type + ", detail " + detail + ", element type "
                               + elementType + ", id " + elementId);
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 2) {
            System.err.println("usage: SampleTimeline <clip.mp4> <duration-ms>");
            System.exit(2);
        }
        System.loadLibrary("cutline");
        NativeInterface engine = new NativeInterface();
        engine.createFramework(new PrintingController());
        engine.initializeFramework(null, WIDTH, HEIGHT, WIDTH, HEIGHT, ViewMode.PREVIEW, FrameworkType.EDITOR);

        Video clip = new Video(CONTENT_ID, "clip");
        clip.filePath = args[0];
        clip.width = WIDTH;
        clip.height = HEIGHT;
        clip.duration = Long.parseLong(args[1]);
        engine.create(clip);
        engine.update(clip);

        VideoItem item = new VideoItem(ITEM_ID, "item");
        item.content = clip;
        item.duration = clip.duration;
        engine.create(item);
        engine.update(item);

        MediaLayer layer = new MediaLayer(LAYER_ID, "layer");
        engine.create(layer);
        engine.update(layer);
        engine.attach(layer, ITEM_ID);

        LayerGroup root = new LayerGroup(LAYER_GROUP_ID, "");
        engine.attach(root, LAYER_ID);

        engine.finalizeFramework();
        engine.releaseFramework();
        System.out.println("sample timeline: start-up, editing and tear-down done");
    }
}
