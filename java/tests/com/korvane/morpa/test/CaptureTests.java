package com.korvane.morpa.test;

import android.graphics.Bitmap;
import android.graphics.Gainmap;

import com.korvane.morpa.Common.Object.AnalyzeInfo;
import com.korvane.morpa.Common.Object.DoodlePoint;
import com.korvane.morpa.Common.Object.DoodleStroke;
import com.korvane.morpa.Common.Object.PVDetectionInfo;
import com.korvane.morpa.Common.Object.PVKeyFrame;
import com.korvane.morpa.Common.Object.PreviewInfo;
import com.korvane.morpa.Common.Type.AnalyzeType;
import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.PVFocusType;
import com.korvane.morpa.Common.Type.PVObjectType;
import com.korvane.morpa.Common.Type.PenType;
import com.korvane.morpa.Content.Doodle;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Control.ZUController;
import com.korvane.morpa.External.NativeInterface;
import com.korvane.morpa.Item.DoodleItem;
import com.korvane.morpa.Item.PortraitVideoItem;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Manager.Manager;

import java.util.ArrayList;
import java.util.Arrays;

/**
 * Bitmaps and gain maps built from known native buffers, and the capture, doodle, analysis and portrait-video
 * natives end to end. No graphics or multimedia engine runs behind the controller, so every capture through it
 * answers nothing: those tests check that nothing comes back as null without a crash or a pending exception.
 */
public final class CaptureTests extends TestProgram {
    private static final String NATIVE = "Java_com_korvane_morpa_External_NativeInterface_";
    private static final int DOODLE_CONTENT = 5;
    private static final int HDR_DOODLE_CONTENT = 6;
    private static final int DOODLE_ITEM = 9;
    private static final int HDR_DOODLE_ITEM = 10;
    private static final int PORTRAIT_ITEM = 12;
    private static final int MISSING_ITEM = 777;

    private final NativeInterface ni = new NativeInterface();

    private static String[] logs() {
        return Probe.takeLogs();
    }

    /** Bytes 0, 1, 2, ... (mod 251, so that no period lines up with a row). */
    private static byte[] pattern(int length) {
        byte[] bytes = new byte[length];
        for (int i = 0; i < length; i++) {
            bytes[i] = (byte) (i % 251 + 1);
        }
        return bytes;
    }

    private static byte[] pixelsOf(Bitmap bitmap) {
        byte[] pixels = Probe.bitmapPixels(bitmap);
        check(pixels != null, "the bitmap's pixels cannot be read");
        return pixels;
    }

    private static void expectBitmap(Bitmap bitmap, int width, int height, byte[] expectedPixels, String what) {
        check(bitmap != null, what + ": no bitmap");
        eq(width, bitmap.getWidth(), what + " width");
        eq(height, bitmap.getHeight(), what + " height");
        eq(Bitmap.Config.ARGB_8888, bitmap.getConfig(), what + " config");
        check(Arrays.equals(expectedPixels, pixelsOf(bitmap)), what + ": pixels differ");
    }

    private static int lineIndex(String[] lines, String tag, String message) {
        for (int i = 0; i < lines.length; i++) {
            if (lines[i].endsWith(" " + tag + "|" + message)) {
                return i;
            }
        }
        throw new Failure("no log line " + tag + "|" + message + " in\n" + String.join("\n", lines));
    }

    /** The edit model of the tests: SDR and HLG doodles with their items and a portrait-video item. */
    private void createProject() {
        Doodle sdr = new Doodle(DOODLE_CONTENT, "sdr");
        Doodle hlg = new Doodle(HDR_DOODLE_CONTENT, "hlg");
        hlg.colorType = ContentColorType.HLG;
        DoodleItem sdrItem = new DoodleItem(DOODLE_ITEM, "pen");
        sdrItem.content = sdr;
        DoodleItem hlgItem = new DoodleItem(HDR_DOODLE_ITEM, "hdrPen");
        hlgItem.content = hlg;
        PortraitVideoItem portrait = new PortraitVideoItem(PORTRAIT_ITEM, "portrait");
        portrait.content = new Video(13, "video");
        for (Object element : new Object[] {sdr, hlg, sdrItem, hlgItem, portrait}) {
            ni.create((com.korvane.morpa.Common.Object.Element) element);
            ni.update((com.korvane.morpa.Common.Object.Element) element);
        }
        // A waiting task: the controller thread has applied everything before it.
        ni.stopAnalyze();
    }

