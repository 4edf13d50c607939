package com.korvane.morpa.test;

import android.view.Surface;

import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.KeyFrame;
import com.korvane.morpa.Common.Object.PVFrameInfo;
import com.korvane.morpa.Common.Object.PreviewInfo;
import com.korvane.morpa.Common.Object.TransitionAnimation;
import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.ContentOriginType;
import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.FrameEncodeType;
import com.korvane.morpa.Common.Type.FrameworkType;
import com.korvane.morpa.Common.Type.InterpolationType;
import com.korvane.morpa.Common.Type.TransitionType;
import com.korvane.morpa.Common.Type.VideoCodecType;
import com.korvane.morpa.Common.Type.ViewMode;
import com.korvane.morpa.Content.Audio;
import com.korvane.morpa.Content.PortraitVideo;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Control.ZUController;
import com.korvane.morpa.External.NativeInterface;
import com.korvane.morpa.Item.AudioItem;
import com.korvane.morpa.Item.PortraitVideoItem;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.AudioLayer;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;

import java.io.Closeable;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * One framework cycle of the engine on small generated clips, as an app drives it: create, settings, initialise
 * in preview or export view, a timeline of one clip or of two clips joined by a 1 s fade on a media layer (or of
 * trimmed parts of clips, each cut joined by a 1 s transition of a given type or none), and finalise and release on
 * close. The listener keeps every controller event in arrival order.
 */
final class EditSession implements AutoCloseable {
    static final int WIDTH = 320;
    static final int HEIGHT = 180;
    static final int FRAME_RATE = 30;
    static final long CLIP_MS = 2000;
    static final long TRANSITION_MS = 1000;
    static final int EVENT_PLAYBACK_COMPLETED = 1;
    static final int EVENT_EXPORT_COMPLETED = 2;
    static final int EVENT_SHOW_DONE = 3;
    static final int EVENT_ERROR = 100;
    static final int EVENT_ELEMENT_ERROR = 101;
    static final int PORTRAIT_FRAME_INFO = 0;
    private static final int LAYER_GROUP_ID = 0;
    static final int LAYER_ID = 10;
    static final int AUDIO_LAYER_ID = 11;
    private static final int FIRST_SOUND_ID = 100;
    /** The id of the transition over the first cut; the next cuts' follow it. */
    static final int TRANSITION_ID = 20;

    /** Controller events: type, detail, extension (or element type), extension2 (or element id). */
    static final class Events extends ZUController {
        private final List<long[]> events = new ArrayList<>();
        /** The frame information of each portrait-video frame shown: timestamp (µs), focus x, focus y. */
        private final List<long[]> portraitFrames = new ArrayList<>();

        @Override
        public void onControllerEvent(int type, int detail, int extension, long extension2) {
            add(new long[] {type, detail, extension, extension2});
        }

        @Override
        public void onControllerEvent(int type, int detail, int elementType, int elementId) {
            add(new long[] {type, detail, elementType, elementId});
        }

        @Override
        public void onPortraitVideoEvent(int status, int id, int requestType, Object value) {
            if (status == PORTRAIT_FRAME_INFO && value instanceof PVFrameInfo) {
                PVFrameInfo info = (PVFrameInfo) value;
                addPortraitFrame(new long[] {info.timestamp, info.focusX, info.focusY});
            }
        }

        private synchronized void add(long[] event) {
            events.add(event);
            notifyAll();
        }

        private synchronized void addPortraitFrame(long[] frame) {
            portraitFrames.add(frame);
            notifyAll();
        }

        /** The first portrait frame information at or after the time (µs), waiting up to timeoutMs; null then. */
        synchronized long[] awaitPortraitFrame(long fromUs, long timeoutMs) throws InterruptedException {
            long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
            for (;;) {
                for (long[] frame : portraitFrames) {
                    if (frame[0] >= fromUs) {
                        return frame;
                    }
                }
                long left = deadline - System.nanoTime();
                if (left <= 0) {
                    return null;
                }
                TimeUnit.NANOSECONDS.timedWait(this, left);
            }
        }

        /** The first event of the type after the first `skip` of that type, waiting up to timeoutMs; null then. */
        synchronized long[] await(int type, int skip, long timeoutMs) throws InterruptedException {
            long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
            for (;;) {
                int seen = 0;
                for (long[] event : events) {
                    if (event[0] == type && seen++ == skip) {
                        return event;
                    }
                }
                long left = deadline - System.nanoTime();
                if (left <= 0) {
                    return null;
                }
                TimeUnit.NANOSECONDS.timedWait(this, left);
            }
        }

