package com.korvane.morpa.test;

import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Type.ElementType;

import java.io.File;
import java.io.FileOutputStream;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;

/**
 * Export control through the natives: an export paused and resumed twice writes the same samples as one run
 * straight through (compared by the dump tool named by the system property "cutline.exportDump"); an export
 * ended half-way (the framework finalised while it writes) or failing never gets the written event, and a
 * failure reaches the listener as an error event.
 */
public final class ExportControlTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 60_000;
    private static final long POSITION_WAIT_MS = 30_000;
    private static final long HALF_WAY_MS = 1_000;
    private static final long TIMELINE_MS = 2 * EditSession.CLIP_MS;
    // The second last frame of the first clip, its first bytes (its NAL unit length, then its slice) flipped: the
    // decoder reports it while it drains at the clip's end.
    private static final int DAMAGED_SAMPLE = (int) (EditSession.CLIP_MS * EditSession.FRAME_RATE / 1000) - 2;
    private static final int DAMAGED_BYTES = 64;
    private static final long[] PAUSE_AT_MS = {TIMELINE_MS / 3, 2 * TIMELINE_MS / 3};
    // A slow encoder keeps the export running long enough to be paused or ended half-way.
    private static final int SLOW_ENCODER_FRAME_MS = 20;

    private File dir;
    private File first;
    private File second;
    private String dumpTool;

    public static void main(String[] args) throws Exception {
        System.loadLibrary("cutline_jni_probe");
        System.loadLibrary("cutline");
        ExportControlTests tests = new ExportControlTests();
        tests.dumpTool = System.getProperty("cutline.exportDump");
        tests.dir = EditSession.scratchDir("export-control");
        tests.first = EditSession.makeClip(tests.dir, "testsrc2", 440);
        tests.second = EditSession.makeClip(tests.dir, "mandelbrot", 880);
        tests.run();
        tests.finish();
    }

    private void run() {
        test("two pauses and resumes give the dump of an export straight through", this::pauseAndResume);
        test("an export ended half-way is never reported as written", this::stopHalfWay);
        test("an output that cannot be written fails with an error event", this::unwritableOutput);
        test("a clip that cannot be read fails with an error event", this::unreadableClip);
        test("a damaged frame is concealed and the export goes on to its end", this::damagedFrame);
        test("a clip none of whose frames decode fails with an error event", this::undecodableClip);
        test("the export position never goes below 0 nor falls", this::positionOnlyGrows);
    }

    private String dump(File file) throws Exception {
        check(dumpTool != null, "no dump tool given");
        return EditSession.run(dumpTool, file.getPath());
    }

    private void pauseAndResume() throws Exception {
        File straight = new File(dir, "straight.mp4");
        try (EditSession session = EditSession.export(straight, EditSession.exportInfo())) {
            session.buildTimeline(first, second);
            check(session.runExport(EXPORT_WAIT_MS), "export failed: " + session.events.text());
        }
        File resumed = new File(dir, "resumed.mp4");
        Probe.delayEncoderInput(SLOW_ENCODER_FRAME_MS);
        List<Long> pausedAt = new ArrayList<>();
        try (EditSession session = EditSession.export(resumed, EditSession.exportInfo())) {
            session.buildTimeline(first, second);
            session.engine.show();
            session.engine.play();
            // Paused at a third and at two thirds, as an app does: each resume rebuilds the video side at the
            // paused time, the app replays the edit model into the new graphics engine with an update of the
            // context, and the next play starts the export again.
            for (long pauseMs : PAUSE_AT_MS) {
                session.awaitExportPosition(pauseMs, POSITION_WAIT_MS);
                long at = session.engine.pauseExport();
                check(at >= pauseMs && at < TIMELINE_MS, "paused at " + at);
                eq(0, session.events.count(EditSession.EVENT_EXPORT_COMPLETED), "written while paused");
                pausedAt.add(at);
                session.engine.resumeExport(at);
                session.engine.update(new Element(ElementType.CONTEXT, 0, "context"));
                session.engine.play();
            }
            check(session.awaitExportEnd(EXPORT_WAIT_MS), "resumed export failed: " + session.events.text());
            // Shown, started, then paused and started again twice, written.
            eq("3,0,0,0 4,0,0,0 5,0,0,0 4,0,0,0 5,0,0,0 4,0,0,0 2,0,0,0", session.events.text(), "listener events");
        } finally {
            Probe.delayEncoderInput(0);
        }
        // The resumed video comes from a new encoder, so it starts on a key frame of its own: the samples, times
        // and durations are the same, the key frames after the pause may differ.
        String resumedDump = dump(resumed);
        eq(withoutKeyFlags(dump(straight)), withoutKeyFlags(resumedDump), "dump of the paused and resumed export");
        String[] lines = resumedDump.split("\n");
        for (long at : pausedAt) {
            check(firstAfter(lines, at * 1000).endsWith("key=1"),
                  "the video resumed at " + at + " ms does not start on a key frame");
        }
    }

    /** The first sample line of the first track whose time is after the given one (µs); "" for none. */
    private static String firstAfter(String[] lines, long timeUs) {
        for (String line : lines) {
            if (line.startsWith("track 1 samples")) {
                break;
            }
            if (line.startsWith("  pts=")) {
                long pts = Long.parseLong(line.substring(6, line.indexOf(' ', 6)));
                if (pts > timeUs) {
                    return line;
                }
            }
        }
        return "";
    }

    private static String withoutKeyFlags(String dump) {
        return dump.replaceAll(" key=[01]", "");
    }

    private void stopHalfWay() throws Exception {
        File stopped = new File(dir, "stopped.mp4");
        Probe.delayEncoderInput(SLOW_ENCODER_FRAME_MS);
        EditSession.Events events;
        try (EditSession session = EditSession.export(stopped, EditSession.exportInfo())) {
            events = session.events;
            session.buildTimeline(first, second);
            session.engine.show();
            session.engine.play();
            session.awaitExportPosition(HALF_WAY_MS, POSITION_WAIT_MS);
        } finally {
            Probe.delayEncoderInput(0);
        }
        eq(0, events.count(EditSession.EVENT_EXPORT_COMPLETED), "written events of an export ended half-way: "
           + events.text());
    }

    private void unwritableOutput() throws Exception {
        File target = new File(dir, "read-only.mp4");
        Files.write(target.toPath(), new byte[0]);
        // The descriptor of a stream opened for reading: the muxer's writes fail.
        try (EditSession session = EditSession.exportReadOnly(target, EditSession.exportInfo())) {
            session.buildTimeline(first, second);
            check(!session.runExport(EXPORT_WAIT_MS), "an export to a read-only descriptor completed");
            eq(0, session.events.count(EditSession.EVENT_EXPORT_COMPLETED), "written events");
        }
    }

    /**
     * A copy of the clip with bytes flipped at the start of the video samples chosen by the filter (their index),
     * where the sample's NAL unit length is: the decoder cannot decode those samples.
     */
    private File damaged(String name, java.util.function.IntPredicate samples) throws Exception {
        File copy = new File(dir, name);
        byte[] bytes = Files.readAllBytes(first.toPath());
        String[] packets = EditSession.run("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=pos,size", "-of", "csv=p=0:nk=0", first.getPath()).trim().split("\n");
        int flipped = 0;
        for (int i = 0; i < packets.length; i++) {
            if (!samples.test(i)) {
                continue;
            }
            int pos = 0;
            int size = 0;
            for (String field : packets[i].trim().split(",")) {
                String[] pair = field.split("=");
                if (pair[0].equals("pos")) {
                    pos = Integer.parseInt(pair[1]);
                } else if (pair[0].equals("size")) {
                    size = Integer.parseInt(pair[1]);
                }
            }
            for (int b = 0; b < Math.min(DAMAGED_BYTES, size); b++) {
                bytes[pos + b] ^= (byte) 0xff;
            }
            flipped++;
        }
        check(flipped > 0, "no sample damaged");
        Files.write(copy.toPath(), bytes);
        return copy;
    }

    private static int videoFrames(File file) throws Exception {
        return EditSession.run("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts",
                               "-of", "csv=p=0", file.getPath()).trim().split("\n").length;
    }

    private void damagedFrame() throws Exception {
        File clip = damaged("damaged.mp4", i -> i == DAMAGED_SAMPLE);
        File out = new File(dir, "damaged-out.mp4");
        try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
            session.buildTimeline(clip, second);
            check(session.runExport(EXPORT_WAIT_MS), "the export of a clip with a damaged frame failed: "
                  + session.events.text());
        }
        eq((int) (TIMELINE_MS * EditSession.FRAME_RATE / 1000), videoFrames(out), "video frames");
    }

    private void undecodableClip() throws Exception {
        File clip = damaged("undecodable.mp4", i -> true);
        try (EditSession session = EditSession.export(new File(dir, "undecodable-out.mp4"),
                                                      EditSession.exportInfo())) {
            session.buildTimeline(clip, second);
            check(!session.runExport(EXPORT_WAIT_MS), "an export of a clip without a decodable frame completed");
            eq(0, session.events.count(EditSession.EVENT_EXPORT_COMPLETED), "written events");
        }
    }

    /** Reads the position as fast as it can from before the start to the end of an export. */
    private void positionOnlyGrows() throws Exception {
        File out = new File(dir, "position.mp4");
        try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
            session.buildTimeline(first, second);
            long last = session.engine.getExportPosition();
            eq(0L, last, "position before the start");
            session.engine.show();
            session.engine.play();
            long deadline = System.currentTimeMillis() + EXPORT_WAIT_MS;
            while (session.events.count(EditSession.EVENT_EXPORT_COMPLETED) == 0) {
                check(System.currentTimeMillis() < deadline, "the export did not end: " + session.events.text());
                check(session.events.count(EditSession.EVENT_ERROR) == 0, "export failed: " + session.events.text());
                long position = session.engine.getExportPosition();
                check(position >= 0, "position " + position + " ms");
                check(position >= last, "position fell from " + last + " to " + position + " ms");
                last = position;
            }
        }
    }

    private void unreadableClip() throws Exception {
        File broken = new File(dir, "broken.mp4");
        try (FileOutputStream out = new FileOutputStream(broken)) {
            out.write(new byte[4096]);
        }
        try (EditSession session = EditSession.export(new File(dir, "broken-out.mp4"), EditSession.exportInfo())) {
            session.buildTimeline(broken, second);
            check(!session.runExport(EXPORT_WAIT_MS), "an export of an unreadable clip completed");
            eq(0, session.events.count(EditSession.EVENT_EXPORT_COMPLETED), "written events");
        }
    }
}
