package com.korvane.morpa.test;

import android.view.PreviewWindow;

import com.korvane.morpa.Common.Type.SeekType;

import java.io.File;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;

/**
 * Trims that fall between two source frames, exported through the natives. The source has one key frame in 250
 * (so a trim start decodes from far before it) and moves from frame to frame, in grey so that its pictures compare
 * whatever colour matrix the export reads them with; it carries a white flash with a 1 kHz beep as a sync marker. At the export's start the frame on screen at the trim time is shown from time 0,
 * the video has every frame its length implies, each frame is the source frame on screen at its time, and the
 * beep comes with the flash. The same trim on a second item of the timeline shows the same frames, and a preview
 * shown at a position between two frames shows the frame on screen then.
 */
public final class TrimFrameTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 120_000;
    private static final long SHOW_WAIT_MS = 20_000;
    // Preview positions (ms into the trimmed item) and the source frame on screen at each: 4.380 s and 4.390 s lie
    // in frame 131, 4.405 s in frame 132. Each needs a new frame: a position the frame shown still covers is not
    // drawn again.
    private static final long[] PREVIEW_MS = {10, 35, 20};
    private static final int[] PREVIEW_FRAMES = {131, 132, 131};
    private static final int FPS = EditSession.FRAME_RATE;
    private static final int SAMPLE_RATE = 48_000;
    private static final int KEY_FRAME_INTERVAL = 250;
    private static final double SOURCE_S = 7.0;
    // Between source frames 131 (4.3667 s) and 132 (4.4000 s).
    private static final long TRIM_START_MS = 4370;
    private static final long TRIM_MS = 1500;
    private static final int FRAME_AT_TRIM = 131;
    // The sync marker: a flash of a few frames and a beep from this time of the source on.
    private static final double MARKER_S = 5.0;
    private static final double MARKER_LENGTH_S = 0.2;
    private static final double MIN_FLASH_LUMA = 200;
    private static final int MIN_BEEP_LEVEL = 4096;
    // The item before the trimmed one in the mid-timeline case.
    private static final long LEAD_MS = 1000;
    private static final double MIN_SAME_FRAME_DB = 40;
    private static final int PIXELS = EditSession.WIDTH * EditSession.HEIGHT;
    // The flash's first frame shows the marker's time up to one frame late.
    private static final double MAX_SYNC_OFFSET_MS = 1000.0 / FPS / 2;

    private File dir;
    private File source;
    private byte[][] sourceFrames;

    public static void main(String[] args) throws Exception {
        loadLibraries();
        TrimFrameTests tests = new TrimFrameTests();
        tests.dir = EditSession.scratchDir("trim-frames");
        tests.source = tests.makeSource();
        tests.sourceFrames = lumaFrames(tests.source);
        tests.test("a trim between two frames starts the export at 0 with the frame on screen then",
                   tests::trimAtTheStart);
        tests.test("the same trim on a later item shows the same frames from its start", tests::trimMidTimeline);
        tests.test("a preview shown between two frames shows the frame on screen then", tests::previewBetweenFrames);
        tests.finish();
    }

    private File makeSource() throws Exception {
        File clip = new File(dir, "gop250.mp4");
        String flash = "between(t," + MARKER_S + "," + (MARKER_S + MARKER_LENGTH_S) + ")";
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=" + EditSession.WIDTH + "x" + EditSession.HEIGHT + ":rate=" + FPS
                            + ",hue=s=0,drawbox=color=white:t=fill:enable='" + flash + "'",
                        "-f", "lavfi", "-i",
                        "aevalsrc='if(" + flash + ",0.5*sin(2*PI*1000*t),0)':s=" + SAMPLE_RATE,
                        "-t", Double.toString(SOURCE_S), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0",
                        "-g", Integer.toString(KEY_FRAME_INTERVAL), "-keyint_min", Integer.toString(KEY_FRAME_INTERVAL),
                        "-sc_threshold", "0", "-c:a", "aac", "-ac", "2", clip.getPath());
        return clip;
    }

    private File export(String name, EditSession.Cut... cuts) throws Exception {
        File out = new File(dir, name);
        try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
            session.buildTimeline(null, cuts);
            check(session.runExport(EXPORT_WAIT_MS), name + " failed: " + session.events.text());
        }
        return out;
    }

    /** The luma plane of every frame, in order. */
    private static byte[][] lumaFrames(File file) throws Exception {
        File raw = new File(file.getPath() + ".y");
        // Every frame of the stream once, as it is timed: none repeated to fill a late start.
        EditSession.run("ffmpeg", "-v", "error", "-y", "-i", file.getPath(), "-an", "-fps_mode", "passthrough",
                        "-f", "rawvideo", "-pix_fmt", "gray", raw.getPath());
        byte[] all = Files.readAllBytes(raw.toPath());
        byte[][] frames = new byte[all.length / PIXELS][];
        for (int i = 0; i < frames.length; i++) {
            frames[i] = new byte[PIXELS];
            System.arraycopy(all, i * PIXELS, frames[i], 0, PIXELS);
        }
        return frames;
    }

    private static double psnr(byte[] a, byte[] b) {
        double sum = 0;
        for (int i = 0; i < PIXELS; i++) {
            double d = (a[i] & 0xff) - (b[i] & 0xff);
            sum += d * d;
        }
        return sum == 0 ? Double.POSITIVE_INFINITY : 10 * Math.log10(255.0 * 255.0 / (sum / PIXELS));
    }

    private static double meanLuma(byte[] frame) {
        long sum = 0;
        for (byte b : frame) {
            sum += b & 0xff;
        }
        return sum / (double) PIXELS;
    }

    /** The presentation time (s) of the first video frame. */
    private static double firstVideoPts(File file) throws Exception {
        String text = EditSession.run("ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1",
                                      "-show_entries", "frame=pts_time", "-of", "csv=p=0", file.getPath());
        return Double.parseDouble(text.trim().split("\n")[0].split(",")[0].trim());
    }

    private static short[] sound(File file) throws Exception {
        return EditSession.monoSound(file, SAMPLE_RATE);
    }

    /**
     * Each of the export's frames from `first` on for the trim's length is the source frame on screen at its
     * time: frame first + k shows source frame FRAME_AT_TRIM + k.
     */
    private void expectTrimFrames(byte[][] frames, int first, String what) {
        int count = (int) (TRIM_MS * FPS / 1000);
        check(frames.length >= first + count, what + ": " + frames.length + " frames");
        StringBuilder wrong = new StringBuilder();
        for (int k = 0; k < count; k++) {
            byte[] shown = frames[first + k];
            int right = FRAME_AT_TRIM + k;
            double db = psnr(shown, sourceFrames[right]);
            if (db < MIN_SAME_FRAME_DB) {
                wrong.append(String.format(" frame %d: %.1f dB against source %d, %.1f dB against %d;", first + k,
                                           db, right, psnr(shown, sourceFrames[right + 1]), right + 1));
            }
        }
        check(wrong.length() == 0, what + " shows other source frames:" + wrong);
    }

    private void trimAtTheStart() throws Exception {
        File out = export("trim-start.mp4", new EditSession.Cut(source, (long) (SOURCE_S * 1000), TRIM_START_MS,
                                                                   TRIM_MS));
        double pts = firstVideoPts(out);
        byte[][] frames = lumaFrames(out);
        System.out.println(String.format("first video pts %.3f s, %d frames, first frame %.1f dB against source %d, "
                                             + "%.1f dB against %d",
                                         pts, frames.length, psnr(frames[0], sourceFrames[FRAME_AT_TRIM]),
                                         FRAME_AT_TRIM, psnr(frames[0], sourceFrames[FRAME_AT_TRIM + 1]),
                                         FRAME_AT_TRIM + 1));
        eq(0.0, pts, "first video pts");
        eq((int) (TRIM_MS * FPS / 1000), frames.length, "video frames");
        expectTrimFrames(frames, 0, "the export");

        int flash = 0;
        while (flash < frames.length && meanLuma(frames[flash]) < MIN_FLASH_LUMA) {
            flash++;
        }
        check(flash < frames.length, "no flash in the export");
        short[] samples = sound(out);
        int beep = 0;
        while (beep < samples.length && Math.abs(samples[beep]) < MIN_BEEP_LEVEL) {
            beep++;
        }
        check(beep < samples.length, "no beep in the export");
        double flashMs = 1000.0 * flash / FPS;
        double beepMs = 1000.0 * beep / SAMPLE_RATE;
        System.out.println(String.format("flash at %.1f ms, beep at %.1f ms", flashMs, beepMs));
        check(Math.abs(beepMs - flashMs) <= MAX_SYNC_OFFSET_MS,
              String.format("the beep is %.1f ms off the flash", beepMs - flashMs));
    }

    private void trimMidTimeline() throws Exception {
        File lead = EditSession.makeClip(dir, "mandelbrot", 660);
        File out = export("trim-mid.mp4", new EditSession.Cut(lead, EditSession.CLIP_MS, 0, LEAD_MS),
                          new EditSession.Cut(source, (long) (SOURCE_S * 1000), TRIM_START_MS, TRIM_MS));
        byte[][] frames = lumaFrames(out);
        int first = (int) (LEAD_MS * FPS / 1000);
        System.out.println(String.format("%d frames, first trimmed frame %.1f dB against source %d, %.1f dB against "
                                             + "%d",
                                         frames.length, psnr(frames[first], sourceFrames[FRAME_AT_TRIM]),
                                         FRAME_AT_TRIM, psnr(frames[first], sourceFrames[FRAME_AT_TRIM + 1]),
                                         FRAME_AT_TRIM + 1));
        eq(first + (int) (TRIM_MS * FPS / 1000), frames.length, "video frames");
        expectTrimFrames(frames, first, "the second item");
    }

    private void previewBetweenFrames() throws Exception {
        PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
        window.setKeepPixels(true);
        StringBuilder wrong = new StringBuilder();
        try (EditSession session = EditSession.preview(window.getSurface())) {
            session.buildTimeline(null, new EditSession.Cut(source, (long) (SOURCE_S * 1000), TRIM_START_MS, TRIM_MS));
            for (int i = 0; i < PREVIEW_MS.length; i++) {
                int frames = window.getFrameCount();
                session.engine.seekTo(PREVIEW_MS[i], SeekType.EXACT);
                session.engine.show();
                check(session.events.await(EditSession.EVENT_SHOW_DONE, i, SHOW_WAIT_MS) != null,
                      "no show-done event for " + PREVIEW_MS[i] + " ms: " + session.events.text());
                check(window.waitForFrames(frames + 1, SHOW_WAIT_MS), "no frame shown at " + PREVIEW_MS[i] + " ms");
                File png = new File(dir, "preview-" + PREVIEW_MS[i] + ".png");
                check(window.saveFrame(window.getFrameCount() - 1, png.getPath()), "preview frame saved");
                byte[] shown = lumaFrames(png)[0];
                int right = PREVIEW_FRAMES[i];
                double db = psnr(shown, sourceFrames[right]);
                int other = right == FRAME_AT_TRIM ? right + 1 : right - 1;
                System.out.println(String.format("preview at %d ms: %.1f dB against source %d, %.1f dB against %d",
                                                 PREVIEW_MS[i], db, right, psnr(shown, sourceFrames[other]), other));
                if (db < MIN_SAME_FRAME_DB) {
                    wrong.append(String.format(" at %d ms %.1f dB against source %d;", PREVIEW_MS[i], db, right));
                }
            }
        } finally {
            window.release();
        }
        check(wrong.length() == 0, "the preview shows other source frames:" + wrong);
    }
}