        /** Forgets the events so far: a new phase of the session starts. */
        synchronized void clear() {
            events.clear();
        }

        synchronized int count(int type) {
            int n = 0;
            for (long[] event : events) {
                if (event[0] == type) {
                    n++;
                }
            }
            return n;
        }

        synchronized String text() {
            StringBuilder text = new StringBuilder();
            for (long[] event : events) {
                text.append(text.length() == 0 ? "" : " ").append(event[0]).append(',').append(event[1])
                    .append(',').append(event[2]).append(',').append(event[3]);
            }
            return text.toString();
        }
    }

    final NativeInterface engine = new NativeInterface();
    final Events events = new Events();
    private Closeable output;
    private boolean open;

    private EditSession() {
        engine.createFramework(events);
        open = true;
    }

    /** A preview session of the kit's editor drawing into the surface at the test size. */
    static EditSession preview(Surface surface) {
        return preview(surface, FrameworkType.EDITOR);
    }

    static EditSession preview(Surface surface, FrameworkType type) {
        return preview(surface, type, ContentColorType.SDR);
    }

    /** A preview session whose preview settings have this colour: HLG and HDR10 preview in HDR. */
    static EditSession preview(Surface surface, FrameworkType type, ContentColorType colour) {
        EditSession session = new EditSession();
        session.engine.setPreviewInfo(new PreviewInfo(colour));
        session.engine.initializeFramework(surface, WIDTH, HEIGHT, WIDTH, HEIGHT, ViewMode.PREVIEW, type);
        return session;
    }

    /** Export settings of the test size: H.264 at 30 frames a second without B frames, audio kept. */
    static ExportInfo exportInfo() {
        ExportInfo info = new ExportInfo();
        info.width = WIDTH;
        info.height = HEIGHT;
        info.bitDepth = 8;
        info.frameRate = FRAME_RATE;
        info.videocodectype = VideoCodecType.H264;
        info.bitRate = 1_000_000;
        info.preserveAudio = true;
        info.contentColorType = ContentColorType.SDR;
        info.bFrameMode = FrameEncodeType.B_FRAME_OFF;
        info.contentOrigin = ContentOriginType.EDITED;
        return info;
    }

    /** An export session writing to the file with the settings (their fd is set here). */
    static EditSession export(File file, ExportInfo info) throws IOException {
        FileOutputStream output = new FileOutputStream(file);
        info.fd = output.getFD();
        return exportTo(output, info);
    }

    /** An export session given a descriptor of the file opened for reading only. */
    static EditSession exportReadOnly(File file, ExportInfo info) throws IOException {
        FileInputStream input = new FileInputStream(file);
        info.fd = input.getFD();
        return exportTo(input, info);
    }

    private static EditSession exportTo(Closeable output, ExportInfo info) {
        EditSession session = new EditSession();
        session.output = output;
        // The export view is built from the export settings, so they go first.
        session.engine.setExportInfo(info);
        session.engine.initializeFramework(null, WIDTH, HEIGHT, WIDTH, HEIGHT, ViewMode.EXPORT,
                                           FrameworkType.EDITOR);
        return session;
    }

    /** A part of a clip on the timeline: the clip (of the given length) from startMs on for durationMs. */
    static final class Cut {
        final File clip;
        final long clipMs;
        final long startMs;
        final long durationMs;

        Cut(File clip, long clipMs, long startMs, long durationMs) {
            this.clip = clip;
            this.clipMs = clipMs;
            this.startMs = startMs;
            this.durationMs = durationMs;
        }
    }

    private VideoItem clip(int contentId, int itemId, File path) {
        return clip(new Video(contentId, "clip" + contentId), new VideoItem(itemId, "item" + itemId), path, CLIP_MS);
    }

    private VideoItem clip(Video content, VideoItem item, File path, long durationMs) {
        return clip(content, item, path, durationMs, 0, durationMs);
    }

    private VideoItem clip(Video content, VideoItem item, Cut cut) {
        return clip(content, item, cut.clip, cut.clipMs, cut.startMs, cut.startMs + cut.durationMs);
    }

    private VideoItem clip(Video content, VideoItem item, File path, long contentMs, long startMs, long endMs) {
        content.filePath = path.getPath();
        content.width = WIDTH;
        content.height = HEIGHT;
        content.duration = contentMs;
        engine.create(content);
        engine.update(content);

        item.content = content;
        item.duration = endMs - startMs;
        item.startContentTime = startMs;
        item.endContentTime = endMs;
        item.volume = 100;
        item.panel.width = WIDTH;
        item.panel.height = HEIGHT;
        engine.create(item);
        engine.update(item);
        return item;
    }

