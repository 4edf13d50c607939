package com.korvane.morpa.test;

import java.io.File;
import java.io.RandomAccessFile;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;

/**
 * Exports of a clip whose file ends before its index does, as a partial download leaves it (index at the front,
 * the second half of the bytes missing): the engine reports the clip as an element it cannot play, with the element
 * error it gives a clip it cannot open (101, detail 1, the item), and the export goes on to its written event. A
 * whole clip gives no error.
 */
public final class DamagedSourceTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 120_000;
    private static final int ITEM_ID = 2;  // the item of the first clip of EditSession.buildTimeline
    private static final int DETAIL_FAIL_TO_PREPARE = 1;
    private static final int ELEMENT_TYPE_ITEM = 1;

    private File dir;
    private File whole;

    public static void main(String[] args) throws Exception {
        System.loadLibrary("cutline_jni_probe");
        System.loadLibrary("cutline");
        DamagedSourceTests tests = new DamagedSourceTests();
        tests.dir = EditSession.scratchDir("damaged-source");
        tests.whole = tests.indexFirst(EditSession.makeClip(tests.dir, "testsrc2", 440));
        tests.run();
        tests.finish();
    }

    private void run() {
        test("a whole clip is written without an error", () -> expectItemErrors(export(whole, "whole-out.mp4"), 0));
        test("a clip cut at half its bytes is an element error of its item, and the export is written",
             () -> expectItemErrors(export(cut(whole, "half.mp4", 0.5), "half-out.mp4"), 1));
    }

    /** The clip remuxed with its index before the samples. */
    private File indexFirst(File clip) throws Exception {
        File out = new File(dir, "index-first.mp4");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-i", clip.getPath(), "-c", "copy", "-movflags", "+faststart",
                        out.getPath());
        return out;
    }

    /** A copy of the file's first bytes, the fraction given. */
    private File cut(File clip, String name, double fraction) throws Exception {
        File out = new File(dir, name);
        Files.copy(clip.toPath(), out.toPath(), StandardCopyOption.REPLACE_EXISTING);
        try (RandomAccessFile file = new RandomAccessFile(out, "rw")) {
            file.setLength((long) (file.length() * fraction));
        }
        return out;
    }

    /** Exports the clip alone; the events once the export is written (a failure when it is not). */
    private String export(File clip, String outName) throws Exception {
        try (EditSession session = EditSession.export(new File(dir, outName), EditSession.exportInfo())) {
            session.buildTimeline(clip);
            session.engine.show();
            session.engine.play();
            check(session.events.await(EditSession.EVENT_EXPORT_COMPLETED, 0, EXPORT_WAIT_MS) != null,
                  "no written event: " + session.events.text());
            return session.events.text();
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
