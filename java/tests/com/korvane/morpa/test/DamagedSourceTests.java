package com.korvane.morpa.test;

import java.io.File;
import java.io.FileOutputStream;
import java.io.RandomAccessFile;

/**
 * Exports of a clip whose file ends before its index does, as a partial download leaves it (index at the front,
 * the second half of the bytes missing): the engine reports the clip as an element it cannot play, as it does a
 * clip it cannot open, and the export goes on to its written event. A whole clip gives no error.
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
        test("a whole clip is written without an error", () -> {
            String events = export(whole, "whole-out.mp4");
            check(!events.contains(EditSession.EVENT_ERROR + ",") && !events.contains(EditSession.EVENT_ELEMENT_ERROR + ","),
                  "errors: " + events);
        });
        test("a clip cut at half its bytes is an element error of its item, and the export is written", () -> {
            expectItemError(export(cut(whole, "half.mp4", 0.5), "half-out.mp4"));
        });
        test("a clip that cannot be opened is the same element error", () -> {
            File broken = new File(dir, "broken.mp4");
            try (FileOutputStream out = new FileOutputStream(broken)) {
                out.write(new byte[4096]);
            }
            expectItemError(export(broken, "broken-out.mp4"));
        });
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
        java.nio.file.Files.copy(clip.toPath(), out.toPath(), java.nio.file.StandardCopyOption.REPLACE_EXISTING);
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

    /** Element errors of the item only, at least one, and no engine error. */
    private static void expectItemError(String events) {
        String itemError = EditSession.EVENT_ELEMENT_ERROR + "," + DETAIL_FAIL_TO_PREPARE + "," + ELEMENT_TYPE_ITEM + ","
                           + ITEM_ID;
        check(events.contains(itemError), "no element error " + itemError + " in: " + events);
        for (String event : events.split(" ")) {
            check(!event.startsWith(EditSession.EVENT_ERROR + ",")
                  && (!event.startsWith(EditSession.EVENT_ELEMENT_ERROR + ",") || event.equals(itemError)),
                  "other errors: " + events);
        }
    }
}
