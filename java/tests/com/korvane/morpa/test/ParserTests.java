package com.korvane.morpa.test;

import android.graphics.Bitmap;
import android.graphics.Color;

import com.korvane.morpa.Common.Object.AudioRegion;
import com.korvane.morpa.Common.Object.AudioSegment;
import com.korvane.morpa.Common.Object.BezierControlPoint;
import com.korvane.morpa.Common.Object.ClipAnimation;
import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.Filter;
import com.korvane.morpa.Common.Object.FilterInfo;
import com.korvane.morpa.Common.Object.FilterOption;
import com.korvane.morpa.Common.Object.KeyFrame;
import com.korvane.morpa.Common.Object.Matrix4;
import com.korvane.morpa.Common.Object.PVDetectionInfo;
import com.korvane.morpa.Common.Object.PVFrameInfo;
import com.korvane.morpa.Common.Object.PVKeyFrame;
import com.korvane.morpa.Common.Object.Region;
import com.korvane.morpa.Common.Object.SlideAnimation;
import com.korvane.morpa.Common.Object.SlowVideoInfo;
import com.korvane.morpa.Common.Object.SpeakerIDInfo;
import com.korvane.morpa.Common.Object.ToneInfo;
import com.korvane.morpa.Common.Object.TransitionAnimation;
import com.korvane.morpa.Common.Object.Vector2;
import com.korvane.morpa.Common.Object.Vector3;
import com.korvane.morpa.Common.Object.WaveInfo;
import com.korvane.morpa.Common.Object.WipeAnimation;
import com.korvane.morpa.Common.Type.AnimationType;
import com.korvane.morpa.Common.Type.ClipType;
import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.DoodleType;
import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.FilterType;
import com.korvane.morpa.Common.Type.InterpolationType;
import com.korvane.morpa.Common.Type.MeshType;
import com.korvane.morpa.Common.Type.PVFocusType;
import com.korvane.morpa.Common.Type.PVObjectType;
import com.korvane.morpa.Common.Type.SlideType;
import com.korvane.morpa.Common.Type.TransitionType;
import com.korvane.morpa.Common.Type.WipeType;
import com.korvane.morpa.Content.AnimatedImage;
import com.korvane.morpa.Content.Audio;
import com.korvane.morpa.Content.Caption;
import com.korvane.morpa.Content.Doodle;
import com.korvane.morpa.Content.FragmentAudio;
import com.korvane.morpa.Content.Image;
import com.korvane.morpa.Content.PortraitVideo;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Item.AudioItem;
import com.korvane.morpa.Item.CaptionItem;
import com.korvane.morpa.Item.ColorItem;
import com.korvane.morpa.Item.DoodleItem;
import com.korvane.morpa.Item.EmptyItem;
import com.korvane.morpa.Item.FragmentAudioItem;
import com.korvane.morpa.Item.ImageItem;
import com.korvane.morpa.Item.PortraitVideoItem;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.AudioLayer;
import com.korvane.morpa.Layer.CaptionLayer;
import com.korvane.morpa.Layer.DoodleLayer;
import com.korvane.morpa.Layer.ImageLayer;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;
import com.korvane.morpa.Listener.PcmInfoListener;
import com.korvane.morpa.Panel.Panel;

import java.lang.reflect.Field;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The parser on every element kind: Java objects built here, parsed through the probe (the parser alone, no
 * controller), and the edit-model objects it makes checked field by field. Each case is one row of expectations.
 */
public final class ParserTests extends TestProgram {
    private static final String IDENTITY = "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1";

    /** One table row: a Java object, how it is read, and the key/value pairs the parsed object must show. */
    private void row(String name, Element element, boolean identityOnly, String... expected) {
        test(name, () -> expect(Probe.describe(element, identityOnly), expected));
    }

    private static float[] sequence(int count) {
        float[] values = new float[count];
        for (int i = 0; i < count; i++) {
            values[i] = i;
        }
        return values;
    }

    private static Panel panel() {
        Panel panel = new Panel();
        panel.matrix = new Matrix4(sequence(16));
        panel.position = new Vector3(1, 2, 3);
        panel.scale = new Vector3(0.5f, 2, 1);
        panel.perspective = new Vector2(0.1f, 0.2f);
        panel.width = 640;
        panel.height = 360;
        return panel;
    }

    private static Video video(int id) {
        Video video = new Video(id, "clip");
        video.filePath = "/media/clip.mp4";
        return video;
    }

