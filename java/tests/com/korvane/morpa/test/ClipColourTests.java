package com.korvane.morpa.test;

import android.view.PreviewWindow;

import com.korvane.morpa.Common.Type.SeekType;

import java.io.File;
import java.nio.file.Files;

/**
 * H.264 clips in each range and matrix a phone records (full-range BT.601 as cameras write it, full-range BT.709,
 * and both in limited range), exported and previewed through the natives: the first frame the encoder takes and
 * the preview's frame at 0 ms are the source's first frame as ffmpeg reads it in the clip's own range (PSNR of
 * at least 45 dB), and closer to it than to the reading in the other range.
 */
public final class ClipColourTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 120_000;
    private static final long SHOW_WAIT_MS = 20_000;
    private static final int W = EditSession.WIDTH, H = EditSession.HEIGHT;
    private static final int RGBA_BYTES = 4;
    private static final double MIN_PSNR_DB = 45;

    private File dir;

    /** A clip's range and matrix: ffmpeg's pixel format and tags for it, and the matrix to read it with. */
    private static final class Kind {
        final String name;
        final boolean full;
        final String matrix;
        final String[] tags;

        Kind(String name, boolean full, String matrix, String... tags) {
            this.name = name;
            this.full = full;
            this.matrix = matrix;
            this.tags = tags;
        }
    }

    public static void main(String[] args) throws Exception {
        loadLibraries();
        ClipColourTests tests = new ClipColourTests();
        tests.dir = EditSession.scratchDir("clip-colours");
        String[] bt601 = {"-colorspace", "smpte170m", "-color_primaries", "bt470bg", "-color_trc", "smpte170m"};
        String[] bt709 = {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
        Kind[] kinds = {
            new Kind("full-range BT.601", true, "bt601", bt601),
            new Kind("full-range BT.709", true, "bt709", bt709),
            new Kind("limited-range BT.601", false, "bt601", bt601),
            new Kind("limited-range BT.709", false, "bt709", bt709),
        };
        for (Kind kind : kinds) {
            tests.test("a " + kind.name + " clip exports in its colours", () -> tests.exported(kind));
            tests.test("a " + kind.name + " clip previews in its colours", () -> tests.previewed(kind));
        }
        tests.finish();
    }

    private File clip(Kind kind) throws Exception {
        File clip = new File(dir, kind.name.replace(' ', '-').replace(".", "") + ".mp4");
        if (clip.exists()) {
            return clip;
        }
        String[] head = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=" + W + "x" + H + ":rate=" + EditSession.FRAME_RATE, "-t",
                         Double.toString(EditSession.CLIP_MS / 1000.0), "-c:v", "libx264", "-pix_fmt",
                         kind.full ? "yuvj420p" : "yuv420p", "-color_range", kind.full ? "pc" : "tv"};
        String[] command = new String[head.length + kind.tags.length + 1];
        System.arraycopy(head, 0, command, 0, head.length);
        System.arraycopy(kind.tags, 0, command, head.length, kind.tags.length);
        command[command.length - 1] = clip.getPath();
        EditSession.run(command);
        return clip;
    }

    /** ffmpeg's RGBA of the clip's first frame read with the kind's matrix in full or limited range. */
    private byte[] reading(File clip, Kind kind, boolean full) throws Exception {
        File raw = new File(dir, clip.getName() + (full ? ".pc" : ".tv") + ".rgba");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-i", clip.getPath(), "-frames:v", "1", "-vf",
                        "scale=in_color_matrix=" + kind.matrix + ":in_range=" + (full ? "pc" : "tv")
                            + ":flags=accurate_rnd+full_chroma_int+neighbor",
                        "-pix_fmt", "rgba", "-f", "rawvideo", raw.getPath());
        byte[] rgba = Files.readAllBytes(raw.toPath());
        check(rgba.length == W * H * RGBA_BYTES, "ffmpeg's reading of " + clip + " holds " + rgba.length + " bytes");
        return rgba;
    }

    /** The frame against the readings in the clip's range and in the other one. */
    private void expectColours(String where, Kind kind, File clip, byte[] shown, String events) throws Exception {
        check(shown != null && shown.length == W * H * RGBA_BYTES, where + ": no frame of " + W + "x" + H);
        double own = EditSession.rgbaPsnr(shown, reading(clip, kind, kind.full));
        double other = EditSession.rgbaPsnr(shown, reading(clip, kind, !kind.full));
        System.out.println(String.format("%s, %s: %.1f dB against the %s-range reading, %.1f dB against the %s-range "
                                             + "one; events %s",
                                         kind.name, where, own, kind.full ? "full" : "limited", other,
                                         kind.full ? "limited" : "full", events));
        check(own >= MIN_PSNR_DB, kind.name + " " + where + " at " + own + " dB against its own reading");
        check(own > other, kind.name + " " + where + " is closer to the other range's reading: " + other + " dB");
    }

    private void exported(Kind kind) throws Exception {
        File clip = clip(kind);
        String events;
        Probe.recordEncoderInput(true);
        try (EditSession session = EditSession.export(new File(dir, "export-" + clip.getName()),
                                                      EditSession.exportInfo())) {
            session.buildTimeline(clip);
            check(session.runExport(EXPORT_WAIT_MS), "the export failed: " + session.events.text());
            events = session.events.text();
        } finally {
            Probe.recordEncoderInput(false);
        }
        long[] times = Probe.encoderInputTimesUs();
        check(times.length > 0, "the encoder took no frame");
        expectColours("export", kind, clip, Probe.encoderInputFrame(times[0]), events);
    }

    private void previewed(Kind kind) throws Exception {
        File clip = clip(kind);
        PreviewWindow window = new PreviewWindow(W, H);
        window.setKeepPixels(true);
        try (EditSession session = EditSession.preview(window.getSurface())) {
            session.buildTimeline(clip);
            int frames = window.getFrameCount();
            session.engine.seekTo(0, SeekType.EXACT);
            session.engine.show();
            check(session.events.await(EditSession.EVENT_SHOW_DONE, 0, SHOW_WAIT_MS) != null,
                  "no show-done event: " + session.events.text());
            check(window.waitForFrames(frames + 1, SHOW_WAIT_MS), "no frame shown");
            expectColours("preview", kind, clip, window.getFramePixels(window.getFrameCount() - 1),
                          session.events.text());
        } finally {
            window.release();
        }
    }
}