    private void bitmaps() {
        test("a buffer becomes a bitmap of its size with its bytes, whatever the byte count", () -> {
            // width, height, buffer length, byte count, expected: the buffer's first bytes, then zeros
            int[][] cases = {{4, 2, 32, 0}, {4, 2, 1000, 1000}, {3, 3, 20, 20}, {1, 1, 4, 0}};
            for (int[] c : cases) {
                byte[] source = pattern(c[2]);
                byte[] expected = new byte[c[0] * c[1] * 4];
                System.arraycopy(source, 0, expected, 0, Math.min(source.length, expected.length));
                expectBitmap(Probe.bitmapFromBuffer(c[0], c[1], source, -1, c[3]), c[0], c[1], expected,
                             c[0] + "x" + c[1] + " from " + c[2] + " bytes");
            }
        });

        test("a bitmap without pixels is not made", () -> {
            logs();
            eq(null, Probe.bitmapFromBuffer(0, 2, pattern(8), -1, 0), "width 0");
            eq(null, Probe.bitmapFromBuffer(2, -1, pattern(8), -1, 0), "height -1");
            expectLogged(logs(), "MorpaParser", "[ZU Framework] createBitmapFromBuffer invalid size width = 0, height = 2");
        });

        test("pixels are copied out row bytes by height, padding included", () -> {
            Bitmap padded = Bitmap.createBitmapWithRowBytes(3, 2, Bitmap.Config.ARGB_8888, 16);
            eq(32, pixelsOf(padded).length, "padded copy");
            eq(null, Probe.bitmapPixels(null), "null bitmap");
        });

        test("an HDR still: main bitmap at the capture size with its gain map at its own size and values", () -> {
            float[] values = new float[17];
            for (int i = 0; i < values.length; i++) {
                values[i] = 0.5f + i;
            }
            byte[] main = pattern(8 * 6 * 4);
            byte[] gain = pattern(4 * 3 * 4);
            // The full screen and an item's capture both give the main picture at the capture size.
            for (int itemId : new int[] {-1, DOODLE_ITEM}) {
                logs();
                Bitmap bitmap = Probe.glimraFromBuffer(itemId, 8, 6, main, main.length, 4, 3, gain, gain.length, values);
                expectBitmap(bitmap, 8, 6, main, "main of item " + itemId);
                Gainmap gainmap = bitmap.getGainmap();
                check(gainmap != null, "no gain map");
                expectBitmap(gainmap.getGainmapContents(), 4, 3, gain, "gain map");
                float[] got = new float[17];
                float[][] triples = {gainmap.getRatioMax(), gainmap.getRatioMin(), gainmap.getGamma(),
                                     gainmap.getEpsilonHdr(), gainmap.getEpsilonSdr()};
                for (int t = 0; t < triples.length; t++) {
                    System.arraycopy(triples[t], 0, got, t * 3, 3);
                }
                got[15] = gainmap.getDisplayRatioForFullHdr();
                got[16] = gainmap.getMinDisplayRatioForHdrTransition();
                check(Arrays.equals(values, got), "gain-map values " + Arrays.toString(got));
                String[] lines = logs();
                String[] setters = {"setRatioMax(0.500000,1.500000,2.500000)", "setRatioMin(3.500000,4.500000,5.500000)",
                                    "setGamma(6.500000,7.500000,8.500000)", "setEpsilonHdr(9.500000,10.500000,11.500000)",
                                    "setEpsilonSdr(12.500000,13.500000,14.500000)", "setDisplayRatioForFullHdr(15.500000)",
                                    "setMinDisplayRatioForHdrTransition(16.500000)"};
                int previous = -1;
                for (String setter : setters) {
                    int at = lineIndex(lines, "MorpaParser", "[ZU Framework] createGainMap, " + setter);
                    check(at > previous, setter + " out of order");
                    previous = at;
                }
            }
        });

        test("an HDR still whose main picture cannot be made gives null", () ->
             eq(null, Probe.glimraFromBuffer(-1, 0, 6, pattern(4), 4, 4, 3, pattern(48), 48, new float[17]),
                "no main picture"));
    }

