package com.korvane.morpa.test;

import android.view.PreviewWindow;

import com.korvane.morpa.Common.Object.ExportInfo;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

/**
 * Exports of a clip whose file holds less than its item plays: cut short (a partial download, an index at the front or
 * at the end), damaged over a fragment's header, headers or a sample table that claim more than the samples, invalid
 * data in the middle; and a named pipe that nobody writes to in place of a file. The engine reports the clip as an
 * element it cannot play, with the element error it gives a clip it cannot open (101, detail 1, the item), what was
 * read plays, and the export goes on to its written event: the clip after it is exported whole. The copy export of a cut clip ends the same way. A whole clip gives no error.
 */
public final class DamagedSourceTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 120_000;
    private static final int ITEM_ID = 2;  // the item of the first clip of EditSession.buildTimeline
    private static final int DETAIL_FAIL_TO_PREPARE = 1;
    private static final int ELEMENT_TYPE_ITEM = 1;
    private static final int DAMAGE_BYTES = 600;
    private static final long DAMAGE_SEED = 89;
    private static final int UNKNOWN_TRACK_ID = 99;
    private static final int HUGE_SAMPLE_BYTES = 0x7fffffff;
    // The output's streams may end up to this far from the timeline's end (a frame, an audio block).
    private static final double DURATION_TOLERANCE_S = 0.1;
    private static final double SHORT_PICTURE_S = 1.5;

    private File dir;
    private File whole;

    /** How a damaged copy of a clip is made from its whole file. */
    private interface Damage {
        File make(DamagedSourceTests tests) throws Exception;
    }

    /** One case: the damaged file, the length of the item the app made of the whole file, the element errors. */
    private static final class Case {
        final String name;
        final Damage damage;
        final long itemMs;
        final int itemErrors;

        Case(String name, Damage damage, long itemMs, int itemErrors) {
            this.name = name;
            this.damage = damage;
            this.itemMs = itemMs;
            this.itemErrors = itemErrors;
        }
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("cutline_jni_probe");
        System.loadLibrary("cutline");
        DamagedSourceTests tests = new DamagedSourceTests();
        tests.dir = EditSession.scratchDir("damaged-source");
        tests.whole = tests.remux(EditSession.makeClip(tests.dir, "testsrc2", 440), "index-first.mp4",
                                  "-movflags", "+faststart");
        tests.run();
        tests.finish();
    }

    private void run() {
        long clipMs = EditSession.CLIP_MS;
        Case[] cases = {
            new Case("a whole clip", t -> t.whole, clipMs, 0),
            // Whole, its picture shorter than its sound, which the app's item follows.
            new Case("a whole clip whose sound outlasts its picture",
                     t -> t.reencode(t.whole, "sound-longer.mp4", "-c:a", "copy", "-filter:v",
                                     "trim=duration=" + SHORT_PICTURE_S), clipMs, 0),
            new Case("a clip cut at half its bytes", t -> t.cut(t.whole, "half.mp4", 0.5), clipMs, 1),
            // Its index at the end; only its tags and the file state how long it is.
            new Case("a Matroska clip cut at half its bytes",
                     t -> t.cut(t.remux(t.whole, "clip.mkv"), "half.mkv", 0.5), clipMs, 1),
            new Case("a fragmented clip cut at a fragment's start",
                     t -> t.cut(t.fragmented(), "fragment-cut.mp4", t.secondFragment(t.fragmented())), clipMs, 1),
            new Case("a fragmented clip with random bytes over a fragment's header", DamagedSourceTests::noisy,
                     clipMs, 1),
            // The app's item follows the headers.
            new Case("a clip whose headers claim twice its samples", DamagedSourceTests::claimingTwice, 2 * clipMs,
                     1),
            new Case("a clip whose sample table claims a sample of 2 GB", DamagedSourceTests::hugeSample, clipMs, 1),
            new Case("a fragmented clip whose second fragment names an unknown track", DamagedSourceTests::unknownTrack,
                     clipMs, 1),
            new Case("a named pipe in place of the clip", t -> EditSession.namedPipe(t.dir, "pipe.mp4"), clipMs, 1),
        };
        for (Case c : cases) {
            test(c.name + ": " + c.itemErrors + " element error, the export goes on", () -> exportedOn(c));
        }
        test("a copy export of a clip cut at half its bytes: an element error, the export is written",
             () -> expectItemErrors(exportCopy(cut(whole, "copy-half.mp4", 0.5), "copy-half-out.mp4"), 1));
    }

    /** The damaged clip and a whole one after it: the events, and every stream of the output as long as both. */
    private void exportedOn(Case c) throws Exception {
        File damaged = c.damage.make(this);
        File out = new File(dir, damaged.getName() + "-out.mp4");
        String events;
        try (EditSession session = EditSession.export(out, EditSession.exportInfo());
             EditSession.PipeRelease release = new EditSession.PipeRelease(damaged)) {
            session.buildSequence(new long[] {c.itemMs, EditSession.CLIP_MS}, damaged, whole);
            session.engine.show();
            session.engine.play();
            check(session.events.await(EditSession.EVENT_EXPORT_COMPLETED, 0, EXPORT_WAIT_MS) != null,
                  "no written event: " + session.events.text());
            events = session.events.text();
        }
        expectItemErrors(events, c.itemErrors);
        double timelineS = (c.itemMs + EditSession.CLIP_MS) / 1000.0;
        String durations = EditSession.run("ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration",
                                           "-of", "csv=p=0", out.getPath());
        List<String> kinds = new ArrayList<>();
        for (String line : durations.trim().split("\n")) {
            String[] f = line.trim().split(",");
            kinds.add(f[0]);
            check(Math.abs(Double.parseDouble(f[1]) - timelineS) <= DURATION_TOLERANCE_S,
                  f[0] + " lasts " + f[1] + " s of a " + timelineS + " s timeline");
        }
        kinds.sort(null);
        eq(Arrays.asList("audio", "video"), kinds, "streams of the output");
    }

    /** The clip remuxed by ffmpeg with the options given. */
    private File remux(File clip, String name, String... options) throws Exception {
        File out = new File(dir, name);
        List<String> command = new ArrayList<>(Arrays.asList("ffmpeg", "-v", "error", "-y", "-i", clip.getPath(),
                                                             "-c", "copy"));
        command.addAll(Arrays.asList(options));
        command.add(out.getPath());
        EditSession.run(command.toArray(new String[0]));
        return out;
    }

    /** The clip with its picture encoded again by ffmpeg with the options given. */
    private File reencode(File clip, String name, String... options) throws Exception {
        File out = new File(dir, name);
        List<String> command = new ArrayList<>(Arrays.asList("ffmpeg", "-v", "error", "-y", "-i", clip.getPath(),
                                                             "-c:v", "libx264", "-preset", "ultrafast"));
        command.addAll(Arrays.asList(options));
        command.add(out.getPath());
        EditSession.run(command.toArray(new String[0]));
        return out;
    }

    /** The whole clip in fragments of a second (one a key frame). */
    private File fragmented() throws Exception {
        return remux(whole, "fragmented.mp4", "-movflags", "frag_keyframe+empty_moov");
    }

    /** The same with an index of its fragments before them, so that they are read as playing reaches them. */
    private File indexedFragments() throws Exception {
        return remux(whole, "indexed-fragments.mp4", "-movflags", "frag_keyframe+empty_moov+default_base_moof+global_sidx");
    }

    /** A copy of the file's first bytes, the fraction given. */
    private File cut(File clip, String name, double fraction) throws Exception {
        return cut(clip, name, (long) (clip.length() * fraction));
    }

    private File cut(File clip, String name, long bytes) throws Exception {
        File out = new File(dir, name);
        byte[] data = Files.readAllBytes(clip.toPath());
        Files.write(out.toPath(), Arrays.copyOf(data, (int) bytes));
        return out;
    }

    private static File noisy(DamagedSourceTests t) throws Exception {
        File clip = t.fragmented();
        byte[] data = Files.readAllBytes(clip.toPath());
        byte[] noise = new byte[DAMAGE_BYTES];
        new Random(DAMAGE_SEED).nextBytes(noise);
        System.arraycopy(noise, 0, data, (int) t.secondFragment(clip), noise.length);
        return t.write("fragment-noise.mp4", data);
    }

    private static File unknownTrack(DamagedSourceTests t) throws Exception {
        File clip = t.indexedFragments();
        byte[] data = Files.readAllBytes(clip.toPath());
        int header = indexOf(data, "tfhd", (int) t.secondFragment(clip));
        check(header > 0, "no fragment header");
        ByteBuffer.wrap(data).putInt(header + 8, UNKNOWN_TRACK_ID);  // after the type, the version and the flags
        return t.write("unknown-track.mp4", data);
    }

    /** The file's, the tracks' and the edits' durations doubled; the samples stay. */
    private static File claimingTwice(DamagedSourceTests t) throws Exception {
        byte[] data = Files.readAllBytes(t.whole.toPath());
        ByteBuffer b = ByteBuffer.wrap(data);
        for (int[] box : boxes(data, 0, data.length)) {
            int type = box[0], body = box[1];
            if (type == fourcc("mvhd") || type == fourcc("mdhd")) {
                doubleAt(b, body + 16);
            } else if (type == fourcc("tkhd")) {
                doubleAt(b, body + 20);
            } else if (type == fourcc("elst")) {
                for (int i = 0; i < b.getInt(body + 4); i++) {
                    doubleAt(b, body + 8 + 12 * i);
                }
            }
        }
        return t.write("claiming-twice.mp4", data);
    }

    /** A quarter of the way into the first track, one sample claims 2 GB. */
    private static File hugeSample(DamagedSourceTests t) throws Exception {
        byte[] data = Files.readAllBytes(t.whole.toPath());
        ByteBuffer b = ByteBuffer.wrap(data);
        for (int[] box : boxes(data, 0, data.length)) {
            if (box[0] == fourcc("stsz")) {
                b.putInt(box[1] + 12 + 4 * (b.getInt(box[1] + 8) / 4), HUGE_SAMPLE_BYTES);
                return t.write("huge-sample.mp4", data);
            }
        }
        throw new Failure("no sample sizes");
    }

    private File write(String name, byte[] data) throws IOException {
        File out = new File(dir, name);
        Files.write(out.toPath(), data);
        return out;
    }

    /** Where the file's second fragment starts. */
    private long secondFragment(File clip) throws IOException {
        byte[] data = Files.readAllBytes(clip.toPath());
        int seen = 0;
        for (int[] box : boxes(data, 0, data.length)) {
            if (box[0] == fourcc("moof") && ++seen == 2) {
                return box[1] - 8;
            }
        }
        throw new Failure("no second fragment in " + clip);
    }

    /** Type and body offset of every box, depth first, inside the boxes that hold tracks and their tables. */
    private static List<int[]> boxes(byte[] data, int from, int to) {
        List<String> containers = Arrays.asList("moov", "trak", "mdia", "minf", "stbl", "edts");
        List<int[]> out = new ArrayList<>();
        ByteBuffer b = ByteBuffer.wrap(data);
        for (int at = from; at + 8 <= to;) {
            int size = b.getInt(at);
            if (size < 8 || size > to - at) {
                break;
            }
            int type = b.getInt(at + 4);
            out.add(new int[] {type, at + 8});
            if (containers.contains(new String(data, at + 4, 4))) {
                out.addAll(boxes(data, at + 8, at + size));
            }
            at += size;
        }
        return out;
    }

    private static int fourcc(String name) {
        return ByteBuffer.wrap(name.getBytes()).getInt();
    }

    private static void doubleAt(ByteBuffer b, int at) {
        b.putInt(at, b.getInt(at) * 2);
    }

    private static int indexOf(byte[] data, String text, int from) {
        byte[] t = text.getBytes();
        for (int i = from; i + t.length <= data.length; i++) {
            if (Arrays.equals(Arrays.copyOfRange(data, i, i + t.length), t)) {
                return i;
            }
        }
        return -1;
    }

    /** Exports the clip alone by copying its samples; the events once the export is written (a failure when not). */
    private String exportCopy(File clip, String outName) throws Exception {
        ExportInfo info = EditSession.exportInfo();
        info.rewriteMode = true;
        PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
        try (FileOutputStream output = new FileOutputStream(new File(dir, outName));
             EditSession session = EditSession.preview(window.getSurface())) {
            info.fd = output.getFD();
            session.buildTimeline(clip);
            session.engine.show();
            session.switchToExport(info, EXPORT_WAIT_MS);
            session.engine.show();
            session.engine.play();
            check(session.events.await(EditSession.EVENT_EXPORT_COMPLETED, 0, EXPORT_WAIT_MS) != null,
                  "no written event: " + session.events.text());
            return session.events.text();
        } finally {
            window.release();
        }
    }

    /** This many element errors, each of the item, and no engine error. */
    private static void expectItemErrors(String events, int count) {
        String itemError = EditSession.EVENT_ELEMENT_ERROR + "," + DETAIL_FAIL_TO_PREPARE + "," + ELEMENT_TYPE_ITEM + ","
                           + ITEM_ID;
        int itemErrors = 0;
        for (String event : events.split(" ")) {
            check(!event.startsWith(EditSession.EVENT_ERROR + ","), "an engine error: " + events);
            if (event.startsWith(EditSession.EVENT_ELEMENT_ERROR + ",")) {
                eq(itemError, event, "element error in " + events);
                itemErrors++;
            }
        }
        eq(count, itemErrors, "element errors in " + events);
    }
}