    /**
     * The clips one after the other on a media layer; with two, a linear fade over the cut joins them. The items,
     * in timeline order.
     */
    List<VideoItem> buildTimeline(File... clips) {
        List<VideoItem> items = new ArrayList<>();
        for (int i = 0; i < clips.length; i++) {
            items.add(clip(1 + 2 * i, 2 + 2 * i, clips[i]));
        }
        attachToLayer(items, items.size() == 2 ? TransitionType.FADE : null);
        return items;
    }

    /** One more clip of CLIP_MS after the others on the media layer, trimmed to start..end (ms); its item. */
    VideoItem appendClip(File path, int contentId, int itemId, long startMs, long endMs) {
        VideoItem item = clip(new Video(contentId, "clip" + contentId), new VideoItem(itemId, "item" + itemId), path,
                              CLIP_MS, startMs, endMs);
        MediaLayer layer = new MediaLayer(LAYER_ID, "media");
        engine.attach(layer, item.id);
        return item;
    }

    /** The clips one after the other on a media layer, each played for its length in ms, with no transition. */
    void buildSequence(long[] durationsMs, File... clips) {
        List<VideoItem> items = new ArrayList<>();
        for (int i = 0; i < clips.length; i++) {
            items.add(clip(new Video(1 + 2 * i, "clip" + (1 + 2 * i)), new VideoItem(2 + 2 * i, "item" + (2 + 2 * i)),
                           clips[i], durationsMs[i]));
        }
        attachToLayer(items, null);
    }

    /** The cuts one after the other on a media layer; with a type, a 1 s linear transition over every cut. */
    void buildTimeline(TransitionType transitions, Cut... cuts) {
        attachToLayer(cutItems(cuts), transitions);
    }

    /** An item of each cut, in order: item ids 2, 4, 6 ... of contents 1, 3, 5 ... */
    private List<VideoItem> cutItems(Cut... cuts) {
        List<VideoItem> items = new ArrayList<>();
        for (int i = 0; i < cuts.length; i++) {
            items.add(clip(new Video(1 + 2 * i, "clip" + (1 + 2 * i)), new VideoItem(2 + 2 * i, "item" + (2 + 2 * i)),
                           cuts[i]));
        }
        return items;
    }

    /** A portrait-video recording of the given length alone on a media layer; its item. */
    PortraitVideoItem buildPortraitTimeline(File recording, long durationMs) {
        PortraitVideoItem item = new PortraitVideoItem(2, "portrait");
        clip(new PortraitVideo(1, "portrait"), item, recording, durationMs);
        List<VideoItem> items = new ArrayList<>();
        items.add(item);
        attachToLayer(items, null);
        return item;
    }

    /**
     * A clip of its own length on a media layer and, on an audio layer under it, the sounds one after the other,
     * each played from its start for soundMs; the audio items' ids are returned in order.
     */
    int[] buildTimelineWithSounds(File clip, long clipMs, File[] sounds, long soundMs) {
        List<VideoItem> items = new ArrayList<>();
        items.add(clip(new Video(1, "clip1"), new VideoItem(2, "item2"), clip, clipMs));
        int[] ids = soundLayer(sounds, soundMs);
        attachToLayer(items, null, AUDIO_LAYER_ID);
        return ids;
    }

    /**
     * The cuts as {@link #buildTimeline(TransitionType, Cut...)} lays them out, over the sounds as above; the cuts'
     * items, in order (the sounds' item ids are {@link #soundItemId}).
     */
    List<VideoItem> buildTimelineWithSounds(TransitionType transitions, File[] sounds, long soundMs, Cut... cuts) {
        List<VideoItem> items = cutItems(cuts);
        soundLayer(sounds, soundMs);
        attachToLayer(items, transitions, AUDIO_LAYER_ID);
        return items;
    }

    /** The item id of the audio layer's sound at the index. */
    static int soundItemId(int index) {
        return FIRST_SOUND_ID + 2 * index + 1;
    }

    /** An audio layer of the sounds one after the other, each played from its start for soundMs; their item ids. */
    private int[] soundLayer(File[] sounds, long soundMs) {
        AudioLayer layer = new AudioLayer(AUDIO_LAYER_ID, "sounds");
        layer.volume = 100;
        layer.panel.width = WIDTH;
        layer.panel.height = HEIGHT;
        engine.create(layer);
        engine.update(layer);
        int[] ids = new int[sounds.length];
        for (int i = 0; i < sounds.length; i++) {
            Audio content = new Audio(FIRST_SOUND_ID + 2 * i, "sound" + i);
            content.filePath = sounds[i].getPath();
            content.duration = soundMs;
            engine.create(content);
            engine.update(content);
            AudioItem item = new AudioItem(soundItemId(i), "soundItem" + i);
            item.content = content;
            item.duration = soundMs;
            item.startContentTime = 0;
            item.endContentTime = soundMs;
            item.volume = 100;
            item.panel.width = WIDTH;
            item.panel.height = HEIGHT;
            engine.create(item);
            engine.update(item);
            engine.attach(layer, item.id);
            ids[i] = item.id;
        }
        return ids;
    }