    private void staticDoodles() {
        test("a static doodle fills a one-pixel-wide bitmap byte for byte, the last row padded", () -> {
            // item, width, height, buffer bytes (pixels of 4 or 8 bytes, then one mask byte each), bitmap rows
            int[][] cases = {{DOODLE_ITEM, 100, 10, 5000, 1250}, {HDR_DOODLE_ITEM, 100, 10, 9000, 2250},
                             {DOODLE_ITEM, 8, 4, 160, 40}, {DOODLE_ITEM, 3, 3, 45, 12}};
            for (int[] c : cases) {
                byte[] buffer = pattern(c[3]);
                byte[] expected = new byte[c[4] * 4];
                System.arraycopy(buffer, 0, expected, 0, buffer.length);
                expectBitmap(Probe.bitmapFromBuffer(c[1], c[2], buffer, c[0], 0), 1, c[4], expected,
                             "doodle " + c[1] + "x" + c[2] + " of item " + c[0]);
            }
        });

        test("a static doodle of no item or no size is not made", () -> {
            logs();
            eq(null, Probe.bitmapFromBuffer(10, 10, pattern(500), MISSING_ITEM, 0), "removed item");
            expectLogged(logs(), "MorpaParser", "[ZU Framework] createBitmapFromBuffer item 777 does not exist");
            eq(null, Probe.bitmapFromBuffer(100, 0, pattern(4), DOODLE_ITEM, 0), "height 0");
        });
    }

    private void captures() {
        test("a capture below one pixel is refused before the controller", () -> {
            logs();
            eq(null, ni.captureLatestFrame(0, 100), "latest frame");
            eq(null, ni.captureAnimatedFrame(new DoodleItem(DOODLE_ITEM, "pen"), 100, 0), "animated frame");
            eq(null, ni.captureGlimraFrame(null, -1, 64, 0, 0), "HDR still");
            ni.stopAnalyze();
            String[] lines = logs();
            expectLogged(lines, "JNIInterface",
                         "[ZU Framework] " + NATIVE + "captureLatestFrame target resolution width = 0, height = 100 is invalid");
            expectLogged(lines, "JNIInterface",
                         "[ZU Framework] " + NATIVE + "captureAnimatedFrame target resolution width = 100, height = 0 is invalid");
            expectLogged(lines, "JNIInterface",
                         "[ZU Framework] " + NATIVE + "captureGlimraFrame target resolution width = -1, height = 64 is invalid");
            for (String handler : new String[] {"onCaptureLatestFrame", "onCaptureAnimatedFrame", "onCaptureGlimraFrame"}) {
                check(!loggedContaining(lines, "ZuFrameworkController", handler), handler + " ran");
            }
        });

        test("a capture that returns nothing gives null in Java", () -> {
            logs();
            eq(null, ni.captureLatestFrame(64, 48), "latest frame");
            eq(null, ni.captureAnimatedFrame(new DoodleItem(DOODLE_ITEM, "pen"), 64, 48), "animated frame");
            eq(null, ni.captureStaticDoodle(new DoodleItem(DOODLE_ITEM, "pen"), 64, 48), "static doodle");
            String[] lines = logs();
            for (String function : new String[] {"captureLatestFrame", "captureAnimatedFrame", "captureStaticDoodle"}) {
                expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + function + " frame is nullptr");
            }
        });

        test("an HDR still on an SDR preview is refused by the controller", () -> {
            ni.setPreviewInfo(new PreviewInfo(ContentColorType.SDR));
            ni.stopAnalyze();
            logs();
            eq(null, ni.captureGlimraFrame(null, 64, 64, 32, 32), "capture");
            String[] lines = logs();
            int fullScreen = lineIndex(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "captureGlimraFrame FullScreen");
            int refused = lineIndex(lines, "ZuFrameworkController",
                                    "[ZU Framework] captureGlimraFrame Failed. ContentColorType is not HLG");
            int none = lineIndex(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "captureGlimraFrame frame is nullptr");
            check(fullScreen < refused && refused < none, "log order");
        });

