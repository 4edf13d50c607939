package com.korvane.morpa.test;

import com.korvane.morpa.Common.Type.TransitionType;

import java.io.File;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;

/**
 * Four clips of one colour each, joined by 1 s linear dissolves, exported through the natives a few times: every
 * frame of every dissolve is the blend of the two clips it joins, in the weight of its time. A dissolve that blends
 * in another picture (the outgoing clip's own first frame, or the incoming side of an earlier dissolve) puts the
 * frame off the line between the two colours or at another weight.
 */
public final class DissolveFrameTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 180_000;
    private static final int FPS = EditSession.FRAME_RATE;
    private static final long CLIP_MS = EditSession.CLIP_MS;
    private static final long DISSOLVE_MS = EditSession.TRANSITION_MS;
    // Far apart in every pair that a dissolve joins: a weight off by one frame's step moves the mean by 5 levels.
    private static final String[] COLOURS = {"0xC82828", "0x28C828", "0x2828C8", "0xC8C828"};
    private static final int RUNS = 3;
    // The blend is read from the frame's mean colour, which the encoder's chroma steps move by a few levels: its
    // weight is that of its own time within half a frame's step of the weight.
    private static final double MAX_WEIGHT_ERROR = 0.5 / (DISSOLVE_MS * FPS / 1000.0);
    private static final double MAX_OFF_LINE_LEVELS = 6;
    private static final int PIXELS = EditSession.WIDTH * EditSession.HEIGHT;

    private File dir;
    private File[] clips;

    public static void main(String[] args) throws Exception {
        loadLibraries();
        DissolveFrameTests tests = new DissolveFrameTests();
        tests.dir = EditSession.scratchDir("dissolve-frames");
        tests.clips = new File[COLOURS.length];
        for (int i = 0; i < COLOURS.length; i++) {
            tests.clips[i] = tests.makeClip(COLOURS[i]);
        }
        tests.test("every dissolve frame blends the two clips it joins", tests::dissolvesBlendTheirClips);
        tests.finish();
    }

    private File makeClip(String colour) throws Exception {
        File clip = new File(dir, colour + ".mp4");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=" + colour + ":size=" + EditSession.WIDTH + "x" + EditSession.HEIGHT + ":rate=" + FPS,
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
                        Double.toString(CLIP_MS / 1000.0), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g",
                        Integer.toString(FPS), "-bf", "0", "-c:a", "aac", "-ac", "2", clip.getPath());
        return clip;
    }

    /** The mean red, green and blue of every frame, in order. */
    private static double[][] meanColours(File file) throws Exception {
        File raw = new File(file.getPath() + ".rgb");
        // Every frame of the stream once, as it is timed: none repeated to fill a late start.
        EditSession.run("ffmpeg", "-v", "error", "-y", "-i", file.getPath(), "-an", "-fps_mode", "passthrough",
                        "-f", "rawvideo", "-pix_fmt", "rgb24", raw.getPath());
        byte[] all = Files.readAllBytes(raw.toPath());
        double[][] means = new double[all.length / (3 * PIXELS)][3];
        for (int f = 0; f < means.length; f++) {
            long[] sum = new long[3];
            for (int p = 0; p < PIXELS; p++) {
                for (int c = 0; c < 3; c++) {
                    sum[c] += all[(f * PIXELS + p) * 3 + c] & 0xff;
                }
            }
            for (int c = 0; c < 3; c++) {
                means[f][c] = sum[c] / (double) PIXELS;
            }
        }
        return means;
    }

    /** The output time (ms) of frame k, as the export's grid rounds it. */
    private static long frameTimeMs(int k) {
        return Math.round(k * 1000.0 / FPS);
    }

    /**
     * The frames of every dissolve that are not the blend of their two clips' colours at their weight, one text
     * each. The clips' colours are read from the export's own frames in the middle of each clip.
     */
    private static List<String> wrongDissolveFrames(double[][] frames) {
        double[][] pure = new double[COLOURS.length][];
        for (int i = 0; i < COLOURS.length; i++) {
            pure[i] = frames[(int) ((i * CLIP_MS + CLIP_MS / 2) * FPS / 1000)];
        }
        List<String> wrong = new ArrayList<>();
        for (int cut = 1; cut < COLOURS.length; cut++) {
            long startMs = cut * CLIP_MS - DISSOLVE_MS / 2;
            double[] a = pure[cut - 1];
            double[] b = pure[cut];
            double[] ab = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            double length2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
            for (int k = 0; k < frames.length; k++) {
                long t = frameTimeMs(k);
                if (t <= startMs || t >= startMs + DISSOLVE_MS) {
                    continue;
                }
                double weight = (t - startMs) / (double) DISSOLVE_MS;
                double[] o = frames[k];
                double along = ((o[0] - a[0]) * ab[0] + (o[1] - a[1]) * ab[1] + (o[2] - a[2]) * ab[2]) / length2;
                double off2 = 0;
                for (int c = 0; c < 3; c++) {
                    double d = o[c] - (a[c] + along * ab[c]);
                    off2 += d * d;
                }
                double off = Math.sqrt(off2);
                if (Math.abs(along - weight) > MAX_WEIGHT_ERROR || off > MAX_OFF_LINE_LEVELS) {
                    wrong.add(String.format("frame %d (dissolve %d at %d ms): weight %.3f for %.3f, %.1f levels off "
                                                + "the blend, colour %.0f/%.0f/%.0f",
                                            k, cut, t, along, weight, off, o[0], o[1], o[2]));
                }
            }
        }
        return wrong;
    }

    private void dissolvesBlendTheirClips() throws Exception {
        EditSession.Cut[] cuts = new EditSession.Cut[clips.length];
        for (int i = 0; i < clips.length; i++) {
            cuts[i] = new EditSession.Cut(clips[i], CLIP_MS, 0, CLIP_MS);
        }
        StringBuilder failures = new StringBuilder();
        for (int run = 0; run < RUNS; run++) {
            File out = new File(dir, "dissolves-" + run + ".mp4");
            try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
                session.buildTimeline(TransitionType.DISSOLVE, cuts);
                check(session.runExport(EXPORT_WAIT_MS), "export failed: " + session.events.text());
            }
            double[][] frames = meanColours(out);
            eq((int) (clips.length * CLIP_MS * FPS / 1000), frames.length, "video frames");
            List<String> wrong = wrongDissolveFrames(frames);
            System.out.println("run " + run + ": " + wrong.size() + " wrong dissolve frames");
            if (!wrong.isEmpty()) {
                failures.append("\nrun ").append(run).append(": ").append(String.join("; ", wrong));
            }
        }
        check(failures.length() == 0, "dissolve frames blend other pictures:" + failures);
    }
}
