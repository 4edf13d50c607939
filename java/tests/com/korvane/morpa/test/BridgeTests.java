package com.korvane.morpa.test;

import com.korvane.morpa.Common.Object.AnalyzeInfo;
import com.korvane.morpa.Common.Object.ContentReferenceInfo;
import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.Filter;
import com.korvane.morpa.Common.Object.FrcSupportInfo;
import com.korvane.morpa.Common.Object.PreviewInfo;
import com.korvane.morpa.Common.Type.AnalyzeType;
import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.ContentOriginType;
import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.FrameEncodeType;
import com.korvane.morpa.Common.Type.FrameworkType;
import com.korvane.morpa.Common.Type.SeekType;
import com.korvane.morpa.Common.Type.VideoCodecType;
import com.korvane.morpa.Common.Type.ViewMode;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Control.ZUController;
import com.korvane.morpa.External.NativeInterface;
import com.korvane.morpa.Item.Item;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.MediaLayer;
import com.korvane.morpa.Manager.Manager;

import java.io.File;
import java.io.FileOutputStream;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * The natives end to end on the JVM: the load hook and its table, the framework lifecycle, settings, element
 * editing and events back to Java through the controller, with no engine behind the controller.
 */
public final class BridgeTests extends TestProgram {
    private static final String NATIVE = "Java_com_korvane_morpa_External_NativeInterface_";
    private static final long EVENT_WAIT_SECONDS = 10;

    private final NativeInterface ni = new NativeInterface();

    /** A controller that records its events. */
    static final class Recorder extends ZUController {
        final LinkedBlockingQueue<String> events = new LinkedBlockingQueue<>();
        volatile Runnable onEvent;

        @Override
        public void onControllerEvent(int type, int detail, int extension, long extension2) {
            events.add(type + "," + detail + "," + extension + "," + extension2);
            Runnable action = onEvent;
            if (action != null) {
                action.run();
            }
        }

        @Override
        public void onControllerEvent(int type, int detail, int elementType, int elementId) {
            events.add("error:" + type + "," + detail + "," + elementType + "," + elementId);
        }

        String next() throws InterruptedException {
            String event = events.poll(EVENT_WAIT_SECONDS, TimeUnit.SECONDS);
            check(event != null, "no controller event within " + EVENT_WAIT_SECONDS + " s");
            return event;
        }
    }

    private static String[] logs() {
        return Probe.takeLogs();
    }

    /** Threads of this process whose name starts so (the system keeps 15 characters of a thread's name). */
    private static long threadsNamed(String name) {
        String prefix = name.substring(0, Math.min(name.length(), 15));
        long count = 0;
        File[] tasks = new File("/proc/self/task").listFiles();
        for (File task : tasks == null ? new File[0] : tasks) {
            try {
                String comm = new String(java.nio.file.Files.readAllBytes(new File(task, "comm").toPath())).trim();
                if (comm.equals(prefix)) {
                    count++;
                }
            } catch (java.io.IOException ended) {
                // The thread ended while the list was read.
            }
        }
        return count;
    }

    private static Object defaultOf(Class<?> type) {
        if (type == int.class) {
            return 0;
        }
        if (type == long.class) {
            return 0L;
        }
        return null;
    }

    /** Sends play twice: the second is refused in the playing state and comes back as event (100, 3, -1, 2). */
    private void provokeWrongState() {
        ni.play();
        ni.play();
    }