    private static KeyFrame frame(Object value, long time, InterpolationType type) {
        return new KeyFrame(value, time, type);
    }

    private static Element item(int id) {
        return new VideoItem(id, "target");
    }

    private static Bitmap bitmap(int width, int height, Bitmap.Config config, int rowBytes, int seed) {
        Bitmap bitmap = rowBytes == 0 ? Bitmap.createBitmap(width, height, config)
                                      : Bitmap.createBitmapWithRowBytes(width, height, config, rowBytes);
        byte[] bytes = new byte[bitmap.getByteCount()];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) (seed + i);
        }
        bitmap.copyPixelsFromBuffer(ByteBuffer.wrap(bytes));
        return bitmap;
    }

    private static int lockCount(Bitmap bitmap) throws Exception {
        Field field = Bitmap.class.getDeclaredField("mLockCount");
        field.setAccessible(true);
        return field.getInt(bitmap);
    }

    private static String hex(int start, int count) {
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < count; i++) {
            text.append(String.format("%02x", (start + i) & 0xFF));
        }
        return text.toString();
    }

    private void layers() {
        MediaLayer media = new MediaLayer(3, "media");
        media.isVisible = false;
        media.volume = 40;
        media.panel = panel();
        row("media layer read in full", media, false, "elementType", "2", "layerType", "0", "id", "3", "name",
            "media", "visible", "false", "volume", "40", "position", "1,2,3", "scale", "0.5,2,1", "perspective",
            "0.1,0.2", "matrix", matrixText(sequence(16)), "perspectiveMatrix", IDENTITY, "width", "640", "height",
            "360");

        AudioLayer audio = new AudioLayer(4, "audio");
        audio.volume = 7;
        audio.isVisible = false;
        audio.panel = panel();
        row("audio layer created with its identity only", audio, true, "layerType", "1", "id", "4", "name", "audio",
            "volume", "100", "visible", "true", "position", "0,0,0", "matrix", IDENTITY);

        row("image layer", new ImageLayer(5, "i"), false, "layerType", "2", "id", "5");
        row("doodle layer", new DoodleLayer(6, "d"), false, "layerType", "3");
        row("caption layer", new CaptionLayer(7, "c"), false, "layerType", "4");

        AudioLayer noPanel = new AudioLayer(8, "bare");
        noPanel.panel = null;
        noPanel.volume = 30;
        row("a layer without panel keeps the default placement", noPanel, false, "volume", "30", "scale", "1,1,1",
            "matrix", IDENTITY);

        LayerGroup group = new LayerGroup(9, "group");
        group.totalDuration = 12345;
        group.isVisible = false;
        group.panel = panel();
        row("layer group keeps id 0 and is read in full even for create", group, true, "elementType", "3", "id",
            "0", "name", "", "visible", "false", "totalDuration", "12345", "position", "1,2,3");
    }

    private void filters() {
        Filter filter = new Filter(11, "look");
        filter.path = "A";
        filter.jsonPath = "B";
        filter.grainPath = "C";
        filter.auxPath = "D";
        filter.aiGrainInitialPower = 3;
        filter.grainPower = 0.25f;
        filter.noiseType = 2;
        filter.enableVignette = true;
        filter.enableAiGrain = true;
        filter.aiGrainIntensity = 0.75f;
        row("filter paths go to setPaths as path, json, aux, grain", filter, true, "elementType", "6", "id", "11",
            "paths", "A|B|D|C", "aiGrainPower", "3", "grainPower", "0.25", "noiseType", "2", "enableVignette",
            "true", "enableAiGrain", "true", "aiGrainDefaultIntensity", "0.75", "filterType", "-1");

        Filter typed = new Filter(12, "noise");
        typed.filterType = FilterType.NOISE;
        test("null filter paths stay empty and are logged", () -> {
            Probe.takeLogs();
            expect(Probe.describe(typed, false), "paths", "|||", "filterType", "1");
            String[] logs = Probe.takeLogs();
            expectLogged(logs, "MorpaParser", "[ZU Framework] parseFilter : path: nullptr");
            expectLogged(logs, "MorpaParser", "[ZU Framework] parseFilter : auxPath: nullptr");
        });
    }

    private void items() {
        VideoItem video = new VideoItem(21, "v");
        video.content = new Video(7, "c");
        video.padding = 100;
        video.duration = 5000;
        video.parent = new MediaLayer(2, "l");
        video.meshType = MeshType.SPHERE;
        video.regionList = new ArrayList<>(Arrays.asList(new Region(5000, 8000, 2, true), new Region(0, 2000, 0.5f, false),
                                                         new Region(1000, 3000, 1, false)));
        video.panel = panel();
        video.startContentTime = 1000;
        video.endContentTime = 6000;
        video.filter = new Filter(11, "f");
        video.filterIntensity = 50;
        video.filterOption = new FilterOption(1, 2, 3, 4);
        video.opacity = 0.5f;
        video.toneInfo = new ToneInfo(new float[] {-0.5f, 99.99f, 3.9f, -3.9f, 0, 1, 2, 3, 4, 5});
        video.speakerIDInfoMap.put("s1", new SpeakerIDInfo(new float[] {1, 2, 3}, 3));
        video.pcmInfoListener = (itemId, map) -> {};
        video.volume = 80;
        video.enableDeflicker = true;
        video.enableFRC = true;
        video.fadeInDuration = 300;
        video.fadeOutDuration = 400;
        AudioSegment voice = new AudioSegment("voice", true);
        voice.regionList.add(new AudioRegion(100, 50, 10, 900, 0.5f));
        video.audioSegmentMap.put("voice", voice);
        video.audioSegmentMap.put("music", new AudioSegment("other", false));
        row("video item read in full", video, false, "elementType", "1", "itemType", "0", "content", "7", "padding",
            "100", "duration", "5000", "parent", "2", "meshType", "1", "regions",
            "[5000,8000,2,frc][0,2000,0.5,-][1000,3000,1,-]", "position", "1,2,3", "startContentTime", "1000",
            "endContentTime", "6000", "filter", "11", "filterIntensity", "50", "filterOption", "1,2,3,4", "opacity",
            "0.5", "tones", "0,99,3,-3,0,1,2,3,4,5", "speakers", "1", "speaker.s1", "s1|3|1,2,3", "notifyPcm",
            "true", "volume", "80", "deflicker", "true", "frc", "true", "fadeIn", "300", "fadeOut", "400",
            "segments", "2", "segment.voice", "voice|on|[100,50,10,900,0.5]", "segment.music", "other|off|");

        row("video item created with its identity only", video, true, "id", "21", "name", "v", "content", "-1",
            "volume", "0", "regions", "", "filter", "-1", "notifyPcm", "false", "matrix", IDENTITY);

        VideoItem bare = new VideoItem(22, "bare");
        bare.parent = null;
        bare.meshType = null;
        bare.regionList = null;
        bare.filterOption = null;
        bare.toneInfo = null;
        test("null parent, mesh, filter, regions and tone info", () -> {
            Probe.takeLogs();
            expect(Probe.describe(bare, false), "parent", "-1", "meshType", "-1", "filter", "-1", "regions", "",
                   "filterOption", "0,0,0,0", "tones", "0,0,0,0,0,0,0,0,0,0");
            String[] logs = Probe.takeLogs();
            expectLogged(logs, "MorpaParser", "[ZU Framework] parseItem : content from SDK is null");
            expectLogged(logs, "MorpaParser", "[ZU Framework] parseItem : regionList from SDK is null  ");
            expectLogged(logs, "MorpaParser", "[ZU Framework] parseVideoItem : filter from SDK is null");
        });

        row("empty item has the base fields", new EmptyItem(23, "gap"), false, "itemType", "7", "id", "23");
        row("caption item has the base fields", new CaptionItem(24, "cap"), false, "itemType", "2");

        ImageItem image = new ImageItem(25, "img");
        image.filter = new Filter(13, "f");
        image.toneInfo = new ToneInfo(new float[] {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        row("image item with a filter and tones (extra tone values unused)", image, false, "itemType", "1", "filter",
            "13", "tones", "1,2,3,4,5,6,7,8,9,10", "opacity", "1");

        DoodleItem doodle = new DoodleItem(26, "doodle");
        doodle.doodleType = DoodleType.EDIT;
        row("doodle item", doodle, false, "itemType", "3", "doodleType", "2");
        row("doodle item without type", new DoodleItem(27, "d"), false, "doodleType", "-1");

        AudioItem audio = new AudioItem(28, "audio");
        audio.volume = 55;
        audio.startContentTime = 10;
        audio.endContentTime = 20;
        audio.fadeInDuration = 1;
        audio.fadeOutDuration = 2;
        audio.speakerIDInfoMap.put("long", new SpeakerIDInfo(new float[] {1, 2}, 5));
        audio.speakerIDInfoMap.put("negative", new SpeakerIDInfo(new float[] {1, 2}, -1));
        audio.speakerIDInfoMap.put("none", new SpeakerIDInfo(null, 4));
        row("audio item; speaker sizes are cut to the values given", audio, false, "itemType", "4", "volume", "55",
            "startContentTime", "10", "endContentTime", "20", "fadeIn", "1", "fadeOut", "2", "notifyPcm", "false",
            "speakers", "3", "speaker.long", "long|2|1,2", "speaker.negative", "negative|0|", "speaker.none",
            "none|0|", "segments", "0");

        FragmentAudioItem music = new FragmentAudioItem(29, "bgm");
        music.volume = 60;
        music.enableAnimation = true;
        music.bodyFragmentCount = 4;
        row("fragment audio item", music, false, "itemType", "5", "volume", "60", "enableOutro", "false",
            "enableAnimation", "true", "bodyFragmentCount", "4");

        for (Object[] c : new Object[][] {{"3", new float[] {0.1f, 0.2f, 0.3f}, "0.1,0.2,0.3,0"},
                                          {"4", new float[] {0.1f, 0.2f, 0.3f, 0.4f}, "0.1,0.2,0.3,0.4"},
                                          {"5", new float[] {0.1f, 0.2f, 0.3f, 0.4f, 0.9f}, "0.1,0.2,0.3,0.4"}}) {
            ColorItem color = new ColorItem(30, "color");
            color.color = Color.valueOf((float[]) c[1]);
            color.opacity = 0.25f;
            row("colour item with " + c[0] + " components", color, false, "itemType", "6", "color", (String) c[2],
                "opacity", "0.25");
        }
        test("colour item without colour or content", () -> {
            Probe.takeLogs();
            expect(Probe.describe(new ColorItem(31, "c"), false), "color", "1,1,1,1", "opacity", "1");
            String[] logs = Probe.takeLogs();
            expectLogged(logs, "MorpaParser", "[ZU Framework] parseColorItem : color from SDK is null");
            check(!loggedContaining(logs, "MorpaParser", "content from SDK is null"), "content logged for a colour");
        });
    }

    private void portraitItems() {
        PortraitVideoItem portrait = new PortraitVideoItem(40, "pv");
        portrait.blurStrength = 5;
        ArrayList<PVDetectionInfo> objects = new ArrayList<>();
        objects.add(new PVDetectionInfo(70000, 2, 3, 4, 5, 6, PVObjectType.PET));
        objects.add(new PVDetectionInfo(-1, 0, 0, 0, 0, 7, null));
        portrait.frameInfo = new PVFrameInfo("1.0", 123456789L, 90, 320, 240, 2, 6, 3, objects);
        portrait.keyFrameList.add(new PVKeyFrame(0, 1000, 1000, 6, PVFocusType.OBJECT, 1, 0, 30));
        portrait.keyFrameList.add(new PVKeyFrame(1000, 2000, 1000, 7, null, 2, 30, 60));
        portrait.keyFrameList.add(new PVKeyFrame(2000, 3000, 1000, 8, PVFocusType.POINT, 3, 60, 90));
        row("portrait item keeps frame info, detections and key frames", portrait, false, "itemType", "8",
            "blurStrength", "5", "keyFrames", "3", "keyFrame.0", "1,0,30,0,1000,1000,6,1", "keyFrame.1",
            "2,30,60,1000,2000,1000,7,-1", "keyFrame.2", "3,60,90,2000,3000,1000,8,2", "restZero", "true",
            "frameInfo", "0,123456789,90,320,240,2,6,3", "detection.0", "4464,2,3,4,5,6,0,2", "detection.1",
            "-1,0,0,0,0,7,0,-1");

        PortraitVideoItem empty = new PortraitVideoItem(41, "pv");
        empty.keyFrameList = null;
        row("portrait item without frame info or key-frame list", empty, false, "keyFrames", "0", "frameInfo",
            "0,0,0,0,0,0,0,0", "restZero", "true");

        PortraitVideoItem full = new PortraitVideoItem(42, "pv");
        for (int i = 0; i < 1000; i++) {
            full.keyFrameList.add(new PVKeyFrame(i, i + 1, 1, 0, PVFocusType.AUTO, i, i, i + 1));
        }
        row("portrait item with exactly 1000 key frames", full, false, "keyFrames", "1000", "keyFrame.999",
            "999,999,1000,999,1000,1,0,0");
    }

    private void animations() {
        com.korvane.morpa.Common.Object.Animation transform =
                new com.korvane.morpa.Common.Object.Animation(AnimationType.TRANSFORM, 50, "move");
        transform.firstTarget = item(5);
        transform.fromLoop = 1;
        transform.toLoop = 2;
        transform.repeatCount = 3;
        transform.startTime = 100;
        transform.duration = 900;
        transform.keyFrameList.add(frame(new Matrix4(), 0, InterpolationType.LINEAR));
        transform.keyFrameList.add(frame(new Matrix4(sequence(17)), 900, InterpolationType.LINEAR));
        row("transform animation read in full", transform, false, "elementType", "4", "animationType", "1",
            "firstTarget", "5", "firstTargetType", "1", "fromLoop", "1", "toLoop", "2", "repeatCount", "3",
            "startTime", "100", "animationDuration", "900", "keyFrames", "2", "keyFrame.0",
            IDENTITY + "|0|0,0,1,1|1", "keyFrame.1", matrixText(sequence(16)) + "|900|0,0,1,1|1");
        row("transform animation created with its identity only", transform, true, "id", "50", "firstTarget", "-1",
            "keyFrames", "0");

        test("animation type NONE gives no element", () -> eq("null",
             Probe.describe(new com.korvane.morpa.Common.Object.Animation(AnimationType.NONE, 51, "x"), false),
             "parsed"));

        ClipAnimation clip = new ClipAnimation(52, "clip", null);
        clip.keyFrameList.add(frame(Integer.valueOf(7), 10, null));
        row("clip animation with null clip type, read in full", clip, false, "animationType", "6", "clipType", "-1",
            "keyFrame.0", "7|10|0,0,1,1|-1");
        row("clip animation created keeps the default clip type", clip, true, "clipType", "0");
        ClipAnimation box = new ClipAnimation(53, "box", ClipType.BOX);
        row("clip animation passes the box clip as 2", box, false, "clipType", "2");

        test("animation without first target is logged", () -> {
            Probe.takeLogs();
            expect(Probe.describe(clip, false), "firstTarget", "-1", "firstTargetType", "1");
            expectLogged(Probe.takeLogs(), "MorpaParser", "[ZU Framework] parseAnimation : firstTargetItem from "
                    + "SDK is null ( but it will be setting, when attached to some element");
        });

        com.korvane.morpa.Common.Object.Animation wave =
                new com.korvane.morpa.Common.Object.Animation(AnimationType.WAVE, 53, "wave");
        wave.keyFrameList.add(frame(new WaveInfo(10, 20, 1.5f, 30), 0, InterpolationType.LINEAR));
        row("wave key frame is built width first", wave, false, "waveType", "0", "keyFrame.0", "10,20,1.5,30|0|0,0,1,1|1");

        com.korvane.morpa.Common.Object.Animation alpha =
                new com.korvane.morpa.Common.Object.Animation(AnimationType.ALPHA, 54, "alpha");
        alpha.keyFrameList.add(frame(500, 500, InterpolationType.LINEAR));
        alpha.keyFrameList.add(new KeyFrame(0, 0, InterpolationType.LINEAR, new BezierControlPoint(9, 9, 9, 9)));
        alpha.keyFrameList.add(new KeyFrame(255, 500, InterpolationType.BEZIER,
                                            new BezierControlPoint(0.25f, 0.1f, 0.25f, 1.0f)));
        alpha.keyFrameList.add(frame(1, 600, InterpolationType.BEZIER));
        row("key frames keep Java order; Bezier points only for type 2", alpha, false, "keyFrames", "4",
            "keyFrame.0", "500|500|0,0,1,1|1", "keyFrame.1", "0|0|0,0,1,1|1", "keyFrame.2",
            "255|500|0.25,0.1,0.25,1|2", "keyFrame.3", "1|600|0,0,1,1|2");

        com.korvane.morpa.Common.Object.Animation filterAnimation =
                new com.korvane.morpa.Common.Object.Animation(AnimationType.FILTER, 55, "filter");
        filterAnimation.keyFrameList.add(frame(new FilterInfo(new Filter(14, "f"), 0.5f, null), 0, null));
        filterAnimation.keyFrameList.add(
                frame(new FilterInfo(new Filter(15, "g"), 1, new FilterOption(1, 2, 3, 4)), 100, null));
        row("filter key frames refer to the filter by id", filterAnimation, false, "animationType", "2",
            "keyFrame.0", "14,0.5,0,0,0,0|0|0,0,1,1|-1", "keyFrame.1", "15,1,1,2,3,4|100|0,0,1,1|-1");

        com.korvane.morpa.Common.Object.Animation tone =
                new com.korvane.morpa.Common.Object.Animation(AnimationType.TONE, 56, "tone");
        tone.keyFrameList.add(frame(new ToneInfo(sequence(10)), 0, InterpolationType.LINEAR));
        row("tone key frame", tone, false, "animationType", "3", "keyFrame.0", "0,1,2,3,4,5,6,7,8,9|0|0,0,1,1|1");

        for (AnimationType type : new AnimationType[] {AnimationType.SCALE, AnimationType.ROTATE,
                                                       AnimationType.TRANSLATE}) {
            com.korvane.morpa.Common.Object.Animation vector =
                    new com.korvane.morpa.Common.Object.Animation(type, 57, "v");
            vector.keyFrameList.add(frame(new Vector3(1, -2, 3.5f), 40, InterpolationType.LINEAR));
            row(type + " key frame", vector, false, "animationType", Integer.toString(type.ordinal()),
                "keyFrame.0", "1,-2,3.5|40|0,0,1,1|1");
        }

        com.korvane.morpa.Common.Object.Animation emptyList =
                new com.korvane.morpa.Common.Object.Animation(AnimationType.ALPHA, 58, "none");
        row("an empty key-frame list gives an empty list", emptyList, false, "keyFrames", "0");
    }

    private void transitions() {
        SlideAnimation slide = new SlideAnimation(60, "slide", SlideType.VERTICAL);
        slide.firstTarget = item(1);
        slide.secondTarget = new VideoItem(2, "next");
        slide.keyFrameList.add(frame(0.0f, 0, InterpolationType.LINEAR));
        slide.keyFrameList.add(frame(0.5f, 250, InterpolationType.LINEAR));
        slide.keyFrameList.add(frame(1.0f, 500, InterpolationType.LINEAR));
        row("slide transition", slide, false, "animationType", "4", "transitionType", "3", "slideType", "1",
            "firstTarget", "1", "secondTarget", "2", "keyFrames", "3", "keyFrame.0", "0|0|0,0,1,1|1", "keyFrame.1",
            "0.5|250|0,0,1,1|1", "keyFrame.2", "1|500|0,0,1,1|1");
        row("slide transition created with its identity only", slide, true, "firstTarget", "-1", "secondTarget",
            "-1", "slideType", "0", "keyFrames", "0");

        WipeAnimation wipe = new WipeAnimation(61, "wipe", WipeType.BOTTOM);
        wipe.secondTarget = new VideoItem(3, "n");
        row("wipe transition", wipe, false, "transitionType", "4", "wipeType", "2");

        TransitionAnimation fade = new TransitionAnimation(TransitionType.FADE, 62, "fade");
        test("transition without second target is logged", () -> {
            Probe.takeLogs();
            String text = Probe.describe(fade, false);
            expect(text, "transitionType", "1", "secondTarget", "-1");
            check(!text.contains("slideType") && !text.contains("wipeType"), "fade read a slide or wipe type");
            expectLogged(Probe.takeLogs(), "MorpaParser",
                         "[ZU Framework] parseTransitionAnimation : secondTarget from SDK is null");
        });
        for (TransitionType type : new TransitionType[] {TransitionType.NONE, null}) {
            test("transition type " + type + " gives no element", () -> eq("null",
                 Probe.describe(new TransitionAnimation(type, 63, "t"), false), "parsed"));
        }
    }

    private void contents() throws Exception {
        Video video = video(70);
        video.width = 1920;
        video.height = 1080;
        video.duration = 10000;
        video.colorType = ContentColorType.HLG;
        video.fileOffset = 10;
        video.fileLength = 3_000_000_000L;
        video.frameRate = 30;
        video.isSlowMotion = true;
        video.slowVideoInfo = new SlowVideoInfo(2, 240, 30, 100, 200);
        row("video with recording mode 0 reads no slow motion", video, false, "elementType", "0", "contentType",
            "0", "width", "1920", "height", "1080", "duration", "10000", "colorType", "2", "filePath",
            "/media/clip.mp4", "fileOffset", "10", "fileLength", "3000000000", "slowMotion", "false",
            "slowVideoInfo", "none", "segments", "0");
        Video slow = video(71);
        slow.recordingMode = 1;
        slow.isSlowMotion = true;
        slow.slowVideoInfo = new SlowVideoInfo(2, 240, 30, 100, 200);
        row("video with recording mode 1 reads its slow motion", slow, false, "recordingMode", "1", "slowMotion",
            "true", "slowVideoInfo", "2,240,30,100,200");
        row("video created with its identity only", slow, true, "id", "71", "filePath", "", "slowMotion", "false");

        PortraitVideo portrait = new PortraitVideo(72, "pv");
        portrait.filePath = "/media/pv.mp4";
        row("portrait video content is read like a video", portrait, false, "contentType", "7", "filePath",
            "/media/pv.mp4");

        Image unchanged = new Image(73, "img");
        unchanged.imageStorageType = Image.ImageStorageType.FILE;
        unchanged.filePath = "/x.jpg";
        unchanged.targetWidth = 100;
        unchanged.targetHeight = 50;
        unchanged.orientation = 90;
        test("image without needUpdate reads only its target size", () -> {
            Probe.takeLogs();
            expect(Probe.describe(unchanged, false), "contentType", "1", "needUpdate", "false", "storageType", "0",
                   "filePath", "", "targetWidth", "100", "targetHeight", "50", "orientation", "90");
            check(loggedContaining(Probe.takeLogs(), "MorpaParser", "needUpdate: 0, imageStorageType: -1,"),
                  "end log without storage type -1");
        });

        Object[][] bitmaps = {
            {"RGB_565 4x2", Bitmap.Config.RGB_565, 4, 2, 0, 16, hex(0, 16)},
            {"RGBA_8888 4x2", Bitmap.Config.ARGB_8888, 4, 2, 0, 32, hex(0, 32)},
            {"A_8 3x3", Bitmap.Config.ALPHA_8, 3, 3, 0, 9, hex(0, 9)},
            // Rows of 12 pixel bytes padded to 16: the copy is packed row by row.
            {"RGBA_8888 3x2 with padded rows", Bitmap.Config.ARGB_8888, 3, 2, 16, 24, hex(0, 12) + hex(16, 12)},
        };
        for (Object[] c : bitmaps) {
            test("image from a " + c[0] + " bitmap", () -> {
                Image image = new Image(74, "bmp");
                image.needUpdate = true;
                image.imageStorageType = Image.ImageStorageType.BITMAP;
                image.bitmap = bitmap((int) c[2], (int) c[3], (Bitmap.Config) c[1], (int) c[4], 0);
                eq(c[6], Probe.imageBuffer(image, (int) c[5]), "pixels");
                eq(0, lockCount(image.bitmap), "open locks");
            });
        }
        test("image from an RGBA_F16 bitmap gets no pixels and is unlocked", () -> {
            Image image = new Image(75, "f16");
            image.needUpdate = true;
            image.imageStorageType = Image.ImageStorageType.BITMAP;
            image.bitmap = bitmap(2, 2, Bitmap.Config.RGBA_F16, 0, 0);
            Probe.takeLogs();
            eq("none", Probe.imageBuffer(image, 0), "pixels");
            String[] logs = Probe.takeLogs();
            expectLogged(logs, "MorpaParser", "[ZU Framework] getBytePerPixel UNSUPPORTED FORMAT format = 9");
            expectLogged(logs, "MorpaParser", "[ZU Framework] parseImage UNSUPPORTED FORMAT format = 9");
            eq(0, lockCount(image.bitmap), "open locks");
        });
        test("image from a recycled bitmap gets no pixels", () -> {
            Image image = new Image(76, "gone");
            image.needUpdate = true;
            image.imageStorageType = Image.ImageStorageType.BITMAP;
            image.bitmap = bitmap(2, 2, Bitmap.Config.ARGB_8888, 0, 0);
            image.bitmap.recycle();
            Probe.takeLogs();
            eq("none", Probe.imageBuffer(image, 0), "pixels");
            expectLogged(Probe.takeLogs(), "MorpaParser", "[ZU Framework] parseImage: bitmap lockPixels failed from SDK");
        });
        Image fromFile = new Image(77, "file");
        fromFile.needUpdate = true;
        fromFile.imageStorageType = Image.ImageStorageType.FILE;
        test("image from a file without path", () -> {
            Probe.takeLogs();
            expect(Probe.describe(fromFile, false), "storageType", "1", "filePath", "", "buffer", "none");
            expectLogged(Probe.takeLogs(), "MorpaParser", "[ZU Framework] parseImage : filePath from SDK is nullptr ");
        });

        AnimatedImage animated = new AnimatedImage(78, "gif");
        animated.imagePathList.add("/a.png");
        animated.imagePathList.add("/b.png");
        row("animated image keeps its paths in order", animated, false, "contentType", "2", "paths", "/a.png|/b.png");

        Caption caption = new Caption(79, "cap");
        caption.filePath = "/cap.png";
        row("caption", caption, false, "contentType", "3", "filePath", "/cap.png");

        Doodle doodle = new Doodle(80, "doodle");
        doodle.capturedStrokeCount = 4;
        doodle.capturedImagePanel = panel();
        doodle.hasCapturedMask = false;
        row("doodle without captured image path", doodle, false, "contentType", "4", "capturedImagePath", "",
            "capturedStrokeCount", "0", "panelPosition", "0,0,0", "panelWidth", "0", "hasCapturedMask", "false");
        Doodle captured = new Doodle(81, "doodle");
        captured.capturedImagePath = "/d.png";
        captured.capturedStrokeCount = 4;
        captured.capturedImagePanel = panel();
        captured.hasCapturedMask = true;
        row("doodle with captured image", captured, false, "capturedImagePath", "/d.png", "capturedStrokeCount",
            "4", "panelPosition", "1,2,3", "panelWidth", "640", "hasCapturedMask", "true");

        Audio audio = new Audio(82, "song");
        audio.filePath = "/song.m4a";
        AudioSegment vocals = new AudioSegment("vocals", true);
        vocals.regionList.add(new AudioRegion(0, 1000, 100, 100, 0.8f));
        vocals.regionList.add(new AudioRegion(2000, 1500, 0, 0, 1));
        audio.audioSegmentMap.put("vocals", vocals);
        audio.audioSegmentMap.put("drums", new AudioSegment(null, false));
        row("audio with two segments", audio, false, "contentType", "5", "filePath", "/song.m4a", "segments", "2",
            "segment.vocals", "vocals|on|[0,1000,100,100,0.8][2000,1500,0,0,1]", "segment.drums", "|off|");

        FragmentAudio music = new FragmentAudio(83, "bgm");
        music.introPath = "/intro.m4a";
        music.bodyPathList.addAll(Arrays.asList("/b1.m4a", "/b2.m4a"));
        music.bodyDurationList.addAll(Arrays.asList(1000L, 2000L, 3000L));
        music.introDuration = 500;
        music.outroDuration = 600;
        row("fragment audio keeps both body lists as given", music, false, "contentType", "6", "introPath",
            "/intro.m4a", "outroPath", "", "bodyPaths", "2:/b1.m4a;/b2.m4a;", "bodyDurations", "3:1000;2000;3000;",
            "introDuration", "500", "outroDuration", "600");
        FragmentAudio noDurations = new FragmentAudio(84, "bgm");
        noDurations.bodyDurationList = null;
        test("fragment audio without duration list keeps its own", () -> {
            String constructed = fields(Probe.describe(noDurations, true)).get("bodyDurations");
            expect(Probe.describe(noDurations, false), "bodyDurations", constructed, "bodyPaths", "0:");
        });
    }

    private void elements() {
        test("a manager or controller element gives no element", () -> {
            eq("null", Probe.describe(new Element(ElementType.MANAGER, 1, "m"), false), "manager");
            eq("null", Probe.describe(new Element(ElementType.CONTROLLER, 1, "c"), false), "controller");
        });
        row("a context element is a bare context", new Element(ElementType.CONTEXT, 5, "ctx"), false,
            "elementType", "7", "id", "0", "name", "");
        test("an empty key-frame list logs size 0", () -> {
            PortraitVideoItem portrait = new PortraitVideoItem(90, "pv");
            Probe.takeLogs();
            Probe.describe(portrait, false);
            expectLogged(Probe.takeLogs(), "MorpaParser", "[ZU Framework] parseArrayList : size : 0");
        });
    }

    public static void main(String[] args) throws Exception {
        loadLibraries();
        ParserTests tests = new ParserTests();
        tests.layers();
        tests.filters();
        tests.items();
        tests.portraitItems();
        tests.animations();
        tests.transitions();
        tests.contents();
        tests.elements();
        tests.finish();
    }
}
