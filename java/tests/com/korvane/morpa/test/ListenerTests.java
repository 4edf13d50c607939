package com.korvane.morpa.test;

import com.korvane.morpa.Common.Object.PVDetectionInfo;
import com.korvane.morpa.Common.Object.PVFrameInfo;
import com.korvane.morpa.Common.Object.PVKeyFrame;
import com.korvane.morpa.Common.Object.PcmInfo;
import com.korvane.morpa.Common.Type.AnalyzeType;
import com.korvane.morpa.Common.Type.PVFocusType;
import com.korvane.morpa.Common.Type.PVObjectType;
import com.korvane.morpa.Common.Type.PcmSampleType;
import com.korvane.morpa.Control.ZUController;
import com.korvane.morpa.External.NativeInterface;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * Engine events injected into the native Java listener, on native threads as the engine sends them: each arrives
 * at the controller object's callback of its form with its values, or is dropped as the listener must drop it.
 * The program returns from main when every case passed, so that the JVM shuts down the ordinary way after
 * releaseFramework.
 */
public final class ListenerTests extends TestProgram {
    private static final long EVENT_WAIT_SECONDS = 10;
    private static final long THREAD_WAIT_MS = 10_000;
    private static final float[] NO_FLOATS = {};
    private static final long[] NO_LONGS = {};

    /** A controller that records every callback as text, with the objects it was given. */
    static final class Recorder extends ZUController {
        final LinkedBlockingQueue<String> events = new LinkedBlockingQueue<>();
        final LinkedBlockingQueue<Object> objects = new LinkedBlockingQueue<>();
        volatile Thread lastThread;
        volatile boolean throwOnControllerEvent;

        private void record(String event) {
            lastThread = Thread.currentThread();
            events.add(event);
        }

        @Override
        public void onControllerEvent(int type, int detail, int extension, long extension2) {
            record("controller " + type + "," + detail + "," + extension + "," + extension2);
            if (throwOnControllerEvent) {
                throw new IllegalStateException("thrown by the test's callback");
            }
        }

        @Override
        public void onControllerEvent(int type, int detail, int elementType, int elementId) {
            record("error " + type + "," + detail + "," + elementType + "," + elementId);
        }

        @Override
        public void onControllerEvent(int type, int detail, int itemId, Object pcmInfoMap) {
            objects.add(pcmInfoMap);
            record("pcm " + type + "," + detail + "," + itemId);
        }

        @Override
        public void onAnimationEvent(int status, int id, int type, float value) {
            record("value " + status + "," + id + "," + type + "," + format(value));
        }

        @Override
        public void onAnimationEvent(int status, int id, int type, float[] values) {
            record("array " + status + "," + id + "," + type + "," + matrixText(values));
        }

        @Override
        public void onAnalyzeEvent(int type, int detail, int extension, int extension2) {
            record("analyze " + type + "," + detail + "," + extension + "," + extension2);
        }

        @Override
        public void onPortraitVideoEvent(int status, int id, int requestType, Object value) {
            if (value != null) {
                objects.add(value);
            }
            record("portrait " + status + "," + id + "," + requestType + "," + (value == null ? "null" : "object"));
        }

        String next() throws InterruptedException {
            String event = events.poll(EVENT_WAIT_SECONDS, TimeUnit.SECONDS);
            check(event != null, "no event within " + EVENT_WAIT_SECONDS + " s");
            return event;
        }

        Object nextObject() throws InterruptedException {
            Object object = objects.poll(EVENT_WAIT_SECONDS, TimeUnit.SECONDS);
            check(object != null, "no object within " + EVENT_WAIT_SECONDS + " s");
            return object;
        }

        void expectNone() {
            check(events.isEmpty(), "unexpected event " + events.peek());
            check(objects.isEmpty(), "unexpected object " + objects.peek());
        }
    }

    /** A controller object of another class: only the three-argument controller event is there. */
    static final class BareController {
        final LinkedBlockingQueue<String> events = new LinkedBlockingQueue<>();

