package com.korvane.morpa.test;

import android.graphics.Bitmap;
import android.graphics.Color;
import android.view.PreviewWindow;
import android.view.Surface;

import com.korvane.morpa.Common.Object.Animation;
import com.korvane.morpa.Common.Object.ClipAnimation;
import com.korvane.morpa.Common.Object.DoodlePoint;
import com.korvane.morpa.Common.Object.DoodleStroke;
import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.Filter;
import com.korvane.morpa.Common.Object.FilterInfo;
import com.korvane.morpa.Common.Object.FilterOption;
import com.korvane.morpa.Common.Object.KeyFrame;
import com.korvane.morpa.Common.Object.Matrix4;
import com.korvane.morpa.Common.Object.PreviewInfo;
import com.korvane.morpa.Common.Object.Region;
import com.korvane.morpa.Common.Object.SlideAnimation;
import com.korvane.morpa.Common.Object.ToneInfo;
import com.korvane.morpa.Common.Object.TransitionAnimation;
import com.korvane.morpa.Common.Object.Vector3;
import com.korvane.morpa.Common.Object.WaveInfo;
import com.korvane.morpa.Common.Object.WipeAnimation;
import com.korvane.morpa.Common.Type.AnimationType;
import com.korvane.morpa.Common.Type.ClipType;
import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.ContentOriginType;
import com.korvane.morpa.Common.Type.DoodleType;
import com.korvane.morpa.Common.Type.FilterType;
import com.korvane.morpa.Common.Type.FrameEncodeType;
import com.korvane.morpa.Common.Type.FrameworkType;
import com.korvane.morpa.Common.Type.InterpolationType;
import com.korvane.morpa.Common.Type.PenType;
import com.korvane.morpa.Common.Type.SeekType;
import com.korvane.morpa.Common.Type.SlideType;
import com.korvane.morpa.Common.Type.TransitionType;
import com.korvane.morpa.Common.Type.VideoCodecType;
import com.korvane.morpa.Common.Type.ViewMode;
import com.korvane.morpa.Common.Type.WipeType;
import com.korvane.morpa.Content.AnimatedImage;
import com.korvane.morpa.Content.Audio;
import com.korvane.morpa.Content.Caption;
import com.korvane.morpa.Content.Content;
import com.korvane.morpa.Content.Doodle;
import com.korvane.morpa.Content.Image;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Control.ZUController;
import com.korvane.morpa.External.NativeInterface;
import com.korvane.morpa.Item.AudioItem;
import com.korvane.morpa.Item.CaptionItem;
import com.korvane.morpa.Item.ColorItem;
import com.korvane.morpa.Item.DoodleItem;
import com.korvane.morpa.Item.EmptyItem;
import com.korvane.morpa.Item.ImageItem;
import com.korvane.morpa.Item.Item;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.AudioLayer;
import com.korvane.morpa.Layer.CaptionLayer;
import com.korvane.morpa.Layer.DoodleLayer;
import com.korvane.morpa.Layer.ImageLayer;
import com.korvane.morpa.Layer.Layer;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;

import java.io.BufferedReader;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.lang.management.ManagementFactory;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A seeded random sequence of calls through the natives on small generated media: edits of every element kind,
 * shows, seeks, plays, pauses, exports started, paused and stopped, captures, doodles, previews on a preview window
 * (which sometimes goes while in use), and finalize, initialize, release and create cycles.
 *
 * <p>{@code Soak <seed> <count> <work-dir>} makes the media, then runs the calls in a child JVM with the same VM
 * options (so -Xcheck:jni and the sanitizer environment apply there) and watches it: the child announces each call
 * with its bound before making it and reports its return. A call that does not return within its bound is a hang:
 * the Java and native stacks of the child are printed and it is killed. A hang, a crash, a thrown exception or a
 * JNI warning fails the run with the seed and the last calls printed. The same seed gives the same calls. With
 * -Dsoak.launcher naming the native launcher, the child runs in it instead of the java command.
 */
public final class Soak {
    private static final String RUN_FLAG = "--run";
    private static final String LAUNCHER_PROPERTY = "soak.launcher";
    private static final String CALL = "> ";
    private static final String RETURNED = "< ";
    private static final int HISTORY = 50;
    private static final long GRACE_MS = 2000;
    private static final long STACK_DUMP_TIMEOUT_S = 60;

    private Soak() {}

    public static void main(String[] args) throws Exception {
        if (args.length == 4 && args[0].equals(RUN_FLAG)) {
            Calls calls = new Calls(Long.parseLong(args[1]), new Media(new File(args[3])));
            System.exit(calls.run(Integer.parseInt(args[2])));
        }
        if (args.length != 3) {
            System.err.println("usage: Soak <seed> <count> <work-dir>");
            System.exit(2);
        }
        File work = new File(args[2]);
        Media.make(work);
        System.exit(watch(args[0], args[1], work));
    }

    // ---- The watcher: the child JVM, its call log and its bounds.

