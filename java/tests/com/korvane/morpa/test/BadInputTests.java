package com.korvane.morpa.test;

import com.korvane.morpa.Common.Object.Animation;
import com.korvane.morpa.Common.Object.AnalyzeInfo;
import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.FilterInfo;
import com.korvane.morpa.Common.Object.KeyFrame;
import com.korvane.morpa.Common.Object.Matrix4;
import com.korvane.morpa.Common.Object.PVDetectionInfo;
import com.korvane.morpa.Common.Object.PVFrameInfo;
import com.korvane.morpa.Common.Object.PVKeyFrame;
import com.korvane.morpa.Common.Object.PreviewInfo;
import com.korvane.morpa.Common.Object.Region;
import com.korvane.morpa.Common.Object.ToneInfo;
import com.korvane.morpa.Common.Object.Vector3;
import com.korvane.morpa.Common.Type.AnalyzeType;
import com.korvane.morpa.Common.Type.AnimationType;
import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.InterpolationType;
import com.korvane.morpa.Common.Type.PVFocusType;
import com.korvane.morpa.Content.AnimatedImage;
import com.korvane.morpa.Content.Content;
import com.korvane.morpa.Content.FragmentAudio;
import com.korvane.morpa.Item.Item;
import com.korvane.morpa.Item.PortraitVideoItem;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.Layer;
import com.korvane.morpa.Layer.MediaLayer;
import com.korvane.morpa.Manager.Manager;

import java.util.ArrayList;
import java.util.function.Supplier;

/**
 * Java input the parser cannot read as it must: each case is refused with a reason, and no Java exception is
 * left behind (a pending one would surface here as a failure of the case).
 */
public final class BadInputTests extends TestProgram {
    /** A vector whose getter throws, as a broken kit class might. */
    static final class ThrowingVector extends Vector3 {
        ThrowingVector() {
            super(0, 0, 0);
        }

        @Override
        public Object getX() {
            throw new IllegalStateException("broken vector");
        }
    }

    private void refused(String name, String reason, Supplier<Element> element) {
        test(name, () -> expectRefused(Probe.describe(element.get(), false), reason));
    }

    private static Animation animation(AnimationType type, Object value) {
        Animation animation = new Animation(type, 1, "a");
        animation.keyFrameList.add(new KeyFrame(value, 0, InterpolationType.LINEAR));
        return animation;
    }

    private void elements() {
        refused("a null element", "null element", () -> null);
        refused("an element kind of null", "illegal elementType -1", () -> new Element(null, 1, "x"));
        refused("a plain element posing as an item", "field itemType", () -> new Element(ElementType.ITEM, 1, "x"));
        refused("an item kind of null", "illegal itemType -1", () -> new Item(null, 1, "x"));
        refused("a layer kind of null", "illegal layerType -1", () -> new Layer(null, 1, "x"));
        refused("a content kind of null", "illegal contentType -1", () -> new Content(null, 1, "x"));
        refused("an animation kind of null", "illegal animationType -1", () -> new Animation(null, 1, "x"));
        refused("a manager posing as a layer", "field layerType",
                () -> {
                    Manager manager = new Manager(1, "m");
                    manager.elementType = ElementType.LAYER;
                    return manager;
                });
    }

    private void arrays() {
        refused("a panel matrix of 3 floats", "matrix array holds 3 of 16", () -> {
            MediaLayer layer = new MediaLayer(1, "l");
            layer.panel.matrix = new Matrix4(new float[3]);
            return layer;
        });
        refused("a panel matrix array of null", "null float array", () -> {
            MediaLayer layer = new MediaLayer(1, "l");
            layer.panel.matrix = new Matrix4(null);
            return layer;
        });
        refused("an item tone array of 5 values", "tone array holds 5 of 10", () -> {
            VideoItem item = new VideoItem(1, "v");
            item.toneInfo = new ToneInfo(new float[5]);
            return item;
        });
        refused("a transform key frame of 15 floats", "toArray array holds 15 of 16",
                () -> animation(AnimationType.TRANSFORM, new Matrix4(new float[15])));
        refused("a tone key frame of 9 values", "getToneArray array holds 9 of 10",
                () -> animation(AnimationType.TONE, new ToneInfo(new float[9])));
    }