        public void onControllerEvent(int type, int detail, int extension, long extension2) {
            events.add(type + "," + detail + "," + extension + "," + extension2);
        }
    }

    private final Recorder recorder = new Recorder();
    private long listener;

    private static String[] logs() {
        return Probe.takeLogs();
    }

    private void inject(String kind, String items) {
        Probe.inject(listener, kind, items, NO_FLOATS, NO_LONGS, true);
    }

    private void inject(String kind, String items, float[] floats, long[] longs) {
        Probe.inject(listener, kind, items, floats, longs, true);
    }

    private static float[] sequence(int count, float first) {
        float[] values = new float[count];
        for (int i = 0; i < count; i++) {
            values[i] = first + i;
        }
        return values;
    }

    private static int liveThreads() {
        return Thread.getAllStackTraces().size();
    }

    private void controllerEvents() {
        test("controller events arrive at the overload of their type", () -> {
            // items, expected callback
            String[][] cases = {
                {"type=i:2;detail=i:0", "controller 2,0,-1,-1"},
                {"type=i:3;detail=i:0;extension=i:0;extension2=l:1500", "controller 3,0,0,1500"},
                {"type=i:100;detail=i:3;extension=i:-1;extension2=l:8589934592", "controller 100,3,-1,8589934592"},
                {"type=i:101;detail=i:9;elementType=i:1;elementId=i:42", "error 101,9,1,42"},
                {"type=i:101;detail=i:2", "error 101,2,0,0"},
            };
            for (String[] c : cases) {
                inject("controller", c[0]);
                eq(c[1], recorder.next(), c[0]);
            }
            recorder.expectNone();
        });

        test("an audio PCM update arrives as a map of PcmInfo by source", () -> {
            long[] records = {0, 1000, 0, 3, 1000, 2000, 1, 2};
            float[] points = {0.5f, 0.25f, -1, 7, 8};
            inject("controller", "type=i:201;detail=i:-1;itemId=i:21;pcmInfoMap=pcm:2", points, records);
            eq("pcm 201,-1,21", recorder.next(), "event");
            Object map = recorder.nextObject();
            check(map instanceof HashMap, "not a HashMap: " + map);
            Map<?, ?> infos = (Map<?, ?>) map;
            eq(2, infos.size(), "records");
            PcmInfo first = (PcmInfo) infos.get("source0");
            PcmInfo second = (PcmInfo) infos.get("source1");
            check(first != null && second != null, "keys " + infos.keySet());
            eq("source0", first.key, "key");
            eq(0L, first.start, "start");
            eq(1000L, first.end, "end");
            eq(PcmSampleType.AVERAGE, first.sampleType, "sample type");
            eq(3, first.numOfSamples, "count");
            eq("0.5,0.25,-1", matrixText(first.points), "points");
            eq(PcmSampleType.PEAK, second.sampleType, "second sample type");
            eq("7,8", matrixText(second.points), "second points");
        });

        test("a PCM update without a map makes no call; an unknown sample type arrives as null", () -> {
            inject("controller", "type=i:201;detail=i:-1;itemId=i:3");
            recorder.expectNone();
            inject("controller", "type=i:201;detail=i:-1;itemId=i:3;pcmInfoMap=pcm:1", NO_FLOATS, new long[] {5, 6, 9, 0});
            eq("pcm 201,-1,3", recorder.next(), "event");
            PcmInfo info = (PcmInfo) ((Map<?, ?>) recorder.nextObject()).get("source0");
            eq(null, info.sampleType, "sample type 9");
            eq(0, info.points.length, "points");
        });
    }