    private static int watch(String seed, String count, File work) throws Exception {
        // With a launcher that links the engine, the child's leaks are checked at its exit (under ASan).
        String launcher = System.getProperty(LAUNCHER_PROPERTY);
        List<String> command = new ArrayList<>();
        command.add(launcher != null ? launcher : new File(System.getProperty("java.home"), "bin/java").getPath());
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            if (!option.startsWith("-D" + LAUNCHER_PROPERTY + "=")) {
                command.add(option);
            }
        }
        command.add("-Djava.class.path=" + System.getProperty("java.class.path"));
        if (launcher != null) {
            command.add("--");
        }
        command.addAll(Arrays.asList(Soak.class.getName(), RUN_FLAG, seed, count, work.getPath()));
        ProcessBuilder builder = new ProcessBuilder(command);
        String asanOptions = System.getenv("ASAN_OPTIONS");
        if (launcher != null && asanOptions != null) {
            // The java command's own leak check is off (its tracer cannot stop the VM's threads); the launcher's on.
            builder.environment().put("ASAN_OPTIONS", asanOptions.replace("detect_leaks=0", "detect_leaks=1"));
        }
        builder.redirectError(ProcessBuilder.Redirect.INHERIT);
        Process child = builder.start();
        LinkedBlockingQueue<String> lines = new LinkedBlockingQueue<>();
        final String end = new String("end of output");
        Thread reader = new Thread(() -> {
            try (BufferedReader in = new BufferedReader(new InputStreamReader(child.getInputStream()))) {
                for (String line; (line = in.readLine()) != null;) {
                    lines.add(line);
                }
            } catch (IOException ignored) {
                // The child is gone; its exit code tells the rest.
            }
            lines.add(end);
        }, "soak-reader");
        reader.setDaemon(true);
        reader.start();