    private void loadHook(String[] loadLogs) {
        test("the load hook logs its version", () ->
             expectLogged(loadLogs, "JNIInterface", "[ZU Framework] Version : 2.0.70"));
        test("NativeInterface declares 55 natives, all bound, none of them registerListener", () -> {
            Method[] natives = Arrays.stream(NativeInterface.class.getDeclaredMethods())
                                       .filter(m -> Modifier.isNative(m.getModifiers()))
                                       .toArray(Method[]::new);
            eq(55, natives.length, "native methods");
            eq(3L, Arrays.stream(natives).filter(m -> m.getName().equals("attach")).count(), "attach overloads");
            eq(2L, Arrays.stream(natives).filter(m -> m.getName().equals("changePortraitVideoFocus")).count(),
               "focus overloads");
            logs();
            // Before createFramework every native answers its default; an unbound one would throw here.
            for (Method method : natives) {
                Object[] args = Arrays.stream(method.getParameterTypes()).map(BridgeTests::defaultOf).toArray();
                Object result = method.invoke(ni, args);
                if (method.getReturnType() == long.class) {
                    eq(0L, result, method.getName());
                } else if (!method.getReturnType().equals(void.class)) {
                    eq(null, result, method.getName());
                }
            }
            String[] lines = logs();
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "updateViewport FrameworkController is null");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "setExportInfo parser is null");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "getFrcSupportInfo parser is null");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "initializeFramework ZuFrameworkController is invalid");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "finalizeFramework ZuFrameworkController is invalid");
            expectLogged(lines, "ZuFrameworkController", "[ZU Framework] release instance already null");
        });
    }

    private void lifecycle() {
        test("create, initialise, play, finalise and release with events on the controller", () -> {
            Recorder controller = new Recorder();
            ni.createFramework(controller);
            logs();
            ni.setPreviewInfo(new PreviewInfo(ContentColorType.SDR));
            ni.initializeFramework(null, 1920, 1080, 1080, 720, ViewMode.PREVIEW, FrameworkType.EDITOR);
            expectLogged(logs(), "JNIInterface",
                         "[ZU Framework] " + NATIVE + "initializeFramework jSurface Null. initializeFramework native_surface : 0");
            provokeWrongState();
            eq("100,3,-1,2", controller.next(), "wrong-state event");
            ni.finalizeFramework();
            ni.releaseFramework();
            ni.releaseFramework();
            expectLogged(logs(), "ZuFrameworkController", "[ZU Framework] release instance already null");
        });

        test("a second createFramework keeps one controller thread and moves events to the new controller", () -> {
            Recorder first = new Recorder();
            Recorder second = new Recorder();
            ni.createFramework(first);
            ni.createFramework(second);
            eq(1L, threadsNamed("ZuFrameworkController"), "controller threads");
            provokeWrongState();
            eq("100,3,-1,2", second.next(), "event of the second controller");
            ni.finalizeFramework();
            eq(0, first.events.size(), "events of the first controller");
            ni.releaseFramework();
        });

        test("a callback that calls natives back does not deadlock", () -> {
            Recorder controller = new Recorder();
            CountDownLatch done = new CountDownLatch(1);
            controller.onEvent = () -> {
                ni.getCurrentMediaPosition();
                ni.updateViewport(0, 0, 16, 16);
                done.countDown();
            };
            ni.createFramework(controller);
            provokeWrongState();
            controller.next();
            check(done.await(EVENT_WAIT_SECONDS, TimeUnit.SECONDS), "the callback's natives did not return");
            ni.finalizeFramework();
            ni.releaseFramework();
        });

        test("the frame-rate-conversion answer needs no initialisation", () -> {
            ni.createFramework(new Recorder());
            FrcSupportInfo info = ni.getFrcSupportInfo(0);
            check(info != null, "no answer");
            for (int fps = 0; fps < 6; fps++) {
                for (int speed = 0; speed < 6; speed++) {
                    eq(speed > fps, info.isFrcAvailable(fps, speed), "available(" + fps + ", " + speed + ")");
                }
            }
            logs();
            eq(null, ni.getFrcSupportInfo(7), "unknown view mode");
            check(loggedContaining(logs(), "MorpaParser", "no frame-rate-conversion table for view mode 7"), "no log");
            ni.releaseFramework();
        });
    }

    private static ExportInfo exportInfo() {
        ExportInfo info = new ExportInfo();
        info.width = 1920;
        info.height = 1080;
        info.bitDepth = 10;
        info.frameRate = 30;
        info.orientation = 90;
        info.videocodectype = VideoCodecType.HEVC;
        info.recordingMode = 2;
        info.bitRate = 20_000_000;
        info.preserveAudio = true;
        info.contentColorType = ContentColorType.HLG;
        info.bFrameMode = FrameEncodeType.B_FRAME_AUTO;
        info.contentOrigin = ContentOriginType.UNKNOWN;
        return info;
    }

    private void settings() {
        test("export settings are parsed field by field", () -> {
            ExportInfo info = exportInfo();
            info.rewriteMode = true;
            info.bFrameMode = FrameEncodeType.B_FRAME_OFF;
            info.contentOrigin = ContentOriginType.CAMERA;
            info.referenceInfo = new ContentReferenceInfo(3840, 2160, 50_000_000);
            expect(Probe.describeExportInfo(info, null), "width", "1920", "height", "1080", "hasFd", "false",
                   "bitDepth", "10", "frameRate", "30", "orientation", "90", "videoCodecType", "1", "recordingMode",
                   "2", "videoBitrate", "20000000", "preserveAudio", "true", "rewriteMode", "true",
                   "contentColorType", "2", "bFrameEncodeType", "1", "contentOriginType", "1", "reference",
                   "3840,2160,50000000");
            ExportInfo nulls = new ExportInfo();
            expect(Probe.describeExportInfo(nulls, null), "videoCodecType", "-1", "contentColorType", "-1",
                   "bFrameEncodeType", "-1", "contentOriginType", "-1", "preserveAudio", "false");
        });

        test("the export descriptor is the record's own copy, closed with the record", () -> {
            File file = File.createTempFile("export", ".mp4");
            file.deleteOnExit();
            try (FileOutputStream out = new FileOutputStream(file)) {
                ExportInfo info = exportInfo();
                info.fd = out.getFD();
                expect(Probe.describeExportInfo(info, out.getFD()), "hasFd", "true", "fdIsCopy", "true",
                       "fdSameFile", "true", "fdClosedWithRecord", "true");
                check(out.getFD().valid(), "the Java descriptor was closed");
            }
        });

        test("setExportInfo posts the record twice and logs the descriptor -1 for a null fd", () -> {
            ni.createFramework(new Recorder());
            logs();
            ni.setExportInfo(exportInfo());
            ni.finalizeFramework();
            String[] lines = logs();
            eq(2L, countLogged(lines, "ZuFrameworkController", "[ZU Framework] onUpdateExportInfo enter"),
               "export tasks");
            check(loggedContaining(lines, "MorpaParser", "reWriteMode : 0 ,width: 1920, height: 1080, fileDescriptor :-1,"),
                  "no end line with descriptor -1");
            check(!loggedContaining(lines, "MorpaParser", "bFrameMode = "), "second end line for default values");
            ExportInfo referenced = exportInfo();
            referenced.referenceInfo = new ContentReferenceInfo(1280, 720, 0);
            ni.setExportInfo(referenced);
            ni.finalizeFramework();
            check(loggedContaining(logs(), "MorpaParser",
                                   "bFrameMode = 2, contentOrigin = 0, referenceInfo [width : 1280, height : 720, bitrate = 0]"),
                  "no second end line");
            ni.releaseFramework();
        });

        test("preview settings by colour", () -> {
            String[][] cases = {{"SDR", "0", "SDR"}, {"HDR10_PLUS", "1", "HDR"}, {"HLG", "2", "HLG"}};
            for (String[] c : cases) {
                logs();
                expect(Probe.describePreviewInfo(new PreviewInfo(ContentColorType.valueOf(c[0]))), "colorType", c[1]);
                expectLogged(logs(), "MorpaParser", "[ZU Framework] parsePreviewInfo  previewInfo : " + c[2] + " ");
            }
        });

        test("an analysis request carries its target with identity only", () -> {
            VideoItem item = new VideoItem(42, "clip");
            item.volume = 70;
            expect(Probe.describeAnalyzeInfo(new AnalyzeInfo(AnalyzeType.CONTEXT_ANALYZER, item, "/out.json", "x")),
                   "analyzeType", "1", "path", "/out.json", "extension", "x", "target", "1:42:clip");
        });
    }

    private void editing() {
        test("create and update reach the edit model", () -> {
            ni.createFramework(new Recorder());
            Filter filter = new Filter(11, "look");
            filter.path = "/lut.png";
            ni.create(filter);
            VideoItem item = new VideoItem(21, "clip");
            item.content = new Video(7, "c");
            item.volume = 55;
            ni.create(item);
            String created = null;
            ni.finalizeFramework();
            created = Probe.describeStored(1, 21);
            expect(created, "id", "21", "name", "clip", "volume", "0", "content", "-1");
            ni.update(item);
            ni.finalizeFramework();
            expect(Probe.describeStored(1, 21), "volume", "55", "content", "7");
            expect(Probe.describeStored(6, 11), "paths", "/lut.png|||");
            ni.releaseFramework();
        });

        test("a manager element is not posted", () -> {
            ni.createFramework(new Recorder());
            logs();
            ni.create(new Manager(3, "items"));
            expectLogged(logs(), "JNIInterface",
                         "[ZU Framework] " + NATIVE + "create element is nullptr ( ex: manager, controller )");
            ni.releaseFramework();
        });

        test("attach variants", () -> {
            ni.createFramework(new Recorder());
            MediaLayer layer = new MediaLayer(3, "layer");
            logs();
            ni.attach(layer, 2, 5);
            expectLogged(logs(), "JNIInterface", "[ZU Framework] " + NATIVE + "attach__LII parentId : 3 index : 2, childId : 5");
            ArrayList<Integer> children = new ArrayList<>(Arrays.asList(5, 6));
            ni.attach(layer, children);
            String[] lines = logs();
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "attach__LL item id : 5 ");
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "attach__LL item id : 6 ");
            MediaLayer orphan = new MediaLayer(-1, "none");
            ni.attach(orphan, 5);
            expectLogged(logs(), "JNIInterface", "[ZU Framework] " + NATIVE + "attach__LI attach failed : no matching type");
            ni.detach(layer, 7);
            expectLogged(logs(), "JNIInterface", "[ZU Framework] " + NATIVE + "detach childId : 7");
            // The engine reads the ordinal as its seek mode: 0 previous, 1 next, 2 closest sync, 3 exact.
            SeekType[] modes = {SeekType.PREVIOUS_SYNC, SeekType.NEXT_SYNC, SeekType.CLOSEST_SYNC, SeekType.EXACT};
            for (int mode = 0; mode < modes.length; ++mode) {
                ni.seekTo(1500, modes[mode]);
                expectLogged(logs(), "JNIInterface",
                             "[ZU Framework] " + NATIVE + "seekTo millisecond : 1500, seekType : " + mode);
            }
            ni.remove(ElementType.ITEM, 9);
            expectLogged(logs(), "JNIInterface", "[ZU Framework] " + NATIVE + "remove elementType : 1 , id: 9");
            ni.releaseFramework();
        });

        test("bad Java input is refused by the natives without a pending exception", () -> {
            ni.createFramework(new Recorder());
            logs();
            ni.create(null);
            ni.update(new Item(null, 1, "x"));
            ni.remove(null, 3);
            ni.seekTo(10, null);
            ArrayList<Integer> children = new ArrayList<>();
            children.add(null);
            ni.attach(new MediaLayer(3, "l"), children);
            ni.setExportInfo(null);
            ni.setPreviewInfo(null);
            ni.initializeFramework(null, 1, 1, 1, 1, null, FrameworkType.EDITOR);
            ni.attachAnimation(null, 1);
            String[] lines = logs();
            for (String function : new String[] {"create", "update", "remove", "seekTo", "attach__LL", "setExportInfo",
                                                  "setPreviewInfo", "initializeFramework", "attachAnimation"}) {
                check(loggedContaining(lines, "JNIInterface", "[ZU Framework] " + NATIVE + function + " refused: "),
                      function + " was not refused");
            }
            expectLogged(lines, "JNIInterface", "[ZU Framework] " + NATIVE + "create refused: null element");
            check(loggedContaining(lines, "MorpaParser", "[ZU Framework] -1 illegal itemType"), "kind not logged");
            ni.createFramework(null);
            expectLogged(logs(), "JNIInterface",
                         "[ZU Framework] " + NATIVE + "createFramework refused: null controller");
            ni.releaseFramework();
        });
    }

    public static void main(String[] args) {
        loadLibraries();
        String[] loadLogs = Probe.takeLogs();
        BridgeTests tests = new BridgeTests();
        tests.loadHook(loadLogs);
        tests.lifecycle();
        tests.settings();
        tests.editing();
        tests.finish();
    }
}