    private void attachToLayer(List<VideoItem> items, TransitionType transitions, int... otherLayers) {
        MediaLayer layer = new MediaLayer(LAYER_ID, "media");
        layer.volume = 100;
        layer.panel.width = WIDTH;
        layer.panel.height = HEIGHT;
        engine.create(layer);
        engine.update(layer);
        for (VideoItem item : items) {
            engine.attach(layer, item.id);
        }
        long endMs = 0;
        for (int i = 0; transitions != null && i + 1 < items.size(); i++) {
            endMs += items.get(i).duration;
            TransitionAnimation fade = new TransitionAnimation(transitions, TRANSITION_ID + i,
                                                               i == 0 ? "fade" : "fade" + i);
            fade.firstTarget = items.get(i);
            fade.secondTarget = items.get(i + 1);
            fade.startTime = endMs - TRANSITION_MS;
            fade.duration = TRANSITION_MS;
            fade.keyFrameList.add(new KeyFrame(Float.valueOf(0.0f), 0, InterpolationType.LINEAR));
            fade.keyFrameList.add(new KeyFrame(Float.valueOf(1.0f), TRANSITION_MS, InterpolationType.LINEAR));
            engine.create(fade);
            engine.update(fade);
            engine.attachAnimation(layer, TRANSITION_ID + i);
        }
        LayerGroup root = new LayerGroup(LAYER_GROUP_ID, "");
        engine.create(root);
        engine.update(root);
        engine.attach(root, LAYER_ID);
        for (int id : otherLayers) {
            engine.attach(root, id);
        }
    }

    /**
     * Turns this preview session, its timeline built and shown, into the export the settings describe, as an app
     * does: given while the timeline plays in the editor, the settings take the clip's description, and the export
     * view built from them decides on a copy (rewrite mode). The events start afresh.
     */
    void switchToExport(ExportInfo info, long timeoutMs) throws InterruptedException {
        TestProgram.check(events.await(EVENT_SHOW_DONE, 0, timeoutMs) != null, "no show done");
        engine.setExportInfo(info);
        engine.finalizeFramework();
        events.clear();
        engine.initializeFramework(null, WIDTH, HEIGHT, WIDTH, HEIGHT, ViewMode.EXPORT, FrameworkType.EDITOR);
        // The edit model outlives the engines: an update of the context replays it into the new ones.
        engine.update(new Element(ElementType.CONTEXT, 0, "context"));
    }

    /** Shows and plays an export; true on the completion event within the timeout, false on an error event. */
    boolean runExport(long timeoutMs) throws InterruptedException {
        engine.show();
        engine.play();
        return awaitExportEnd(timeoutMs);
    }

    /** Waits until the export has gone past the time; its end before it, or no progress within timeoutMs, fails. */
    void awaitExportPosition(long timeMs, long timeoutMs) throws InterruptedException {
        long deadline = System.currentTimeMillis() + timeoutMs;
        while (engine.getExportPosition() < timeMs) {
            TestProgram.check(System.currentTimeMillis() < deadline, "the export did not reach " + timeMs + " ms");
            TestProgram.check(events.await(EVENT_EXPORT_COMPLETED, 0, 10) == null,
                              "the export ended before " + timeMs + " ms");
        }
    }

    boolean awaitExportEnd(long timeoutMs) throws InterruptedException {
        long deadline = System.currentTimeMillis() + timeoutMs;
        while (System.currentTimeMillis() < deadline) {
            if (events.await(EVENT_EXPORT_COMPLETED, 0, 50) != null) {
                return true;
            }
            if (events.count(EVENT_ERROR) + events.count(EVENT_ELEMENT_ERROR) > 0) {
                return false;
            }
        }
        throw new TestProgram.Failure("the export neither completed nor failed within " + timeoutMs + " ms: "
                                      + events.text());
    }

    @Override
    public void close() throws IOException {
        if (open) {
            open = false;
            engine.finalizeFramework();
            engine.releaseFramework();
        }
        if (output != null) {
            output.close();
            output = null;
        }
    }