    private void values() {
        refused("a key frame without value", "key frame without a value", () -> animation(AnimationType.ALPHA, null));
        refused("an alpha key frame holding a float", "boxed int is not a java/lang/Integer",
                () -> animation(AnimationType.ALPHA, 0.5f));
        refused("a transition key frame holding an int", "boxed float is not a java/lang/Float", () -> {
            Animation fade = new com.korvane.morpa.Common.Object.TransitionAnimation(
                    com.korvane.morpa.Common.Type.TransitionType.FADE, 1, "f");
            fade.keyFrameList.add(new KeyFrame(3, 0, InterpolationType.LINEAR));
            return fade;
        });
        refused("a filter key frame without filter", "filter key-frame value without a filter",
                () -> animation(AnimationType.FILTER, new FilterInfo(null, 1, null)));
        refused("a filter key frame of another class", "not a FilterInfo",
                () -> animation(AnimationType.FILTER, "filter"));
        refused("a vector key frame whose getter throws", "getX threw",
                () -> animation(AnimationType.SCALE, new ThrowingVector()));
        refused("a key-frame list with a null entry", "null element in keyFrameList", () -> {
            Animation a = new Animation(AnimationType.ALPHA, 1, "a");
            a.keyFrameList.add(null);
            return a;
        });
    }

    private void lists() {
        refused("a region list with a null entry", "null element in regionList", () -> {
            VideoItem item = new VideoItem(1, "v");
            item.regionList.add(new Region(0, 1, 1, false));
            item.regionList.add(null);
            return item;
        });
        refused("more portrait key frames than a record holds", "key-frame list of 1001 entries", () -> {
            PortraitVideoItem item = new PortraitVideoItem(1, "pv");
            for (int i = 0; i < 1001; i++) {
                item.keyFrameList.add(new PVKeyFrame(0, 1, 1, 0, PVFocusType.AUTO, i, 0, 1));
            }
            return item;
        });
        refused("more detected objects than a frame holds", "detectionInfoList of 21 entries", () -> {
            PortraitVideoItem item = new PortraitVideoItem(1, "pv");
            ArrayList<PVDetectionInfo> objects = new ArrayList<>();
            for (int i = 0; i < 21; i++) {
                objects.add(new PVDetectionInfo(0, 0, 1, 1, 0, i, null));
            }
            item.frameInfo = new PVFrameInfo(null, 0, 0, 0, 0, 20, 0, 0, objects);
            return item;
        });
        refused("an object count outside the frame's slots", "objectCount 21 outside 0 to 20", () -> {
            PortraitVideoItem item = new PortraitVideoItem(1, "pv");
            item.frameInfo = new PVFrameInfo(null, 0, 0, 0, 0, 21, 0, 0, new ArrayList<>());
            return item;
        });
        refused("an image path list with a null entry", "null element in imagePathList", () -> {
            AnimatedImage image = new AnimatedImage(1, "gif");
            image.imagePathList.add(null);
            return image;
        });
        refused("a body duration that is not a Long", "boxed long is not a java/lang/Long", () -> {
            FragmentAudio audio = new FragmentAudio(1, "bgm");
            @SuppressWarnings({"unchecked", "rawtypes"})
            ArrayList<Object> raw = (ArrayList) audio.bodyDurationList;
            raw.add("1000");
            return audio;
        });
    }

    private void settings() {
        test("preview settings without colour type", () -> {
            Probe.takeLogs();
            expect(Probe.describePreviewInfo(new PreviewInfo(null)), "colorType", "-1");
            expectLogged(Probe.takeLogs(), "MorpaParser", "[ZU Framework] parsePreviewInfo  previewInfo : UNKNOWN ");
        });
        test("null preview settings are refused", () -> expectRefused(Probe.describePreviewInfo(null), "colorType"));
        test("null export settings are refused", () -> expectRefused(Probe.describeExportInfo(null, null), "width"));
        test("export settings without reference info read zeros", () -> {
            ExportInfo info = new ExportInfo();
            info.referenceInfo = null;
            expect(Probe.describeExportInfo(info, null), "reference", "0,0,0", "hasFd", "false");
        });
        test("an analysis request without target is refused", () -> expectRefused(
             Probe.describeAnalyzeInfo(new AnalyzeInfo(AnalyzeType.AUDIO_SCANNER, null, "/out.json", "")),
             "without a target"));
        test("an analysis request on a manager is refused", () -> expectRefused(
             Probe.describeAnalyzeInfo(new AnalyzeInfo(AnalyzeType.AUDIO_SCANNER, new Manager(1, "m"), "/o", "")),
             "manager or controller"));
    }

    public static void main(String[] args) {
        loadLibraries();
        BadInputTests tests = new BadInputTests();
        tests.elements();
        tests.arrays();
        tests.values();
        tests.lists();
        tests.settings();
        tests.finish();
    }
}