    private void animationEvents() {
        test("animation events by id and type", () -> {
            float[] matrix = sequence(16, 1);
            float[] tone = sequence(10, -5);
            String identity = "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1";
            // items, floats, expected callback
            Object[][] cases = {
                {"status=i:1;id=i:-1;type=i:8", NO_FLOATS, "value 1,-1,8,0"},
                {"status=i:2;id=i:-1;type=i:4", NO_FLOATS, "value 2,-1,4,0"},
                {"status=i:0;id=i:5;type=i:0;value=f:3", NO_FLOATS, "value 0,5,0,0"},
                {"status=i:0;id=i:5;type=i:6", NO_FLOATS, "value 0,5,6,1"},
                {"status=i:0;id=i:5;type=i:5;value=f:0.25", NO_FLOATS, "value 0,5,5,0.25"},
                {"status=i:0;id=i:5;type=i:7;value=f:2", NO_FLOATS, "value 0,5,7,2"},
                {"status=i:1;id=i:5;type=i:8", NO_FLOATS, "array 1,5,8," + identity},
                {"status=i:1;id=i:5;type=i:1;value=matrix", matrix, "array 1,5,1," + matrixText(matrix)},
                {"status=i:1;id=i:5;type=i:10;value=matrix", matrix, "array 1,5,10," + matrixText(matrix)},
                {"status=i:1;id=i:5;type=i:2;value=filter", new float[] {3, 0.5f}, "array 1,5,2,3,0.5"},
                {"status=i:1;id=i:5;type=i:2", NO_FLOATS, "array 1,5,2,-1,0"},
                {"status=i:1;id=i:5;type=i:3;value=tone", tone, "array 1,5,3," + matrixText(tone)},
            };
            for (Object[] c : cases) {
                inject("animation", (String) c[0], (float[]) c[1], NO_LONGS);
                eq(c[2], recorder.next(), (String) c[0]);
            }
            for (String type : new String[] {"4", "11", "-2"}) {
                inject("animation", "status=i:0;id=i:5;type=i:" + type);
            }
            recorder.expectNone();
        });
    }

    private void analyzerEvents() {
        test("analysis events pass the low 32 bits of extension2; unknown types are dropped", () -> {
            inject("analyzer", "type=i:1;detail=i:2;extension=i:3;extension2=l:4294967301");
            eq("analyze 1,2,3,5", recorder.next(), "event");
            inject("analyzer", "type=i:8");
            eq("analyze 8,0,0,0", recorder.next(), "defaults");
            logs();
            inject("analyzer", "type=i:9;detail=i:1");
            inject("analyzer", "type=i:-1");
            recorder.expectNone();
            String[] lines = logs();
            expectLogged(lines, "JNIInterface", "[ZU Framework] notifyAnalyzer unknown type = 9");
            expectLogged(lines, "JNIInterface", "[ZU Framework] notifyAnalyzer unknown type = -1");
        });
    }

