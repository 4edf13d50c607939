package com.korvane.morpa.test;

import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Item.VideoItem;

import java.io.File;
import java.util.List;

/**
 * Exports that cannot be written or edits the engine cannot use, through the natives: a disk that fills in the
 * middle of an export ends it with an error at the first write that fails, and the process exports again after
 * it; a trim that keeps nothing of its clip is refused where the edit is taken, with an item error, and the
 * rest of the timeline exports. A program of its own: the file-size limit that stands in for the full disk holds
 * for the whole process.
 */
public final class OutputErrorTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 60_000;
    private static final long EVENT_WAIT_MS = 10_000;
    private static final int CLIPS = 4;
    private static final long TIMELINE_MS = CLIPS * EditSession.CLIP_MS;
    // Where the disk is full: past the file's start, well before the end of the export's output.
    private static final long DISK_BYTES = 64 * 1024;
    // The errors an export reports for a sample its muxer refused: the audio side's and the video encoder's.
    private static final int DETAIL_AUDIO_OUTPUT = 7;
    private static final int DETAIL_VIDEO_ENCODER = 6;
    private static final int ITEM_ERROR_FAIL_TO_PREPARE = 1;
    private static final int ELEMENT_TYPE_ITEM = 1;
    private static final int NEW_CONTENT_ID = 31;
    private static final int NEW_ITEM_ID = 32;

    private File dir;
    private File[] clips;

    public static void main(String[] args) throws Exception {
        loadLibraries();
        OutputErrorTests tests = new OutputErrorTests();
        tests.dir = EditSession.scratchDir("output-errors");
        tests.clips = new File[CLIPS];
        for (int i = 0; i < CLIPS; i++) {
            tests.clips[i] = EditSession.makeClip(tests.dir, i % 2 == 0 ? "testsrc2" : "mandelbrot", 440 + 220 * i);
        }
        tests.run();
        tests.finish();
    }

    private void run() {
        test("a disk that fills ends the export at the first failed write, and the next export is written",
             this::fullDisk);
        long[][] trims = {{2000, 1000}, {1000, 1000}};
        for (long[] trim : trims) {
            test("a new item trimmed " + trim[0] + ".." + trim[1] + " is refused, the rest is exported",
                 () -> emptyTrim(trim[0], trim[1], false));
            test("an item on the timeline trimmed " + trim[0] + ".." + trim[1] + " keeps its trim",
                 () -> emptyTrim(trim[0], trim[1], true));
        }
    }

    private static long durationMs(File file) throws Exception {
        String seconds = EditSession.run("ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                         "csv=p=0", file.getPath()).trim();
        return Math.round(Double.parseDouble(seconds) * 1000);
    }

    private void fullDisk() throws Exception {
        File full = new File(dir, "full-disk.mp4");
        try (EditSession session = EditSession.export(full, EditSession.exportInfo())) {
            session.buildTimeline(clips);
            check(Probe.limitFileSize(DISK_BYTES), "the file size limit cannot be set");
            boolean written;
            long positionMs;
            try {
                written = session.runExport(EXPORT_WAIT_MS);
                positionMs = session.engine.getExportPosition();
            } finally {
                check(Probe.limitFileSize(-1), "the file size limit cannot be lifted");
            }
            String events = session.events.text();
            check(!written, "an export onto a full disk completed: " + events);
            long[] error = session.events.await(EditSession.EVENT_ERROR, 0, 0);
            check(error != null, "no error event: " + events);
            check(error[1] == DETAIL_AUDIO_OUTPUT || error[1] == DETAIL_VIDEO_ENCODER, "error " + events);
            // The export went no further than the write that failed: not to the end of the timeline.
            check(positionMs < TIMELINE_MS - EditSession.CLIP_MS,
                  "the export went on to " + positionMs + " ms of " + TIMELINE_MS + " before its error");
        }
        File next = new File(dir, "after-full-disk.mp4");
        try (EditSession session = EditSession.export(next, EditSession.exportInfo())) {
            session.buildTimeline(clips);
            check(session.runExport(EXPORT_WAIT_MS), "the export after a full disk failed: " + session.events.text());
        }
        check(Math.abs(durationMs(next) - TIMELINE_MS) < EditSession.CLIP_MS / 2,
              "duration " + durationMs(next) + " ms");
    }

    /**
     * A timeline of two clips joined by a fade, and a trim that keeps nothing: given to a third clip's new item, added
     * at the end, or to the first item after the timeline was built. The update is refused with an item error
     * before anything is shown, the item keeps what it had, and the two clips are exported.
     */
    private void emptyTrim(long startMs, long endMs, boolean onTimeline) throws Exception {
        File out = new File(dir, "trim-" + startMs + "-" + endMs + (onTimeline ? "-kept" : "-new") + ".mp4");
        try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
            List<VideoItem> items = session.buildTimeline(clips[0], clips[1]);
            int itemId;
            String before;
            if (onTimeline) {
                VideoItem item = items.get(0);
                itemId = item.id;
                // A waiting task: the controller thread has applied the timeline before it.
                session.engine.stopAnalyze();
                before = Probe.describeStored(ElementType.ITEM.ordinal(), itemId);
                item.startContentTime = startMs;
                item.endContentTime = endMs;
                item.duration = endMs - startMs;
                session.engine.update(item);
            } else {
                itemId = NEW_ITEM_ID;
                session.appendClip(clips[2], NEW_CONTENT_ID, NEW_ITEM_ID, startMs, endMs);
                before = null;
            }
            long[] error = session.events.await(EditSession.EVENT_ELEMENT_ERROR, 0, EVENT_WAIT_MS);
            check(error != null, "no item error for the trim: " + session.events.text());
            eq(ITEM_ERROR_FAIL_TO_PREPARE + "," + ELEMENT_TYPE_ITEM + "," + itemId,
               error[1] + "," + error[2] + "," + error[3], "item error");
            session.engine.stopAnalyze();
            String stored = Probe.describeStored(ElementType.ITEM.ordinal(), itemId);
            if (before != null) {
                eq(before, stored, "the stored item");
            } else {
                expect(stored, "content", "-1", "duration", "0");
            }
            session.events.clear();
            check(session.runExport(EXPORT_WAIT_MS), "the export failed: " + session.events.text());
        }
        // The fade joins the two clips within their own times: the timeline is the two clips long.
        long expectedMs = 2 * EditSession.CLIP_MS;
        check(Math.abs(durationMs(out) - expectedMs) < EditSession.CLIP_MS / 4, "duration " + durationMs(out) + " ms");
    }
}
