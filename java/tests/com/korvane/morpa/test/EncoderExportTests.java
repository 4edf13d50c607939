package com.korvane.morpa.test;

import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Type.FrameEncodeType;
import com.korvane.morpa.Common.Type.VideoCodecType;

import java.io.File;

/**
 * The video encoder's settings through the natives, on the device profile that turns hierarchical B-frames on
 * (CTest gives its chipset name through a properties file): exports with B-frames asked for end with every frame
 * of the timeline, and every second of an export keeps near the bitrate asked for, in both codecs. The second
 * clip is noise, so that a rate control without a cap would spend the bits the first one saved.
 */
public final class EncoderExportTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 120_000;
    private static final int TIMELINE_FRAMES =
        (int) (2 * EditSession.CLIP_MS * EditSession.FRAME_RATE / 1000);
    private static final int TARGET_BIT_RATE = 400_000;
    // A rate cap with a buffer of one second lets a second hold up to twice the rate (a key frame on noise);
    // over the whole file the rate keeps near the target.
    private static final double SECOND_TOLERANCE = 2.0;
    private static final double AVERAGE_TOLERANCE = 1.25;

    private File dir;
    private File first;
    private File noise;

    public static void main(String[] args) throws Exception {
        System.loadLibrary("cutline_jni_probe");
        System.loadLibrary("cutline");
        EncoderExportTests tests = new EncoderExportTests();
        tests.dir = EditSession.scratchDir("encoder-export");
        tests.first = EditSession.makeClip(tests.dir, "testsrc2", 440);
        tests.noise = EditSession.makeClip(tests.dir, "testsrc2", 880, "noise=alls=60:allf=t");
        for (VideoCodecType codec : new VideoCodecType[] {VideoCodecType.H264, VideoCodecType.HEVC}) {
            tests.test(codec + " with B-frames is exported to its last frame", () -> tests.everyFrame(codec));
            tests.test(codec + " keeps every second near the bitrate", () -> tests.nearTheBitrate(codec));
        }
        tests.finish();
    }

    private File export(String name, ExportInfo info) throws Exception {
        File out = new File(dir, name);
        try (EditSession session = EditSession.export(out, info)) {
            session.buildTimeline(first, noise);
            check(session.runExport(EXPORT_WAIT_MS), name + " failed: " + session.events.text());
        }
        return out;
    }

    private static ExportInfo settings(VideoCodecType codec, FrameEncodeType bFrames) {
        ExportInfo info = EditSession.exportInfo();
        info.videocodectype = codec;
        info.bFrameMode = bFrames;
        info.bitRate = TARGET_BIT_RATE;
        return info;
    }

    private static String probe(File file, String entries) throws Exception {
        return EditSession.run("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                               "csv=p=0", file.getPath()).trim();
    }

    private void everyFrame(VideoCodecType codec) throws Exception {
        File out = export("bframes-" + codec + ".mp4", settings(codec, FrameEncodeType.B_FRAME_ON));
        String[] packets = probe(out, "packet=pts").split("\n");
        eq(TIMELINE_FRAMES, packets.length, "video frames");
        if (codec == VideoCodecType.HEVC) {
            // The profile's B-frames are in the stream: frames are stored out of presentation order.
            boolean reordered = false;
            for (int i = 1; i < packets.length; i++) {
                reordered |= Long.parseLong(packets[i].trim()) < Long.parseLong(packets[i - 1].trim());
            }
            check(reordered, "no B-frames in the HEVC export");
        }
    }

    private void nearTheBitrate(VideoCodecType codec) throws Exception {
        File out = export("rate-" + codec + ".mp4", settings(codec, FrameEncodeType.B_FRAME_OFF));
        long[] bits = new long[(int) (2 * EditSession.CLIP_MS / 1000)];
        long total = 0;
        for (String line : probe(out, "packet=pts_time,size").split("\n")) {
            String[] fields = line.trim().split(",");
            int second = (int) Math.floor(Double.parseDouble(fields[0]));
            long size = Long.parseLong(fields[1]) * 8;
            total += size;
            if (second >= 0 && second < bits.length) {
                bits[second] += size;
            }
        }
        StringBuilder rates = new StringBuilder();
        for (long b : bits) {
            rates.append(' ').append(b / 1000).append(" kb/s");
        }
        System.out.println(codec + " per second:" + rates);
        for (int s = 0; s < bits.length; s++) {
            check(bits[s] <= SECOND_TOLERANCE * TARGET_BIT_RATE, "second " + s + " above the bitrate:" + rates);
        }
        check(total <= AVERAGE_TOLERANCE * TARGET_BIT_RATE * bits.length, "average above the bitrate:" + rates);
    }
}