    private void portraitEvents() {
        test("frame information arrives as PVFrameInfo with its detected objects", () -> {
            long[] frame = {4, 123456789L, 90, 10, 20, 2, 7, 3,
                            1, 2, 3, 4, 5, 7, 1, 2,
                            -6, -7, 8, 9, 10, 11, 0, -1};
            inject("portrait", "status=i:0;id=i:12;frameInfo=frame", NO_FLOATS, frame);
            eq("portrait 0,12,-1,object", recorder.next(), "event");
            PVFrameInfo info = (PVFrameInfo) recorder.nextObject();
            eq(null, info.version, "version");
            eq(123456789L, info.timestamp, "timestamp");
            eq(90, info.deviceRoll, "roll");
            eq(10, info.focusX, "focus x");
            eq(20, info.focusY, "focus y");
            eq(2, info.objectCount, "object count");
            eq(7, info.mainObjectId, "main object");
            eq(3, info.blurLevel, "blur");
            eq(2, info.detectionInfoList.size(), "objects");
            PVDetectionInfo first = info.detectionInfoList.get(0);
            eq("1,2,3,4,5,7", first.left + "," + first.top + "," + first.right + "," + first.bottom + "," + first.angles
                              + "," + first.id, "first object");
            eq(PVObjectType.PET, first.objectType, "first type");
            PVDetectionInfo second = info.detectionInfoList.get(1);
            eq(-6, second.left, "second left");
            eq(null, second.objectType, "none type");
        });

        test("frame information without objects, and a count over the record's twenty", () -> {
            inject("portrait", "status=i:0;id=i:1;frameInfo=frame", NO_FLOATS, new long[] {0, 5, 0, 0, 0, 0, 0, 0});
            eq("portrait 0,1,-1,object", recorder.next(), "event");
            PVFrameInfo empty = (PVFrameInfo) recorder.nextObject();
            eq(0, empty.detectionInfoList.size(), "objects");
            eq(null, empty.version, "version");
            long[] crowded = new long[8 + 20 * 8];
            crowded[5] = 25;
            for (int i = 0; i < 20; i++) {
                crowded[8 + i * 8 + 5] = i;
            }
            inject("portrait", "status=i:0;id=i:1;frameInfo=frame", NO_FLOATS, crowded);
            eq("portrait 0,1,-1,object", recorder.next(), "event");
            PVFrameInfo full = (PVFrameInfo) recorder.nextObject();
            eq(20, full.detectionInfoList.size(), "objects");
            eq(20, full.objectCount, "object count");
            eq(19, full.detectionInfoList.get(19).id, "last object");
        });

        test("key frames arrive as a list of PVKeyFrame with their duration", () -> {
            long[] keys = {3, 10, 20, 1000, 2000, 900, 6, 1,
                           4, 30, 40, 3000, 4000, 800, 7, -1};
            inject("portrait", "status=i:1;id=i:12;keyFrames=keys:2", NO_FLOATS, keys);
            eq("portrait 1,12,-1,object", recorder.next(), "event");
            List<?> list = (List<?>) recorder.nextObject();
            check(list instanceof ArrayList, "not an ArrayList");
            eq(2, list.size(), "key frames");
            PVKeyFrame first = (PVKeyFrame) list.get(0);
            eq("3,10,20,1000,2000,900,6", first.id + "," + first.startFrameNum + "," + first.endFrameNum + ","
                                           + first.startTime + "," + first.endTime + "," + first.duration + ","
                                           + first.mainObjectId, "first key frame");
            eq(PVFocusType.OBJECT, first.type, "focus type");
            PVKeyFrame second = (PVKeyFrame) list.get(1);
            eq(800L, second.duration, "second duration");
            eq(null, second.type, "none focus type");
        });

        test("a key-frame count over the record's thousand slots reads the slots only", () -> {
            inject("portrait", "status=i:1;id=i:2;keyFrames=keys:1500", NO_FLOATS, new long[] {1, 0, 0, 0, 0, 0, 0, 0});
            eq("portrait 1,2,-1,object", recorder.next(), "event");
            eq(1000, ((List<?>) recorder.nextObject()).size(), "key frames");
            inject("portrait", "status=i:1;id=i:2;keyFrames=keys:-3");
            eq("portrait 1,2,-1,object", recorder.next(), "negative count");
            eq(0, ((List<?>) recorder.nextObject()).size(), "key frames");
        });

        test("errors carry the request type; empty or unknown statuses make no call", () -> {
            inject("portrait", "status=i:2;id=i:12;requestType=i:43;errorCode=i:-5");
            eq("portrait 2,12,43,null", recorder.next(), "error");
            inject("portrait", "status=i:0;id=i:12");
            inject("portrait", "status=i:1;id=i:12");
            inject("portrait", "status=i:7;id=i:12");
            recorder.expectNone();
        });
    }

