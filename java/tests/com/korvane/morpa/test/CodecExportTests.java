package com.korvane.morpa.test;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

/**
 * Clips in the codecs and containers a phone records and downloads, made with ffmpeg, each exported through the
 * natives: the export completes with the clip's picture (not black) and its sound (not silent, the clip's
 * length). A flash with a beep at 1 s, in MOV and in MKV holding the same H.264/AAC streams, is exported with
 * its sound in sync with its picture.
 */
public final class CodecExportTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 120_000;
    private static final double CLIP_SECONDS = EditSession.CLIP_MS / 1000.0;
    private static final int SAMPLE_RATE = 48_000;
    // A probed frame in the middle of the clip; testsrc2 is far from black there.
    private static final int PROBED_FRAME = 30;
    private static final double MIN_PICTURE_LUMA = 40;
    private static final double MIN_SOUND_DBFS = -40;
    private static final double LENGTH_TOLERANCE_S = 0.1;
    // AMR frames: 20 ms each, the storage format's header byte then the speech bits (12.2 and 23.85 kbit/s).
    private static final int AMR_FRAMES = 110;
    private static final int AMR_NB_MODE = 7, AMR_NB_BYTES = 31;
    private static final int AMR_WB_MODE = 8, AMR_WB_BYTES = 60;
    // Sync marker: a white flash and a 1 kHz beep from this time on.
    private static final double MARKER_S = 1.0;
    private static final double MAX_SYNC_OFFSET_MS = 5;

    private File dir;

    /** One clip: its container, ffmpeg's video encoding and size, and its sound. */
    private static final class Clip {
        final String name;
        final String file;
        final int width, height;
        final String[] video;
        final String audio;  // "aac", "vorbis", "libopus", "flac", or "amrnb" / "amrwb" (stream copied)

        Clip(String name, String file, int width, int height, String audio, String... video) {
            this.name = name;
            this.file = file;
            this.width = width;
            this.height = height;
            this.audio = audio;
            this.video = video;
        }
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("cutline_jni_probe");
        System.loadLibrary("cutline");
        CodecExportTests tests = new CodecExportTests();
        tests.dir = EditSession.scratchDir("codec-export");
        Clip[] clips = {
            new Clip("3GP H.263 with AMR-NB", "h263.3gp", 176, 144, "amrnb", "-c:v", "h263"),
            new Clip("3GP H.264 with AMR-WB", "h264.3gp", 320, 180, "amrwb", "-c:v", "libx264", "-pix_fmt",
                     "yuv420p"),
            new Clip("MP4 MPEG-4 part 2 with AAC", "mpeg4.mp4", 320, 180, "aac", "-c:v", "mpeg4", "-q:v", "3"),
            new Clip("WebM VP8 with Vorbis", "vp8.webm", 320, 180, "libvorbis", "-c:v", "libvpx", "-b:v", "1M"),
            new Clip("WebM VP9 with Opus", "vp9.webm", 320, 180, "libopus", "-c:v", "libvpx-vp9", "-b:v", "1M",
                     "-deadline", "realtime", "-cpu-used", "8"),
            new Clip("MKV H.264 with FLAC", "h264-flac.mkv", 320, 180, "flac", "-c:v", "libx264", "-pix_fmt",
                     "yuv420p"),
            new Clip("MPEG-TS H.264 with AAC", "h264.ts", 320, 180, "aac", "-c:v", "libx264", "-pix_fmt", "yuv420p"),
        };
        for (Clip clip : clips) {
            tests.test(clip.name + " exports its picture and sound", () -> tests.exported(clip));
        }
        tests.test("MOV H.264/AAC keeps its sound in sync", () -> tests.inSync("mov"));
        tests.test("MKV H.264/AAC keeps its sound in sync", () -> tests.inSync("mkv"));
        tests.test("WebM VP9/Opus keeps its sound in sync", () -> tests.inSync("webm"));
        tests.finish();
    }

    /** A file of random AMR speech frames: noise-like sound of the codec's own kind, as no AMR encoder is at hand. */
    private File amrFile(boolean wide) throws IOException {
        File file = new File(dir, wide ? "noise.awb" : "noise.amr");
        Random random = new Random(wide ? 2 : 1);
        try (FileOutputStream out = new FileOutputStream(file)) {
            out.write((wide ? "#!AMR-WB\n" : "#!AMR\n").getBytes("US-ASCII"));
            byte[] speech = new byte[wide ? AMR_WB_BYTES : AMR_NB_BYTES];
            for (int i = 0; i < AMR_FRAMES; i++) {
                out.write(((wide ? AMR_WB_MODE : AMR_NB_MODE) << 3) | 0x4);  // mode, quality bit
                random.nextBytes(speech);
                out.write(speech);
            }
        }
        return file;
    }

    private File make(Clip clip) throws Exception {
        File out = new File(dir, clip.file);
        List<String> command = new ArrayList<>(Arrays.asList(
            "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=size=" + clip.width + "x" + clip.height + ":rate=" + EditSession.FRAME_RATE));
        boolean amr = clip.audio.startsWith("amr");
        if (amr) {
            command.add("-i");
            command.add(amrFile(clip.audio.equals("amrwb")).getPath());
        } else {
            command.addAll(Arrays.asList("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"));
        }
        command.addAll(Arrays.asList("-t", Double.toString(CLIP_SECONDS), "-g",
                                               Integer.toString(EditSession.FRAME_RATE)));
        command.addAll(Arrays.asList(clip.video));
        if (amr) {
            command.addAll(Arrays.asList("-c:a", "copy"));
        } else {
            command.addAll(Arrays.asList("-c:a", clip.audio, "-ac", "2"));
        }
        command.add(out.getPath());
        EditSession.run(command.toArray(new String[0]));
        return out;
    }

    private File export(File clip, String name) throws Exception {
        File out = new File(dir, name);
        try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
            session.buildTimeline(clip);
            check(session.runExport(EXPORT_WAIT_MS), name + " failed: " + session.events.text());
        }
        return out;
    }

    private static short[] sound(File file) throws Exception {
        return EditSession.monoSound(file, SAMPLE_RATE);
    }


    private void exported(Clip clip) throws Exception {
        File out = export(make(clip), "export-" + clip.file + ".mp4");
        double[] luma = EditSession.frameLuma(out);
        eq((int) (CLIP_SECONDS * EditSession.FRAME_RATE), luma.length, "video frames");
        check(luma[PROBED_FRAME] > MIN_PICTURE_LUMA, "frame " + PROBED_FRAME + " is black: luma " + luma[PROBED_FRAME]);
        short[] sound = sound(out);
        double seconds = sound.length / (double) SAMPLE_RATE;
        check(Math.abs(seconds - CLIP_SECONDS) <= LENGTH_TOLERANCE_S, "sound lasts " + seconds + " s");
        double sum = 0;
        for (short s : sound) {
            sum += (double) s * s;
        }
        double dbfs = 20 * Math.log10(Math.sqrt(sum / Math.max(1, sound.length)) / 32768.0 + 1e-12);
        check(dbfs > MIN_SOUND_DBFS, "sound is silent: " + dbfs + " dBFS");
    }

    /** A flash and a beep at 1 s in H.264/AAC, the streams copied into the container (WebM: encoded again as
     *  VP9/Opus); exported, the beep starts with the flash's first frame. */
    private void inSync(String container) throws Exception {
        File source = new File(dir, "marker.mp4");
        if (!source.exists()) {
            EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "color=c=black:size=" + EditSession.WIDTH + "x" + EditSession.HEIGHT + ":rate="
                                + EditSession.FRAME_RATE + ",drawbox=color=white:t=fill:enable='gte(t," + MARKER_S
                                + ")'",
                            "-f", "lavfi", "-i",
                            "aevalsrc='if(gte(t," + MARKER_S + "),0.5*sin(2*PI*1000*t),0)':s=" + SAMPLE_RATE,
                            "-t", Double.toString(CLIP_SECONDS), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0",
                            "-c:a", "aac", "-ac", "2", source.getPath());
        }
        File clip = new File(dir, "marker." + container);
        if (container.equals("webm")) {
            EditSession.run("ffmpeg", "-v", "error", "-y", "-i", source.getPath(), "-c:v", "libvpx-vp9", "-b:v", "1M",
                            "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus", clip.getPath());
        } else {
            EditSession.run("ffmpeg", "-v", "error", "-y", "-i", source.getPath(), "-c", "copy", clip.getPath());
        }
        File out = export(clip, "export-marker-" + container + ".mp4");

        double[] luma = EditSession.frameLuma(out);
        int flash = 0;
        while (flash < luma.length && luma[flash] < 128) {
            flash++;
        }
        check(flash < luma.length, "no flash in the export");
        double flashMs = 1000.0 * flash / EditSession.FRAME_RATE;
        short[] sound = sound(out);
        int beep = 0;
        while (beep < sound.length && Math.abs(sound[beep]) < 4096) {
            beep++;
        }
        check(beep < sound.length, "no beep in the export");
        double beepMs = 1000.0 * beep / SAMPLE_RATE;
        double offsetMs = beepMs - flashMs;
        System.out.println(container + ": flash at " + flashMs + " ms, beep at " + beepMs + " ms, sound "
                           + String.format("%.1f", offsetMs) + " ms after the picture");
        check(Math.abs(offsetMs) <= MAX_SYNC_OFFSET_MS, container + " sound " + offsetMs + " ms off its picture");
    }
}