    /** Small clips made with ffmpeg: 320x180 at 30 frames a second, 2 s, one key frame a second, AAC tone. */
    static File makeClip(File dir, String source, int toneHz) throws IOException, InterruptedException {
        return makeClip(dir, source, toneHz, null);
    }

    /** The same with the picture passed through an ffmpeg filter (null for none). */
    static File makeClip(File dir, String source, int toneHz, String filter) throws IOException, InterruptedException {
        File clip = new File(dir, source + (filter == null ? "" : "-filtered") + ".mp4");
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            source + "=size=" + WIDTH + "x" + HEIGHT + ":rate=" + FRAME_RATE + (filter == null ? "" : "," + filter),
            "-f", "lavfi", "-i",
            "sine=frequency=" + toneHz + ":sample_rate=48000", "-t", Double.toString(CLIP_MS / 1000.0),
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", Integer.toString(FRAME_RATE), "-bf", "0",
            "-c:a", "aac", "-ar", "48000", "-ac", "2", clip.getPath());
        return clip;
    }

    /** Runs a tool to its end (bounded) and returns what it printed; a failure or a hang fails the test. */
    static String run(String... command) throws IOException, InterruptedException {
        File out = File.createTempFile("tool", ".out");
        try {
            Process process = new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(out).start();
            if (!process.waitFor(120, TimeUnit.SECONDS)) {
                process.destroyForcibly();
                throw new TestProgram.Failure(command[0] + " did not end");
            }
            String text = new String(Files.readAllBytes(out.toPath()), StandardCharsets.UTF_8);
            if (process.exitValue() != 0) {
                throw new TestProgram.Failure(String.join(" ", command) + " failed:\n" + text);
            }
            return text;
        } finally {
            out.delete();
        }
    }

    /** A file's sound as mono 16-bit samples at the rate, from its start. */
    static short[] monoSound(File file, int sampleRate) throws Exception {
        File pcm = new File(file.getPath() + ".pcm");
        run("ffmpeg", "-v", "error", "-y", "-i", file.getPath(), "-vn", "-ac", "1", "-ar", Integer.toString(sampleRate),
            "-f", "s16le", pcm.getPath());
        ByteBuffer bytes = ByteBuffer.wrap(Files.readAllBytes(pcm.toPath())).order(ByteOrder.LITTLE_ENDIAN);
        short[] samples = new short[bytes.remaining() / 2];
        bytes.asShortBuffer().get(samples);
        return samples;
    }

    /** Mean luma of each video frame of a file, in order. */
    static double[] frameLuma(File file) throws Exception {
        String text = run("ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=" + file.getPath() + ",signalstats",
                          "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0");
        String[] lines = text.trim().split("\n");
        double[] luma = new double[lines.length];
        for (int i = 0; i < lines.length; i++) {
            luma[i] = Double.parseDouble(lines[i].trim());
        }
        return luma;
    }

    /** The PSNR (dB) of one RGBA picture against another of the same size, over the colour channels. */
    static double rgbaPsnr(byte[] a, byte[] b) {
        final int rgbaBytes = 4;
        double squares = 0;
        long samples = 0;
        for (int i = 0; i < a.length; i++) {
            if (i % rgbaBytes == rgbaBytes - 1) {
                continue;
            }
            double d = (a[i] & 0xFF) - (b[i] & 0xFF);
            squares += d * d;
            samples++;
        }
        return squares == 0 ? Double.POSITIVE_INFINITY : 10 * Math.log10(255.0 * 255.0 * samples / squares);
    }

    /** A named pipe that nobody writes to, as a source file of the name given. */
    static File namedPipe(File dir, String name) throws IOException, InterruptedException {
        File pipe = new File(dir, name);
        Files.deleteIfExists(pipe.toPath());
        run("mkfifo", pipe.getPath());
        return pipe;
    }

    /**
     * Closed before the session (declared after it): when the source is a named pipe, gives it a writer for the
     * rest of the process, so that an engine thread still waiting in open() goes on and the session can close
     * whatever the test found.
     */
    static final class PipeRelease implements AutoCloseable {
        private final File source;
        private RandomAccessFile writer;

        PipeRelease(File source) {
            this.source = source;
        }

        @Override
        public void close() throws IOException {
            if (writer == null && source.exists()
                && Files.readAttributes(source.toPath(), BasicFileAttributes.class).isOther()) {
                writer = new RandomAccessFile(source, "rw");  // opening both ends does not wait
            }
        }
    }

    static File scratchDir(String name) throws IOException {
        return Files.createTempDirectory(name).toFile();
    }
}