        test("an HDR still of an item on an HLG preview reaches the controller and gives null without graphics", () -> {
            ni.setPreviewInfo(new PreviewInfo(ContentColorType.HLG));
            ni.stopAnalyze();
            logs();
            eq(null, ni.captureGlimraFrame(new DoodleItem(DOODLE_ITEM, "pen"), 64, 64, 32, 32), "capture");
            String[] lines = logs();
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "captureGlimraFrame Item 9");
            check(loggedContaining(lines, "ZuFrameworkController", "onCaptureGlimraFrame enter itemId 9"), "not posted");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "captureGlimraFrame frame is nullptr");
            ni.setPreviewInfo(new PreviewInfo(ContentColorType.SDR));
        });

        test("a static doodle capture has no size check of its own", () -> {
            logs();
            eq(null, ni.captureStaticDoodle(new DoodleItem(DOODLE_ITEM, "pen"), 0, 100), "capture");
            check(loggedContaining(logs(), "ZuFrameworkController", "onCaptureStaticDoodle enter itemId 9 width 0 height 100"),
                  "task 32 not posted");
        });

        test("a capture of a bad item is refused with no exception", () -> {
            logs();
            eq(null, ni.captureAnimatedFrame(null, 64, 64), "null item");
            eq(null, ni.captureStaticDoodle(null, 64, 64), "null item");
            String[] lines = logs();
            check(loggedContaining(lines, "JNIInterface", NATIVE + "captureAnimatedFrame refused: "), "not refused");
            check(loggedContaining(lines, "JNIInterface", NATIVE + "captureStaticDoodle refused: "), "not refused");
        });
    }

    private static DoodlePoint point(int i) {
        return new DoodlePoint(i, i + 0.5f, 0.25f * i, -i, i * 2, 1000L * i);
    }

    private static String pointText(int i) {
        return format(i) + ":" + format(i + 0.5f) + ":" + format(0.25f * i) + ":" + format(-i) + ":" + format(i * 2) +
               ":" + (1000L * i);
    }

    private void doodles() {
        test("a doodle stroke is read with its pen and points; null points are skipped", () -> {
            DoodleStroke stroke = new DoodleStroke(PenType.CALLIGRAPHY, 0x112233, 12);
            stroke.mosaicStrength = 3;
            stroke.isAuto = true;
            stroke.patternURI = "/pattern.png";
            stroke.pointList.add(point(1));
            stroke.pointList.add(null);
            stroke.pointList.add(point(2));
            stroke.pointList.add(point(3));
            logs();
            eq("1,1122867,12,3,auto,/pattern.png," + pointText(1) + "|" + pointText(2) + "|" + pointText(3),
               Probe.describeStroke(stroke), "stroke");
            String[] lines = logs();
            eq(1L, countLogged(lines, "MorpaParser", "[ZU Framework] addDoodlePointList : doodlePoint from SDK is null"),
               "null point logs");
            expectLogged(lines, "MorpaParser", "[ZU Framework] addDoodlePointList end : DoodlePoint size: 4 ");
        });

        test("a pattern pen without a pattern is logged; a stroke without a point list has no points", () -> {
            DoodleStroke stroke = new DoodleStroke(PenType.PATTERN, 1, 2);
            stroke.pointList = null;
            logs();
            eq("5,1,2,0,manual,,", Probe.describeStroke(stroke), "stroke");
            expectLogged(logs(), "MorpaParser", "[ZU Framework] parseDoodleStroke : patternUri from SDK is null => "
                                                + "should set patternUri when use patternDoodle at SDK");
            expectRefused(Probe.describeStroke(null), "null object");
        });

        test("a drawn point list keeps its order; a null list or point is refused", () -> {
            ArrayList<DoodlePoint> points = new ArrayList<>(Arrays.asList(point(1), point(2), point(3)));
            eq(pointText(1) + "|" + pointText(2) + "|" + pointText(3), Probe.describePointList(points), "points");
            eq("", Probe.describePointList(new ArrayList<>()), "empty list");
            expectRefused(Probe.describePointList(null), "null list");
            points.add(1, null);
            expectRefused(Probe.describePointList(points), "null object");
        });

        test("doodle natives reach the doodle item in order", () -> {
            DoodleItem item = new DoodleItem(DOODLE_ITEM, "pen");
            DoodleStroke stroke = new DoodleStroke(PenType.NORMAL, 7, 4);
            stroke.pointList.add(point(1));
            ni.startDoodle(item, stroke);
            ni.drawDoodle(item, new ArrayList<>(Arrays.asList(point(2), point(3), point(4))));
            ni.drawDoodle(item, new ArrayList<>());
            ni.finishDoodle(item);
            DoodleStroke attached = new DoodleStroke(PenType.ERASER, 9, 8);
            ni.attachStroke(item, attached);
            ni.stopAnalyze();
            expect(Probe.describeStored(1, DOODLE_ITEM), "strokes", "2", "stroke.0",
                   "0,7,4,0,manual,," + pointText(1) + "|" + pointText(2) + "|" + pointText(3) + "|" + pointText(4),
                   "stroke.1", "4,9,8,0,manual,,");
            ni.detachStroke(item);
            ni.stopAnalyze();
            expect(Probe.describeStored(1, DOODLE_ITEM), "strokes", "1");
        });

        test("doodle natives with bad input post nothing", () -> {
            DoodleItem item = new DoodleItem(DOODLE_ITEM, "pen");
            logs();
            ni.startDoodle(item, null);
            ni.startDoodle(null, new DoodleStroke(PenType.NORMAL, 1, 1));
            ni.drawDoodle(item, null);
            ArrayList<DoodlePoint> withNull = new ArrayList<>();
            withNull.add(null);
            ni.drawDoodle(item, withNull);
            ni.attachStroke(item, null);
            ni.finishDoodle(null);
            ni.detachStroke(null);
            ni.saveDoodle(null);
            ni.loadDoodle(null);
            ni.stopAnalyze();
            String[] lines = logs();
            for (String function : new String[] {"startDoodle", "drawDoodle", "attachStroke", "finishDoodle",
                                                  "detachStroke", "saveDoodle", "loadDoodle"}) {
                check(loggedContaining(lines, "JNIInterface", "[ZU Framework] " + NATIVE + function + " refused: "),
                      function + " was not refused");
            }
            expect(Probe.describeStored(1, DOODLE_ITEM), "strokes", "1");
        });
    }

    private void analysis() {
        test("an analysis request without a proper target is not posted", () -> {
            logs();
            ni.setAnalyzeInfo(null);
            ni.setAnalyzeInfo(new AnalyzeInfo(AnalyzeType.AUDIO_SCANNER, null, "/a.json", ""));
            ni.setAnalyzeInfo(new AnalyzeInfo(AnalyzeType.AUDIO_SCANNER, new Manager(1, "items"), "/a.json", ""));
            ni.setAnalyzeInfo(new AnalyzeInfo(AnalyzeType.AUDIO_SCANNER, new ZUController(), "/a.json", ""));
            ni.stopAnalyze();
            String[] lines = logs();
            eq(4L, Arrays.stream(lines).filter(l -> l.contains(NATIVE + "setAnalyzeInfo refused: ")).count(),
               "refusals");
            check(!loggedContaining(lines, "ZuFrameworkController", "onUpdateAnalyzeInfo"), "a request was posted");
        });

        test("an analysis request on an item is posted", () -> {
            logs();
            ni.setAnalyzeInfo(new AnalyzeInfo(AnalyzeType.CONTEXT_ANALYZER, new VideoItem(PORTRAIT_ITEM, "p"), "/a.json", "x"));
            ni.stopAnalyze();
            expectLogged(logs(), "ZuFrameworkController", "[ZU Framework] onUpdateAnalyzeInfo enter");
        });

        test("analysis control natives", () -> {
            logs();
            ni.startAnalyze();
            eq(0L, ni.pauseAnalyze(), "paused time without an engine");
            ni.resumeAnalyze(1234);
            eq(0L, ni.getCurrentAnalyzedPosition(), "analysed position");
            ni.loadAnalyzeSolution(null);
            ni.unloadAnalyzeSolution(null);
            ni.stopAnalyze();
            String[] lines = logs();
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "resumeAnalyze analyzeTime : 1234");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "getCurrentAnalyzedPosition analyzedPosition : 0");
            check(loggedContaining(lines, "JNIInterface", NATIVE + "loadAnalyzeSolution refused: "), "load not refused");
            check(loggedContaining(lines, "JNIInterface", NATIVE + "unloadAnalyzeSolution refused: "), "unload not refused");
        });
    }

    private static ArrayList<PVKeyFrame> keyFrames(int count) {
        ArrayList<PVKeyFrame> list = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            list.add(new PVKeyFrame(100L * i, 100L * i + 50, 50, i + 1, PVFocusType.values()[i % 3], i + 7, 3 * i, 3 * i + 2));
        }
        return list;
    }

    private void portraitVideo() {
        test("a key-frame list is packed slot by slot with zeros after it", () -> {
            expect(Probe.describeKeyFrameList(keyFrames(2)), "count", "2", "keyFrame.0", "7,0,2,0,50,50,1,0",
                   "keyFrame.1", "8,3,5,100,150,50,2,1", "restZero", "true");
            expect(Probe.describeKeyFrameList(new ArrayList<>()), "count", "0", "restZero", "true");
            expect(Probe.describeKeyFrameList(keyFrames(1000)), "count", "1000", "keyFrame.999",
                   "1006,2997,2999,99900,99950,50,1000,0");
            expectRefused(Probe.describeKeyFrameList(keyFrames(1001)), "over the bound of 1000");
            ArrayList<PVKeyFrame> withNull = keyFrames(2);
            withNull.add(null);
            expectRefused(Probe.describeKeyFrameList(withNull), "null element");
        });

        test("portrait-video natives post their requests", () -> {
            PortraitVideoItem item = new PortraitVideoItem(PORTRAIT_ITEM, "portrait");
            logs();
            ni.changePortraitVideoFocus(item, new PVDetectionInfo(1, 2, 3, 4, 5, 6, PVObjectType.FACE));
            ni.changePortraitVideoFocus(item, 30, 40);
            ni.changePortraitVideoKeyFrame(item, keyFrames(1).get(0));
            ni.changePortraitVideoKeyFrameList(item, keyFrames(2));
            ni.deletePortraitVideoKeyFrame(item, 0);
            ni.stopAnalyze();
            String[] lines = logs();
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "changePortraitVideoFocus_LII focusX = 30, focusY = 40");
            eq(2L, countLogged(lines, "ZuFrameworkController", "[ZU Framework] onChangePortraitVideoFocus enter "),
               "focus tasks");
            for (String handler : new String[] {"onChangePortraitVideoKeyFrame", "onChangePortraitVideoKeyFrameList",
                                                "onDeletePortraitVideoKeyFrame"}) {
                expectLogged(lines, "ZuFrameworkController", "[ZU Framework] " + handler + " enter ");
            }
            check(!loggedContaining(lines, "ZuFrameworkController", "PortraitVideoItem doesn't exist"), "item not found");
        });

        test("portrait-video natives with bad input post nothing", () -> {
            PortraitVideoItem item = new PortraitVideoItem(PORTRAIT_ITEM, "portrait");
            logs();
            ni.changePortraitVideoFocus(item, (PVDetectionInfo) null);
            ni.changePortraitVideoKeyFrame(item, null);
            ni.changePortraitVideoKeyFrameList(item, null);
            ni.changePortraitVideoKeyFrameList(item, keyFrames(1001));
            ni.deletePortraitVideoKeyFrame(item, -1);
            ni.changePortraitVideoFocus(null, 1, 2);
            ni.deletePortraitVideoKeyFrame(null, 1);
            ni.stopAnalyze();
            String[] lines = logs();
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "changePortraitVideoFocus__LL DetectionInfo is null");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "changePortraitVideoKeyFrame KeyFrame is null");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "changePortraitVideoKeyFrameList KeyFrameList is null");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "deletePortraitVideoKeyFrame KeyFrame is invalid");
            check(loggedContaining(lines, "JNIInterface",
                                   NATIVE + "changePortraitVideoKeyFrameList refused: key-frame list of 1001 entries"),
                  "long list not refused");
            check(loggedContaining(lines, "JNIInterface", NATIVE + "changePortraitVideoFocus_LII refused: "), "null item");
            check(loggedContaining(lines, "JNIInterface", NATIVE + "deletePortraitVideoKeyFrame refused: "), "null item");
            check(!loggedContaining(lines, "ZuFrameworkController", "Portrait"), "a request was posted");
        });
    }

    public static void main(String[] args) {
        loadLibraries();
        CaptureTests tests = new CaptureTests();
        tests.ni.createFramework(new ZUController());
        tests.createProject();
        tests.bitmaps();
        tests.staticDoodles();
        tests.captures();
        tests.doodles();
        tests.analysis();
        tests.portraitVideo();
        tests.ni.finalizeFramework();
        tests.ni.releaseFramework();
        tests.finishAndReturn();
    }
}
