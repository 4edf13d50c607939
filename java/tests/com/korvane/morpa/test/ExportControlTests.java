package com.korvane.morpa.test;

import java.io.File;
import java.io.FileOutputStream;
import java.nio.file.Files;

/**
 * Export control through the natives: an export paused and resumed half-way writes the same samples as one run
 * straight through (compared by the dump tool named by the system property "cutline.exportDump"); an export
 * ended half-way (the framework finalised while it writes) or failing never gets the written event, and a
 * failure reaches the listener as an error event.
 */
public final class ExportControlTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 60_000;
    private static final long POSITION_WAIT_MS = 30_000;
    private static final long HALF_WAY_MS = 1_000;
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
        test("pause and resume half-way give the dump of an export straight through", this::pauseAndResume);
        test("an export ended half-way is never reported as written", this::stopHalfWay);
        test("an output that cannot be written fails with an error event", this::unwritableOutput);
        test("a clip that cannot be read fails with an error event", this::unreadableClip);
    }

    /** Waits until the export has gone past the time. */
    private static void awaitPosition(EditSession session, long timeMs) throws InterruptedException {
        long deadline = System.currentTimeMillis() + POSITION_WAIT_MS;
        while (session.engine.getExportPosition() < timeMs) {
            check(System.currentTimeMillis() < deadline, "the export did not reach " + timeMs + " ms");
            check(session.events.await(EditSession.EVENT_EXPORT_COMPLETED, 0, 10) == null,
                  "the export ended before " + timeMs + " ms");
        }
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
        long pausedAt;
        try (EditSession session = EditSession.export(resumed, EditSession.exportInfo())) {
            session.buildTimeline(first, second);
            session.engine.show();
            session.engine.play();
            awaitPosition(session, HALF_WAY_MS);
            pausedAt = session.engine.pauseExport();
            check(pausedAt >= HALF_WAY_MS && pausedAt < 2 * EditSession.CLIP_MS, "paused at " + pausedAt);
            eq(0, session.events.count(EditSession.EVENT_EXPORT_COMPLETED), "written while paused");
            // A resume rebuilds the video side at the paused time; the next play starts it.
            session.engine.resumeExport(pausedAt);
            session.engine.play();
            check(session.awaitExportEnd(EXPORT_WAIT_MS), "resumed export failed: " + session.events.text());
            // Shown, started, paused, started again, written.
            eq("3,0,0,0 4,0,0,0 5,0,0,0 4,0,0,0 2,0,0,0", session.events.text(), "listener events");
        } finally {
            Probe.delayEncoderInput(0);
        }
        // The resumed video comes from a new encoder, so it starts on a key frame of its own: the samples, times
        // and durations are the same, the key frames after the pause may differ.
        String resumedDump = dump(resumed);
        eq(withoutKeyFlags(dump(straight)), withoutKeyFlags(resumedDump), "dump of the paused and resumed export");
        String[] lines = resumedDump.split("\n");
        check(firstAfter(lines, pausedAt * 1000).endsWith("key=1"),
              "the resumed video does not start on a key frame");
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
            awaitPosition(session, HALF_WAY_MS);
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