        ArrayDeque<String> history = new ArrayDeque<>();
        String pending = null;
        long deadline = Long.MAX_VALUE;
        String failure = null;
        while (true) {
            long waitMs = deadline == Long.MAX_VALUE ? 1000 : deadline - System.currentTimeMillis();
            String line = lines.poll(Math.max(waitMs, 0), TimeUnit.MILLISECONDS);
            if (line == null) {
                if (pending != null && System.currentTimeMillis() >= deadline) {
                    failure = "call did not return within its bound: " + pending;
                    System.out.println("HANG: " + failure);
                    printStacks(child.pid());
                    child.destroyForcibly();
                    break;
                }
                continue;
            }
            if (line == end) {
                break;
            }
            if (line.startsWith(CALL)) {
                pending = line.substring(CALL.length());
                history.addLast(pending);
                if (history.size() > HISTORY) {
                    history.removeFirst();
                }
                deadline = System.currentTimeMillis() + boundOf(pending) + GRACE_MS;
            } else if (line.startsWith(RETURNED)) {
                pending = null;
                deadline = Long.MAX_VALUE;
            } else {
                System.out.println(line);
                if (failure == null && (line.contains("WARNING in native method")
                                        || line.contains("FATAL ERROR in native method"))) {
                    failure = "JNI check: " + line;
                }
            }
        }
        child.waitFor(STACK_DUMP_TIMEOUT_S, TimeUnit.SECONDS);
        int exit = child.isAlive() ? -1 : child.exitValue();
        if (failure == null && exit != 0) {
            failure = "the soak process ended with exit code " + exit
                      + (pending != null ? " inside call " + pending : "");
        }
        if (failure == null) {
            System.out.println("soak passed: seed " + seed + ", " + count + " calls");
            return 0;
        }
        System.out.println("soak FAILED: " + failure);
        System.out.println("seed: " + seed);
        System.out.println("last " + history.size() + " calls:");
        for (String call : history) {
            System.out.println("  " + call);
        }
        return 1;
    }

    /** A call line is "<number> [bound <ms>] <call>". */
    private static long boundOf(String call) {
        int at = call.indexOf("[bound ");
        return Long.parseLong(call.substring(at + 7, call.indexOf(']', at)));
    }

    /** The child has printed its Java stacks at the bound; its native ones come from the debugger. */
    private static void printStacks(long pid) {
        runTool("native stacks", "gdb", "-p", String.valueOf(pid), "-batch", "-nx", "-ex", "set pagination off", "-ex",
                "thread apply all bt 25");
    }

    private static void runTool(String what, String... command) {
        System.out.println("---- " + what + " (" + String.join(" ", command) + ")");
        try {
            Process tool = new ProcessBuilder(command).redirectErrorStream(true)
                                   .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                                   .redirectOutput(ProcessBuilder.Redirect.INHERIT).start();
            if (!tool.waitFor(STACK_DUMP_TIMEOUT_S, TimeUnit.SECONDS)) {
                tool.destroyForcibly();
                System.out.println("(" + command[0] + " did not finish)");
            }
        } catch (IOException | InterruptedException e) {
            System.out.println("(" + command[0] + " unavailable: " + e + ")");
        }
    }

    // ---- The media of the soak, made once per work folder.

    static final class Media {
        static final int WIDTH = 320;
        static final int HEIGHT = 180;
        static final long CLIP_MS = 2000;
        final String[] videos;
        final String image;
        final String audio;
        final File work;

        Media(File work) {
            this.work = work;
            videos = new String[] {new File(work, "testsrc2.mp4").getPath(), new File(work, "mandelbrot.mp4").getPath()};
            image = new File(work, "image.png").getPath();
            audio = new File(work, "tone.m4a").getPath();
        }

        static void make(File work) throws Exception {
            if (!work.isDirectory() && !work.mkdirs()) {
                throw new IOException("cannot make " + work);
            }
            Media media = new Media(work);
            String size = WIDTH + "x" + HEIGHT;
            String seconds = String.valueOf(CLIP_MS / 1000);
            String[] sources = {"testsrc2", "mandelbrot"};
            for (int i = 0; i < sources.length; i++) {
                ffmpeg(media.videos[i], "-f", "lavfi", "-i", sources[i] + "=size=" + size + ":rate=30", "-f", "lavfi",
                       "-i", "sine=frequency=" + (440 + 220 * i) + ":sample_rate=48000", "-t", seconds, "-c:v",
                       "libx264", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac", "-ar", "48000", "-ac", "2");
            }
            ffmpeg(media.image, "-f", "lavfi", "-i", "testsrc=size=" + size, "-frames:v", "1");
            ffmpeg(media.audio, "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-t", seconds, "-c:a",
                   "aac", "-ac", "2");
        }

        private static void ffmpeg(String out, String... args) throws Exception {
            if (new File(out).isFile()) {
                return;
            }
            List<String> command = new ArrayList<>(Arrays.asList("ffmpeg", "-v", "error", "-y"));
            command.addAll(Arrays.asList(args));
            command.add(out);
            Process process = new ProcessBuilder(command).inheritIO().start();
            if (!process.waitFor(120, TimeUnit.SECONDS) || process.exitValue() != 0) {
                throw new IOException("ffmpeg failed for " + out);
            }
        }
    }

    // ---- The calls: a random model of a project, kept only as far as the choices need it.

    /** Counts the listener's events; any event is acceptable in a random sequence. */
    static final class Listener extends ZUController {
        final AtomicInteger events = new AtomicInteger();
        final AtomicInteger errors = new AtomicInteger();
        final AtomicInteger written = new AtomicInteger();
        // Errors other than a call refused in the current state.
        final AtomicInteger failures = new AtomicInteger();
        private static final int WRONG_STATE = 3;

        @Override
        public void onControllerEvent(int type, int detail, int extension, long extension2) {
            events.incrementAndGet();
            System.out.println("event " + type + "," + detail + "," + extension + "," + extension2);
            if (type == 2) {
                written.incrementAndGet();
            } else if (type == 100) {
                errors.incrementAndGet();
                if (detail != WRONG_STATE) {
                    failures.incrementAndGet();
                }
            }
        }

        @Override
        public void onControllerEvent(int type, int detail, int elementType, int elementId) {
            events.incrementAndGet();
            System.out.println("item event " + type + "," + detail + "," + elementType + "," + elementId);
            errors.incrementAndGet();
        }
    }

    interface Call {
        void run() throws Exception;
    }

    /** Prints every Java thread's stack once a call has run past its bound; the watcher then ends the process. */
    static final class Watchdog extends Thread {
        private long deadlineNs = Long.MAX_VALUE;

        Watchdog() {
            super("soak-watchdog");
            setDaemon(true);
        }

        synchronized void arm(long boundMs) {
            deadlineNs = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(boundMs);
            notifyAll();
        }

        synchronized void disarm() {
            deadlineNs = Long.MAX_VALUE;
        }

        @Override
        public synchronized void run() {
            try {
                while (true) {
                    long left = deadlineNs - System.nanoTime();
                    if (left > 0) {
                        TimeUnit.NANOSECONDS.timedWait(this, Math.min(left, TimeUnit.SECONDS.toNanos(1)));
                        continue;
                    }
                    System.out.println("---- Java stacks of the call past its bound");
                    Thread.getAllStackTraces().forEach((thread, stack) -> {
                        System.out.println("\"" + thread.getName() + "\" " + thread.getState());
                        for (StackTraceElement frame : stack) {
                            System.out.println("    at " + frame);
                        }
                    });
                    System.out.flush();
                    deadlineNs = Long.MAX_VALUE;
                }
            } catch (InterruptedException stopped) {
                // The process is ending.
            }
        }
    }

    static final class Calls {
        // Bounds of one call: posting returns at once, a call that waits for the controller thread needs more.
        private static final long POST_BOUND_MS = 5_000;
        private static final long WAIT_BOUND_MS = 30_000;
        private static final int ROOT_ID = 0;
        private static final int MAX_ELEMENTS = 40;
        private static final long END_WAIT_MS = 15_000;
        private static final long END_POLL_MS = 50;

        private final long seed;
        private final Random random;
        private final Media media;
        private final NativeInterface ni = new NativeInterface();
        private final Listener listener = new Listener();
        private final Watchdog watchdog = new Watchdog();
        private int number;
        private int nextId = 1;
        private int exports;
        private FileOutputStream exportFile;
        private PreviewWindow window;
        private long pausedExportTime;

        private final List<Content> contents = new ArrayList<>();
        private final List<Item> items = new ArrayList<>();
        private final List<Layer> layers = new ArrayList<>();
        private final List<Animation> animations = new ArrayList<>();
        private final List<Filter> filters = new ArrayList<>();
        private final List<DoodleItem> doodles = new ArrayList<>();
        private LayerGroup root;

        Calls(long seed, Media media) {
            this.seed = seed;
            this.random = new Random(seed);
            this.media = media;
        }

        int run(int count) throws Exception {
            System.loadLibrary("cutline");
            watchdog.start();
            call("createFramework", POST_BOUND_MS, () -> ni.createFramework(listener));
            initialize(random.nextBoolean());
            while (number < count) {
                step();
            }
            call("finalizeFramework", WAIT_BOUND_MS, ni::finalizeFramework);
            call("releaseFramework", WAIT_BOUND_MS, ni::releaseFramework);
            releaseWindow();
            closeExportFile();
            System.out.println("soak: seed " + seed + ", " + number + " calls, " + listener.events.get()
                               + " events (" + listener.errors.get() + " errors), " + exports + " exports set up, "
                               + listener.written.get() + " written");
            return 0;
        }

        /** Announces the call and its bound, makes it, and reports its return; a thrown exception ends the run. */
        private void call(String what, long boundMs, Call body) throws Exception {
            ++number;
            System.out.println(CALL + number + " [bound " + boundMs + "] " + what);
            System.out.flush();
            watchdog.arm(boundMs);
            try {
                body.run();
            } catch (Throwable t) {
                System.out.println("call " + number + " (" + what + ") threw:");
                t.printStackTrace(System.out);
                System.out.flush();
                System.exit(3);
            }
            watchdog.disarm();
            System.out.println(RETURNED + number);
            System.out.flush();
        }

        private <T> T pick(List<T> list) {
            return list.isEmpty() ? null : list.get(random.nextInt(list.size()));
        }

        private int between(int low, int high) {
            return low + random.nextInt(high - low + 1);
        }

        private long timelineMs() {
            return between(0, (int) (3 * Media.CLIP_MS));
        }

        // One random step: one or a few calls chosen by weight.
        private void step() throws Exception {
            int roll = random.nextInt(100);
            if (roll < 14) {
                createSomething();
            } else if (roll < 24) {
                updateSomething();
            } else if (roll < 29) {
                removeSomething();
            } else if (roll < 39) {
                attachSomething();
            } else if (roll < 43) {
                detachSomething();
            } else if (roll < 49) {
                animationLinks();
            } else if (roll < 56) {
                SeekType type = SeekType.values()[random.nextInt(SeekType.values().length)];
                long time = timelineMs();
                call("seekTo(" + time + ", " + type + ")", POST_BOUND_MS, () -> ni.seekTo(time, type));
            } else if (roll < 61) {
                call("show", POST_BOUND_MS, ni::show);
            } else if (roll < 66) {
                call("play", POST_BOUND_MS, ni::play);
            } else if (roll < 70) {
                call("pause", POST_BOUND_MS, ni::pause);
            } else if (roll < 71) {
                call("stop", POST_BOUND_MS, ni::stop);
            } else if (roll < 74) {
                call("getCurrentMediaPosition", POST_BOUND_MS, ni::getCurrentMediaPosition);
            } else if (roll < 78) {
                capture();
            } else if (roll < 83) {
                doodle();
            } else if (roll < 89) {
                exportControl();
            } else if (roll < 93) {
                lifecycle();
            } else if (roll < 95) {
                int width = between(1, Media.WIDTH);
                int height = between(1, Media.HEIGHT);
                call("updateViewport(" + width + "x" + height + ")", POST_BOUND_MS,
                     () -> ni.updateViewport(0, 0, width, height));
            } else if (roll < 96) {
                reread();
            } else if (roll < 97) {
                boolean animate = random.nextBoolean();
                call(animate ? "animate" : "cancelAnimation", POST_BOUND_MS, animate ? ni::animate : ni::cancelAnimation);
            } else {
                // Waits for the controller thread to run everything posted before it.
                call("stopAnalyze", WAIT_BOUND_MS, ni::stopAnalyze);
            }
        }

        // ---- Lifecycle and export.

        private void initialize(boolean export) throws Exception {
            if (export) {
                closeExportFile();
                File out = new File(media.work, "export-" + (exports++ % 4) + ".mp4");
                exportFile = new FileOutputStream(out);
                ExportInfo info = exportInfo(exportFile);
                call("setExportInfo(" + out.getName() + ", " + info.videocodectype + " " + info.bitDepth + " bit)",
                     POST_BOUND_MS, () -> ni.setExportInfo(info));
            } else {
                ContentColorType color = random.nextInt(4) == 0 ? ContentColorType.HLG : ContentColorType.SDR;
                call("setPreviewInfo(" + color + ")", POST_BOUND_MS, () -> ni.setPreviewInfo(new PreviewInfo(color)));
            }
            ViewMode mode = export ? ViewMode.EXPORT : ViewMode.PREVIEW;
            FrameworkType type = random.nextInt(4) == 0 ? FrameworkType.PLAYER : FrameworkType.EDITOR;
            // A preview mostly draws on a preview window, sometimes on none.
            if (!export && window == null && random.nextInt(4) != 0) {
                call("new PreviewWindow", POST_BOUND_MS, () -> window = new PreviewWindow(Media.WIDTH, Media.HEIGHT));
            }
            Surface surface = export || window == null ? null : window.getSurface();
            call("initializeFramework(" + mode + ", " + type + (surface != null ? ", window" : "") + ")",
                 POST_BOUND_MS, () -> ni.initializeFramework(surface, Media.WIDTH, Media.HEIGHT, Media.WIDTH,
                                                              Media.HEIGHT, mode, type));
            if (root == null) {
                root = new LayerGroup(ROOT_ID, "root");
                createAndUpdate(root);
            }
            if (random.nextBoolean()) {
                playableTimeline();
            }
        }

        /**
         * Adds a media layer of one or two clips on the root, so that shows, plays and exports often have a
         * timeline they can run to its end; the random edits then change it.
         */
        private void playableTimeline() throws Exception {
            if (size() + 5 > MAX_ELEMENTS) {
                return;
            }
            MediaLayer layer = new MediaLayer(nextId++, "media");
            layer.volume = 100;
            layer.panel.width = Media.WIDTH;
            layer.panel.height = Media.HEIGHT;
            layers.add(layer);
            createAndUpdate(layer);
            for (int i = between(1, 2); i > 0; i--) {
                Video video = new Video(nextId++, "video");
                video.filePath = media.videos[i - 1];
                video.frameRate = 30;
                video.width = Media.WIDTH;
                video.height = Media.HEIGHT;
                video.duration = Media.CLIP_MS;
                contents.add(video);
                createAndUpdate(video);
                VideoItem item = new VideoItem(nextId++, "video");
                item.content = video;
                item.duration = between(500, (int) Media.CLIP_MS);
                item.startContentTime = 0;
                item.endContentTime = item.duration;
                item.volume = 100;
                item.panel.width = Media.WIDTH;
                item.panel.height = Media.HEIGHT;
                item.parent = layer;
                items.add(item);
                createAndUpdate(item);
                call("attach(layer " + layer.id + ", item " + item.id + ")", POST_BOUND_MS,
                     () -> ni.attach(layer, item.id));
            }
            call("attach(root, layer " + layer.id + ")", POST_BOUND_MS, () -> ni.attach(root, layer.id));
        }

        private ExportInfo exportInfo(FileOutputStream out) throws IOException {
            ExportInfo info = new ExportInfo();
            info.width = Media.WIDTH;
            info.height = Media.HEIGHT;
            info.fd = out.getFD();
            boolean hevc = random.nextInt(3) == 0;
            info.videocodectype = hevc ? VideoCodecType.HEVC : VideoCodecType.H264;
            info.bitDepth = hevc && random.nextBoolean() ? 10 : 8;
            info.contentColorType = info.bitDepth == 10 ? ContentColorType.HLG : ContentColorType.SDR;
            info.frameRate = 30;
            info.bitRate = 1_000_000;
            info.preserveAudio = random.nextBoolean();
            info.bFrameMode = FrameEncodeType.B_FRAME_OFF;
            info.contentOrigin = ContentOriginType.EDITED;
            return info;
        }

        private void closeExportFile() throws IOException {
            if (exportFile != null) {
                exportFile.close();
                exportFile = null;
            }
        }

        private void exportControl() throws Exception {
            switch (random.nextInt(4)) {
                case 0:
                    call("pauseExport", WAIT_BOUND_MS, () -> pausedExportTime = ni.pauseExport());
                    break;
                case 1: {
                    long time = random.nextBoolean() ? pausedExportTime : timelineMs();
                    call("resumeExport(" + time + ")", POST_BOUND_MS, () -> ni.resumeExport(time));
                    break;
                }
                case 2:
                    call("getExportPosition", POST_BOUND_MS, ni::getExportPosition);
                    break;
                default:
                    // Lets an export (or a preview) run to its end now and then, rather than always cutting it off.
                    call("show", POST_BOUND_MS, ni::show);
                    call("play", POST_BOUND_MS, ni::play);
                    awaitEnd();
            }
        }

        /** Waits a bounded time for an export's written event or a failure; neither is a fault here. */
        private void awaitEnd() throws InterruptedException {
            int written = listener.written.get();
            int failures = listener.failures.get();
            long start = System.nanoTime();
            long deadline = start + TimeUnit.MILLISECONDS.toNanos(END_WAIT_MS);
            while (listener.written.get() == written && listener.failures.get() == failures
                   && System.nanoTime() < deadline) {
                Thread.sleep(END_POLL_MS);
            }
            System.out.println("waited " + TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start)
                               + " ms for an end: " + (listener.written.get() - written) + " written, "
                               + (listener.failures.get() - failures) + " failures");
        }

        private void releaseWindow() throws Exception {
            if (window != null) {
                PreviewWindow gone = window;
                window = null;
                call("PreviewWindow.release", POST_BOUND_MS, gone::release);
            }
        }

        private void lifecycle() throws Exception {
            int roll = random.nextInt(10);
            if (roll == 2) {
                // The app's window goes while the engine may still draw on it.
                releaseWindow();
            }
            call("finalizeFramework", WAIT_BOUND_MS, ni::finalizeFramework);
            if (roll == 3) {
                releaseWindow();
            }
            if (roll == 0) {
                // A new framework: the edit model goes with the old one.
                call("releaseFramework", WAIT_BOUND_MS, ni::releaseFramework);
                forgetModel();
                call("createFramework", POST_BOUND_MS, () -> ni.createFramework(listener));
            }
            if (roll != 1) {
                initialize(random.nextInt(3) == 0);
            }
        }

        private void forgetModel() {
            contents.clear();
            items.clear();
            layers.clear();
            animations.clear();
            filters.clear();
            doodles.clear();
            root = null;
        }

        // ---- Edits.

        private int size() {
            return contents.size() + items.size() + layers.size() + animations.size() + filters.size();
        }

        private void createAndUpdate(Element element) throws Exception {
            String what = element.getClass().getSimpleName() + " " + element.id;
            call("create(" + what + ")", POST_BOUND_MS, () -> ni.create(element));
            call("update(" + what + ")", POST_BOUND_MS, () -> ni.update(element));
        }

        private void update(Element element) throws Exception {
            call("update(" + element.getClass().getSimpleName() + " " + element.id + ")", POST_BOUND_MS,
                 () -> ni.update(element));
        }

        private void createSomething() throws Exception {
            if (size() >= MAX_ELEMENTS) {
                removeSomething();
                return;
            }
            int roll = random.nextInt(10);
            if (roll < 2 || contents.isEmpty()) {
                Content content = newContent();
                contents.add(content);
                createAndUpdate(content);
            } else if (roll < 5) {
                Item item = newItem();
                items.add(item);
                if (item instanceof DoodleItem) {
                    doodles.add((DoodleItem) item);
                }
                createAndUpdate(item);
            } else if (roll < 6 || layers.isEmpty()) {
                Layer layer = newLayer();
                layers.add(layer);
                createAndUpdate(layer);
            } else if (roll < 9) {
                Animation animation = newAnimation();
                animations.add(animation);
                createAndUpdate(animation);
            } else {
                Filter filter = new Filter(nextId++, "filter");
                filter.filterType = FilterType.values()[random.nextInt(2)];
                filter.path = random.nextBoolean() ? media.image : new File(media.work, "missing.png").getPath();
                filter.noiseIntensity = random.nextFloat();
                filters.add(filter);
                createAndUpdate(filter);
            }
        }

        private Content newContent() {
            int id = nextId++;
            Content content;
            switch (random.nextInt(6)) {
                case 5: {
                    AnimatedImage frames = new AnimatedImage(id, "frames");
                    for (int i = between(0, 3); i > 0; i--) {
                        frames.imagePathList.add(media.image);
                    }
                    content = frames;
                    break;
                }
                case 0: {
                    Video video = new Video(id, "video");
                    video.filePath = media.videos[random.nextInt(media.videos.length)];
                    video.frameRate = 30;
                    content = video;
                    break;
                }
                case 1: {
                    Image image = new Image(id, "image");
                    image.imageStorageType = Image.ImageStorageType.FILE;
                    image.filePath = media.image;
                    image.targetWidth = Media.WIDTH;
                    image.targetHeight = Media.HEIGHT;
                    content = image;
                    break;
                }
                case 2: {
                    Audio audio = new Audio(id, "audio");
                    audio.filePath = media.audio;
                    content = audio;
                    break;
                }
                case 3: {
                    Caption caption = new Caption(id, "caption");
                    caption.filePath = media.image;
                    content = caption;
                    break;
                }
                default:
                    content = new Doodle(id, "doodle");
            }
            content.width = Media.WIDTH;
            content.height = Media.HEIGHT;
            content.duration = Media.CLIP_MS;
            return content;
        }

        private Item newItem() {
            Content content = pick(contents);
            int id = nextId++;
            Item item;
            String kind = content == null ? "Empty" : content.getClass().getSimpleName();
            if (random.nextInt(8) == 0) {
                kind = random.nextBoolean() ? "Color" : "Empty";
            }
            switch (kind) {
                case "Video": {
                    VideoItem video = new VideoItem(id, "video");
                    video.volume = between(0, 100);
                    item = video;
                    break;
                }
                case "Image":
                case "AnimatedImage":
                    item = new ImageItem(id, "image");
                    break;
                case "Audio": {
                    AudioItem audio = new AudioItem(id, "audio");
                    audio.volume = between(0, 100);
                    item = audio;
                    break;
                }
                case "Caption":
                    item = new CaptionItem(id, "caption");
                    break;
                case "Doodle": {
                    DoodleItem doodle = new DoodleItem(id, "doodle");
                    doodle.doodleType = DoodleType.values()[random.nextInt(DoodleType.values().length)];
                    item = doodle;
                    break;
                }
                case "Color": {
                    ColorItem color = new ColorItem(id, "color");
                    color.color = Color.valueOf(random.nextFloat(), random.nextFloat(), random.nextFloat(), 1.0f);
                    item = color;
                    break;
                }
                default:
                    item = new EmptyItem(id, "empty");
            }
            if (!(item instanceof ColorItem) && !(item instanceof EmptyItem)) {
                item.content = content;
            }
            mutateItem(item);
            return item;
        }

        // New timing, placement, speed and look of an item.
        private void mutateItem(Item item) {
            item.duration = between(200, (int) Media.CLIP_MS);
            item.padding = random.nextInt(4) == 0 ? between(0, 500) : 0;
            item.isVisible = random.nextInt(8) != 0;
            item.panel.width = Media.WIDTH * (0.25f + random.nextFloat());
            item.panel.height = Media.HEIGHT * (0.25f + random.nextFloat());
            item.panel.position = new Vector3(random.nextFloat() - 0.5f, random.nextFloat() - 0.5f, 0.0f);
            item.regionList.clear();
            if (random.nextInt(4) == 0) {
                long start = between(0, (int) item.duration / 2);
                float speed = new float[] {0.5f, 2.0f, 4.0f}[random.nextInt(3)];
                item.regionList.add(new Region(start, start + between(50, (int) item.duration / 2), speed, false));
            }
            if (item instanceof VideoItem) {
                VideoItem video = (VideoItem) item;
                video.startContentTime = between(0, (int) (Media.CLIP_MS - item.duration));
                video.endContentTime = video.startContentTime + item.duration;
                video.opacity = random.nextFloat();
                video.filter = random.nextInt(3) == 0 ? pick(filters) : null;
                video.filterIntensity = random.nextFloat();
                video.fadeInDuration = random.nextInt(3) == 0 ? between(0, 300) : 0;
                video.fadeOutDuration = random.nextInt(3) == 0 ? between(0, 300) : 0;
            } else if (item instanceof ImageItem) {
                ImageItem image = (ImageItem) item;
                image.opacity = random.nextFloat();
                image.filter = random.nextInt(3) == 0 ? pick(filters) : null;
                image.filterIntensity = random.nextFloat();
            } else if (item instanceof AudioItem) {
                AudioItem audio = (AudioItem) item;
                audio.startContentTime = between(0, (int) (Media.CLIP_MS - item.duration));
                audio.endContentTime = audio.startContentTime + item.duration;
                audio.fadeInDuration = random.nextInt(3) == 0 ? between(0, 300) : 0;
            } else if (item instanceof ColorItem) {
                ((ColorItem) item).opacity = random.nextFloat();
            }
        }

        private Layer newLayer() {
            int id = nextId++;
            Layer layer;
            switch (random.nextInt(5)) {
                case 0: {
                    MediaLayer media = new MediaLayer(id, "media");
                    media.volume = between(0, 100);
                    layer = media;
                    break;
                }
                case 1: {
                    AudioLayer audio = new AudioLayer(id, "audio");
                    audio.volume = between(0, 100);
                    layer = audio;
                    break;
                }
                case 2:
                    layer = new ImageLayer(id, "image");
                    break;
                case 3:
                    layer = new CaptionLayer(id, "caption");
                    break;
                default:
                    layer = new DoodleLayer(id, "doodle");
            }
            layer.panel.width = Media.WIDTH;
            layer.panel.height = Media.HEIGHT;
            layer.isVisible = random.nextInt(8) != 0;
            return layer;
        }

        private Animation newAnimation() {
            int id = nextId++;
            if (random.nextInt(4) == 0) {
                return newTransition(id);
            }
            AnimationType[] kinds = {AnimationType.TRANSFORM, AnimationType.FILTER, AnimationType.TONE,
                                     AnimationType.ALPHA, AnimationType.CLIP, AnimationType.WAVE, AnimationType.SCALE,
                                     AnimationType.ROTATE, AnimationType.TRANSLATE};
            AnimationType kind = kinds[random.nextInt(kinds.length)];
            Animation animation = kind == AnimationType.CLIP
                                  ? new ClipAnimation(id, "clip", ClipType.values()[random.nextInt(3)])
                                  : new Animation(kind, id, kind.name().toLowerCase());
            List<Element> targets = new ArrayList<>(items);
            targets.addAll(layers);
            animation.firstTarget = random.nextInt(5) == 0 ? null : pick(targets);
            animation.startTime = between(0, 1000);
            animation.duration = between(0, 1500);
            animation.repeatCount = random.nextInt(3);
            int frames = random.nextInt(4);
            for (int i = 0; i < frames; i++) {
                long time = frames == 1 ? 0 : animation.duration * i / (frames - 1);
                animation.keyFrameList.add(new KeyFrame(keyFrameValue(kind), time, interpolation()));
            }
            return animation;
        }

        private TransitionAnimation newTransition(int id) {
            TransitionAnimation transition;
            switch (random.nextInt(4)) {
                case 0:
                    transition = new SlideAnimation(id, "slide", SlideType.values()[random.nextInt(2)]);
                    break;
                case 1:
                    transition = new WipeAnimation(id, "wipe", WipeType.values()[random.nextInt(4)]);
                    break;
                case 2:
                    transition = new TransitionAnimation(TransitionType.DISSOLVE, id, "dissolve");
                    break;
                default:
                    transition = new TransitionAnimation(TransitionType.FADE, id, "fade");
            }
            transition.firstTarget = pick(items);
            transition.secondTarget = pick(items);
            transition.startTime = between(0, 2000);
            transition.duration = between(100, 1000);
            transition.keyFrameList.add(new KeyFrame(Float.valueOf(0.0f), 0, InterpolationType.LINEAR));
            transition.keyFrameList.add(new KeyFrame(Float.valueOf(1.0f), transition.duration, interpolation()));
            return transition;
        }

        private InterpolationType interpolation() {
            // Bezier easing needs control points, which these key frames do not carry.
            InterpolationType type = InterpolationType.values()[random.nextInt(InterpolationType.values().length)];
            return type == InterpolationType.BEZIER ? InterpolationType.LINEAR : type;
        }

        private Object keyFrameValue(AnimationType kind) {
            switch (kind) {
                case TRANSFORM: {
                    float[] values = new Matrix4().toArray();
                    values[12] = random.nextFloat() - 0.5f;
                    values[0] = 0.5f + random.nextFloat();
                    return new Matrix4(values);
                }
                case FILTER:
                    return new FilterInfo(filters.isEmpty() ? new Filter(nextId++, "loose") : pick(filters),
                                          random.nextFloat(), new FilterOption(random.nextFloat(), 0, 0, 0));
                case TONE: {
                    float[] tones = new float[ToneInfo.TONE_COUNT];
                    tones[random.nextInt(tones.length)] = random.nextFloat() * 2 - 1;
                    return new ToneInfo(tones);
                }
                case ALPHA:
                case CLIP:
                    return Integer.valueOf(between(0, 100));
                case WAVE:
                    return new WaveInfo(between(1, 64), between(1, 64), random.nextFloat(), random.nextFloat() * 90);
                default:
                    return new Vector3(random.nextFloat(), random.nextFloat(), random.nextFloat() * 360);
            }
        }

        private void updateSomething() throws Exception {
            int roll = random.nextInt(6);
            if (roll < 3 && !items.isEmpty()) {
                Item item = pick(items);
                mutateItem(item);
                update(item);
            } else if (roll == 3 && !layers.isEmpty()) {
                Layer layer = pick(layers);
                layer.isVisible = random.nextInt(8) != 0;
                layer.panel.scale = new Vector3(0.5f + random.nextFloat(), 0.5f + random.nextFloat(), 1.0f);
                update(layer);
            } else if (roll == 4 && !animations.isEmpty()) {
                Animation animation = pick(animations);
                animation.startTime = between(0, 2000);
                animation.duration = between(0, 1500);
                update(animation);
            } else if (root != null) {
                root.totalDuration = timelineMs();
                root.isVisible = random.nextInt(10) != 0;
                update(root);
            }
        }

        // clear and swap read the element again.
        private void reread() throws Exception {
            List<Element> elements = new ArrayList<>(layers);
            elements.addAll(items);
            Element element = pick(elements);
            if (element == null) {
                return;
            }
            String name = element.getClass().getSimpleName() + " " + element.id;
            if (random.nextBoolean()) {
                call("clear(" + name + ")", POST_BOUND_MS, () -> ni.clear(element));
            } else {
                int from = between(-1, 3);
                int to = between(-1, 3);
                call("swap(" + name + ", " + from + ", " + to + ")", POST_BOUND_MS, () -> ni.swap(element, from, to));
            }
        }

        private void removeSomething() throws Exception {
            List<List<? extends Element>> lists = Arrays.asList(contents, items, layers, animations, filters);
            List<? extends Element> list = lists.get(random.nextInt(lists.size()));
            Element element = pick(list);
            if (element == null) {
                return;
            }
            // Sometimes the element stays in the model, so that later calls name a removed element.
            if (random.nextInt(4) != 0) {
                list.remove(element);
                doodles.remove(element);
            }
            call("remove(" + element.elementType + ", " + element.id + ")", POST_BOUND_MS,
                 () -> ni.remove(element.elementType, element.id));
        }

        private void attachSomething() throws Exception {
            if (random.nextInt(4) == 0 && root != null && !layers.isEmpty()) {
                Layer layer = pick(layers);
                call("attach(root, layer " + layer.id + ")", POST_BOUND_MS, () -> ni.attach(root, layer.id));
                return;
            }
            Layer layer = pick(layers);
            Item item = pick(items);
            if (layer == null || item == null) {
                return;
            }
            item.parent = layer;
            switch (random.nextInt(3)) {
                case 0:
                    call("attach(layer " + layer.id + ", item " + item.id + ")", POST_BOUND_MS,
                         () -> ni.attach(layer, item.id));
                    break;
                case 1: {
                    int index = between(-1, 3);
                    call("attach(layer " + layer.id + ", at " + index + ", item " + item.id + ")", POST_BOUND_MS,
                         () -> ni.attach(layer, index, item.id));
                    break;
                }
                default: {
                    ArrayList<Integer> children = new ArrayList<>();
                    for (int i = between(1, 3); i > 0; i--) {
                        children.add(pick(items).id);
                    }
                    call("attach(layer " + layer.id + ", items " + children + ")", POST_BOUND_MS,
                         () -> ni.attach(layer, children));
                }
            }
        }

        private void detachSomething() throws Exception {
            if (random.nextInt(3) == 0 && root != null && !layers.isEmpty()) {
                Layer layer = pick(layers);
                call("detach(root, layer " + layer.id + ")", POST_BOUND_MS, () -> ni.detach(root, layer.id));
                return;
            }
            Layer layer = pick(layers);
            Item item = pick(items);
            if (layer != null && item != null) {
                call("detach(layer " + layer.id + ", item " + item.id + ")", POST_BOUND_MS,
                     () -> ni.detach(layer, item.id));
            }
        }

        private void animationLinks() throws Exception {
            List<Element> hosts = new ArrayList<>(items);
            hosts.addAll(layers);
            if (root != null) {
                hosts.add(root);
            }
            Element host = pick(hosts);
            Animation animation = pick(animations);
            if (host == null) {
                return;
            }
            String name = host.getClass().getSimpleName() + " " + host.id;
            int roll = random.nextInt(6);
            if (roll < 3 && animation != null) {
                call("attachAnimation(" + name + ", " + animation.id + ")", POST_BOUND_MS,
                     () -> ni.attachAnimation(host, animation.id));
            } else if (roll < 5 && animation != null) {
                call("detachAnimation(" + name + ", " + animation.id + ")", POST_BOUND_MS,
                     () -> ni.detachAnimation(host, animation.id));
            } else {
                call("clearAnimations(" + name + ")", POST_BOUND_MS, () -> ni.clearAnimations(host));
            }
        }

        // ---- Captures and doodles.

        private void capture() throws Exception {
            int width = between(1, Media.WIDTH);
            int height = between(1, Media.HEIGHT);
            Item item = pick(items);
            int roll = random.nextInt(4);
            if (roll < 2 || item == null) {
                call("captureLatestFrame(" + width + "x" + height + ")", WAIT_BOUND_MS,
                     () -> recycle(ni.captureLatestFrame(width, height)));
            } else if (roll == 2) {
                call("captureAnimatedFrame(item " + item.id + ", " + width + "x" + height + ")", WAIT_BOUND_MS,
                     () -> recycle(ni.captureAnimatedFrame(item, width, height)));
            } else {
                call("captureGlimraFrame(item " + item.id + ", " + width + "x" + height + ")", WAIT_BOUND_MS,
                     () -> recycle(ni.captureGlimraFrame(item, width, height, width / 2, height / 2)));
            }
        }

        private static void recycle(Bitmap bitmap) {
            if (bitmap != null) {
                bitmap.recycle();
            }
        }

        private DoodleStroke stroke() {
            PenType pen = PenType.values()[random.nextInt(PenType.values().length)];
            DoodleStroke stroke = new DoodleStroke(pen, random.nextInt(), between(1, 40));
            stroke.mosaicStrength = between(0, 10);
            stroke.pointList.addAll(points());
            return stroke;
        }

        private ArrayList<DoodlePoint> points() {
            ArrayList<DoodlePoint> points = new ArrayList<>();
            for (int i = between(0, 8); i > 0; i--) {
                points.add(new DoodlePoint(random.nextFloat() * Media.WIDTH, random.nextFloat() * Media.HEIGHT,
                                           random.nextFloat(), 0, 0, random.nextInt(1000)));
            }
            return points;
        }

        private void doodle() throws Exception {
            DoodleItem item = pick(doodles);
            if (item == null) {
                return;
            }
            String name = "doodle " + item.id;
            switch (random.nextInt(8)) {
                case 0: {
                    DoodleStroke stroke = stroke();
                    call("startDoodle(" + name + ", " + stroke.penType + ")", POST_BOUND_MS,
                         () -> ni.startDoodle(item, stroke));
                    break;
                }
                case 1:
                case 2: {
                    ArrayList<DoodlePoint> points = points();
                    call("drawDoodle(" + name + ", " + points.size() + " points)", POST_BOUND_MS,
                         () -> ni.drawDoodle(item, points));
                    break;
                }
                case 3:
                    call("finishDoodle(" + name + ")", POST_BOUND_MS, () -> ni.finishDoodle(item));
                    break;
                case 4: {
                    DoodleStroke stroke = stroke();
                    call("attachStroke(" + name + ")", POST_BOUND_MS, () -> ni.attachStroke(item, stroke));
                    break;
                }
                case 5:
                    call("detachStroke(" + name + ")", POST_BOUND_MS, () -> ni.detachStroke(item));
                    break;
                case 6: {
                    boolean save = random.nextBoolean();
                    call((save ? "saveDoodle(" : "loadDoodle(") + name + ")", POST_BOUND_MS,
                         () -> {
                             if (save) {
                                 ni.saveDoodle(item);
                             } else {
                                 ni.loadDoodle(item);
                             }
                         });
                    break;
                }
                default: {
                    int width = between(1, Media.WIDTH);
                    int height = between(1, Media.HEIGHT);
                    call("captureStaticDoodle(" + name + ", " + width + "x" + height + ")", WAIT_BOUND_MS,
                         () -> recycle(ni.captureStaticDoodle(item, width, height)));
                }
            }
        }
    }
}
