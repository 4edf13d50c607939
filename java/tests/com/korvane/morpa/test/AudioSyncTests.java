package com.korvane.morpa.test;

import java.io.File;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

/**
 * Sound kept at its place over damaged media, through the natives: a clip with a sync marker every second (a white
 * flash and a 1 kHz beep), 64 KiB of its middle overwritten with random bytes as a faulty copy leaves it, exported
 * followed by an undamaged clip with the same markers. Every beep after the damage and every beep of the next clip
 * starts within 5 ms of its flash, and the sound lasts as long as the picture.
 */
public final class AudioSyncTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 240_000;
    private static final int SAMPLE_RATE = 48_000;
    private static final long DAMAGED_MS = 10_000;
    private static final long NEXT_MS = 3_000;
    private static final int DAMAGE_BYTES = 64 * 1024;
    // Markers half a second into every second, clear of the key frames on whole seconds.
    private static final double MARKER_PHASE_S = 0.5;
    private static final double MARKER_LENGTH_S = 0.1;
    // A search for a marker starts this long before its time: half-way from the marker before.
    private static final double SEARCH_LEAD_S = 0.5;
    private static final double FLASH_LUMA = 128;
    // The beep's amplitude is 16384; its first sample above this lies within 0.1 ms of its start.
    private static final int BEEP_LEVEL = 4096;
    private static final double MAX_SYNC_OFFSET_MS = 5;
    private static final double MAX_LENGTH_DIFFERENCE_S = 0.05;
    // Different random bytes over the same span: some make the AAC decoder drop frames, some make it fail on one.
    private static final long[] DAMAGE_SEEDS = {1, 2, 3};

    private File dir;

    public static void main(String[] args) throws Exception {
        System.loadLibrary("cutline_jni_probe");
        System.loadLibrary("cutline");
        AudioSyncTests tests = new AudioSyncTests();
        tests.dir = EditSession.scratchDir("audio-sync");
        File damagedSource = tests.markerClip("damaged-source.mp4", DAMAGED_MS);
        File next = tests.markerClip("next.mp4", NEXT_MS);
        for (long seed : DAMAGE_SEEDS) {
            tests.test("sound stays with its picture after random damage (seed " + seed + ")",
                       () -> tests.staysInSync(damagedSource, next, seed));
        }
        tests.finish();
    }

    /** Black noise (so the middle of the file is media data) with a marker every second, H.264/AAC in MP4. */
    private File markerClip(String name, long durationMs) throws Exception {
        File out = new File(dir, name);
        String marker = "lt(mod(t\\,1)-" + MARKER_PHASE_S + "\\," + MARKER_LENGTH_S + ")*gte(mod(t\\,1)\\,"
                        + MARKER_PHASE_S + ")";
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=black:size=" + EditSession.WIDTH + "x" + EditSession.HEIGHT + ":rate="
                            + EditSession.FRAME_RATE + ",noise=alls=30:allf=t,drawbox=color=white:t=fill:enable='"
                            + marker + "'",
                        "-f", "lavfi", "-i",
                        "aevalsrc='if(" + marker + ",0.5*sin(2*PI*1000*t),0)':s=" + SAMPLE_RATE,
                        "-t", Double.toString(durationMs / 1000.0), "-c:v", "libx264", "-pix_fmt", "yuv420p",
                        "-g", Integer.toString(EditSession.FRAME_RATE), "-bf", "0", "-b:v", "1M", "-c:a", "aac",
                        "-ac", "2", out.getPath());
        return out;
    }

    /** A copy of the clip with DAMAGE_BYTES random bytes from the middle of the file on. */
    private File damage(File clip, long seed) throws Exception {
        File out = new File(dir, "damaged-" + seed + ".mp4");
        Files.copy(clip.toPath(), out.toPath(), StandardCopyOption.REPLACE_EXISTING);
        byte[] noise = new byte[DAMAGE_BYTES];
        new Random(seed).nextBytes(noise);
        try (RandomAccessFile file = new RandomAccessFile(out, "rw")) {
            file.seek(file.length() / 2);
            file.write(noise);
        }
        return out;
    }

    /**
     * The times (s) of the samples whose bytes the damage overwrites, read from the undamaged clip, as [first,
     * last]; the picture after them may stay damaged until the next key frame.
     */
    private static double[] damagedSpan(File clip) throws Exception {
        long middle = clip.length() / 2;
        String text = EditSession.run("ffprobe", "-v", "error", "-show_entries", "packet=pts_time,pos,size", "-of",
                                      "csv=p=0", clip.getPath());
        double first = Double.MAX_VALUE, last = -1;
        for (String line : text.trim().split("\n")) {
            String[] f = line.trim().split(",");
            if (f.length < 3 || f[0].isEmpty()) {
                continue;
            }
            double time = Double.parseDouble(f[0]);
            long size = Long.parseLong(f[1]);
            long pos = Long.parseLong(f[2]);
            if (pos < middle + DAMAGE_BYTES && pos + size > middle) {
                first = Math.min(first, time);
                last = Math.max(last, time);
            }
        }
        check(last >= 0, "the damage hits no sample");
        return new double[] {first, last};
    }

    private static short[] sound(File file) throws Exception {
        return EditSession.monoSound(file, SAMPLE_RATE);
    }


    private void staysInSync(File source, File next, long seed) throws Exception {
        File damaged = damage(source, seed);
        double[] span = damagedSpan(source);
        File out = new File(dir, "export-" + seed + ".mp4");
        try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
            session.buildSequence(new long[] {DAMAGED_MS, NEXT_MS}, damaged, next);
            check(session.runExport(EXPORT_WAIT_MS), "export failed: " + session.events.text());
        }
        double[] luma = EditSession.frameLuma(out);
        short[] sound = sound(out);
        double pictureS = luma.length / (double) EditSession.FRAME_RATE;
        double soundS = sound.length / (double) SAMPLE_RATE;
        // The picture stays damaged until the first key frame (a whole second) after the damaged samples.
        double pictureBackS = Math.floor(span[1]) + 1;
        List<String> offsets = new ArrayList<>();
        List<String> wrong = new ArrayList<>();
        double totalS = (DAMAGED_MS + NEXT_MS) / 1000.0;
        for (double marker = MARKER_PHASE_S; marker < totalS; marker += 1) {
            if (marker + MARKER_LENGTH_S >= span[0] && marker < pictureBackS) {
                continue;  // within the damage: the marker's own samples may be lost
            }
            String name = String.format("%.1f s", marker);
            int flash = (int) Math.ceil((marker - SEARCH_LEAD_S) * EditSession.FRAME_RATE);
            while (flash < luma.length && luma[flash] < FLASH_LUMA) {
                flash++;
            }
            int beep = (int) Math.ceil((marker - SEARCH_LEAD_S) * SAMPLE_RATE);
            while (beep < sound.length && Math.abs(sound[beep]) < BEEP_LEVEL) {
                beep++;
            }
            if (flash >= luma.length || beep >= sound.length) {
                wrong.add(name + (flash >= luma.length ? " no flash" : " no beep"));
                continue;
            }
            double offsetMs = 1000.0 * beep / SAMPLE_RATE - 1000.0 * flash / EditSession.FRAME_RATE;
            offsets.add(name + " " + String.format("%+.1f", offsetMs) + " ms");
            if (Math.abs(offsetMs) > MAX_SYNC_OFFSET_MS) {
                wrong.add(name + " " + String.format("%+.1f", offsetMs) + " ms");
            }
        }
        System.out.println("seed " + seed + ": damaged samples " + span[0] + "-" + span[1] + " s, picture "
                           + pictureS + " s, sound " + soundS + " s; beep after flash: " + offsets);
        check(wrong.isEmpty(), "markers off their picture: " + wrong);
        check(!offsets.isEmpty(), "no marker measured");
        check(Math.abs(soundS - pictureS) <= MAX_LENGTH_DIFFERENCE_S,
              "sound lasts " + soundS + " s, picture " + pictureS + " s");
    }
}