    private void delivery() {
        test("an engine thread is attached for its events and detached when it ends", () -> {
            int before = liveThreads();
            inject("controller", "type=i:1;detail=i:0");
            eq("controller 1,0,-1,-1", recorder.next(), "event");
            Thread engine = recorder.lastThread;
            check(engine != null && engine != Thread.currentThread(), "delivered on the Java thread");
            long deadline = System.currentTimeMillis() + THREAD_WAIT_MS;
            while (liveThreads() > before && System.currentTimeMillis() < deadline) {
                Thread.sleep(1);
            }
            eq(before, liveThreads(), "threads after the engine thread ended");
            // A Java thread that is attached already keeps its environment.
            Probe.inject(listener, "controller", "type=i:1;detail=i:1", NO_FLOATS, NO_LONGS, false);
            eq("controller 1,1,-1,-1", recorder.next(), "on the Java thread");
            check(recorder.lastThread == Thread.currentThread(), "not on the calling thread");
        });

        test("a callback that throws is cleared and logged; the next event arrives", () -> {
            recorder.throwOnControllerEvent = true;
            logs();
            inject("controller", "type=i:4;detail=i:0");
            eq("controller 4,0,-1,-1", recorder.next(), "thrown event");
            recorder.throwOnControllerEvent = false;
            expectLogged(logs(), "JNIInterface",
                         "[ZU Framework] notifyController An exception occurred while notifying an event with 3 args");
            inject("controller", "type=i:5;detail=i:0");
            eq("controller 5,0,-1,-1", recorder.next(), "next event");
        });

        test("a controller object without some callbacks: looked up, logged and dropped", () -> {
            BareController bare = new BareController();
            logs();
            long other = Probe.newListener(bare);
            String[] lines = logs();
            for (String member : new String[] {"mPostControllerErrorEvent", "mPostAudioPcmUpdateEvent",
                                               "mPostAnimationEvent", "mPostAnimationMatrixEvent",
                                               "mPostAnalyzerEvent", "mPostPortraitVideoEvent"}) {
                expectLogged(lines, "JNIInterface", "[ZU Framework] JniListener An exception occurred while GetMethodID : " + member);
            }
            check(!loggedContaining(lines, "JNIInterface", "GetMethodID : mPostControllerEvent"), "present method logged");
            String[][] events = {
                {"analyzer", "type=i:1", "[ZU Framework] notifyAnalyzer : mPostAnalyzerEvent is null"},
                {"analyzer", "type=i:2", "[ZU Framework] notifyAnalyzer : mPostAnalyzerEvent is null"},
                {"animation", "status=i:0;id=i:1;type=i:5", "[ZU Framework] notifyAnimation : mPostAnimationEvent is null"},
                {"portrait", "status=i:2;id=i:1", "[ZU Framework] notifyPortraitVideoUpdate : mPostPortraitVideoEvent is null"},
                {"controller", "type=i:101;detail=i:0", "[ZU Framework] notifyController : PostControllerErrorEvent is null"},
                {"controller", "type=i:201;detail=i:0", "[ZU Framework] notifyController : PostAudioPcmUpdateEvent is null"},
            };
            for (String[] e : events) {
                Probe.inject(other, e[0], e[1], NO_FLOATS, NO_LONGS, true);
                expectLogged(logs(), "JNIInterface", e[2]);
            }
            Probe.inject(other, "controller", "type=i:2;detail=i:1;extension=i:3;extension2=l:4", NO_FLOATS, NO_LONGS, true);
            eq("2,1,3,4", bare.events.poll(EVENT_WAIT_SECONDS, TimeUnit.SECONDS), "the present callback");
            Probe.releaseListener(other);
        });

        test("analysis events reach Java from the controller thread", () -> {
            NativeInterface ni = new NativeInterface();
            ni.createFramework(recorder);
            ni.loadAnalyzeSolution(AnalyzeType.CONTEXT_ANALYZER);
            String event = recorder.next();
            check(event.startsWith("analyze ") && event.endsWith(",1,0,0"), "solution event " + event);
            check(recorder.lastThread != Thread.currentThread(), "delivered on the Java thread");
            ni.finalizeFramework();
            ni.releaseFramework();
            recorder.events.clear();
        });
    }

    public static void main(String[] args) {
        loadLibraries();
        ListenerTests tests = new ListenerTests();
        tests.listener = Probe.newListener(tests.recorder);
        tests.controllerEvents();
        tests.animationEvents();
        tests.analyzerEvents();
        tests.portraitEvents();
        tests.delivery();
        Probe.releaseListener(tests.listener);
        tests.finishAndReturn();
    }
}
