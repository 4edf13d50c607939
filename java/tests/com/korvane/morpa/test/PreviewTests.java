package com.korvane.morpa.test;

import android.view.PreviewWindow;

import com.korvane.morpa.Common.Type.FrameworkType;
import com.korvane.morpa.Common.Type.SeekType;
import com.korvane.morpa.Item.PortraitVideoItem;

import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The two-clip timeline previewed through the natives on the platform's preview window (frames kept and saved as
 * PNG) with audio to the platform's audio output, and the preview's frames compared with the frames the export
 * feeds the video encoder. Those are read back through the probe's recording of the encoder's input surface,
 * the one test seam here: the platform encoder hands each input frame to a hook before encoding it.
 */
public final class PreviewTests extends TestProgram {
    private static final long EVENT_WAIT_MS = 20_000;
    private static final long FRAME_WAIT_MS = 10_000;
    private static final long QUIET_MS = 400;
    private static final int PAUSE_SETTLE_FRAMES = 5;
    private static final int PLAYING_FRAMES = 3;
    // How far ahead of the wall clock since play() a frame may reach the window: the renderer shows a frame up to
    // 40 ms before the audio clock reaches it, and while waiting holds the last picture at up to one frame later.
    private static final long CLOCK_LEAD_MS = 150;
    private static final long FRAME_TIME_TOLERANCE_US = 1000;
    private static final Pattern RENDERED = Pattern.compile(
            "^\\d+ VideoPreviewRenderer\\|.* rendering is done graphicBufferIndex = -?\\d+, lastRenderedTime = \\d+ "
            + "bufferTime = (\\d+)$");
    private static final Pattern DROPPED = Pattern.compile(
            "^\\d+ VideoPreviewRenderer\\|.* Current VideoFrame will be dropped for AVSync "
            + "bufferInfo->seekTimeMS = (\\d+)$");
    private static final long POLL_MS = 20;
    private static final long PLAY_FROM_MS = 500;
    private static final long TIMELINE_MS = 2 * EditSession.CLIP_MS;
    private static final String AUDIO_CAPTURE_PROPERTY = "cutline.audio.capture_dir";
    private static final int WAV_HEADER_BYTES = 44;
    private static final int AUDIBLE_LEVEL = 1000;
    private static final long PORTRAIT_MS = 1000;
    private static final long PORTRAIT_SHOW_MS = 500;
    private static final int FOCUS_X = 30;
    private static final int FOCUS_Y = 40;
    // A clip with one key frame and a seek to its last frames, decoded at no less than SLOW_DECODE_US a frame: more
    // than the 4 s the engine waited for a frame and the 5 s it waited for a show before it gave a seek up.
    private static final String DECODE_DELAY_PROPERTY = "cutline.media.test_decode_delay_us";
    private static final long SLOW_DECODE_US = 150_000;
    private static final int LONG_GOP_FRAMES = 60;
    private static final long SLOW_SEEK_MS = 1950;

    private File dir;
    private File first;
    private File second;

    public static void main(String[] args) throws Exception {
        loadLibraries();
        PreviewTests tests = new PreviewTests();
        tests.dir = EditSession.scratchDir("preview");
        tests.first = EditSession.makeClip(tests.dir, "testsrc2", 440);
        tests.second = EditSession.makeClip(tests.dir, "mandelbrot", 880);
        tests.run();
        tests.finish();
    }

    private void run() {
        test("show, seek, play and pause draw into the preview window with audio to the output", this::playback);
        test("the player plays both clips through the fade to the end of the timeline", this::playerPlaysThrough);
        test("the preview's frame at a time is the frame the export encodes at that time", this::previewEqualsExport);
        test("a focus change on a portrait video shows in the next frame", this::portraitFocus);
        test("a show at the timeline's end shows its last picture", this::showAtTheEnd);
        test("a seek that decodes for longer than the give-up bounds shows its frame without an error", this::slowSeek);
    }

    /** Shows the position and waits for the show-done event and for its frame in the window. */
    private static int showAt(EditSession session, PreviewWindow window, long timeMs, int showsBefore)
            throws InterruptedException {
        int frames = window.getFrameCount();
        session.engine.seekTo(timeMs, SeekType.EXACT);
        session.engine.show();
        long[] done = session.events.await(EditSession.EVENT_SHOW_DONE, showsBefore, EVENT_WAIT_MS);
        check(done != null, "no show-done event for " + timeMs + " ms: " + session.events.text());
        eq(timeMs, done[3], "shown position");
        check(window.waitForFrames(frames + 1, FRAME_WAIT_MS), "no frame in the window for the show at " + timeMs);
        int index = window.getFrameCount() - 1;
        eq(timeMs * 1_000_000L, window.getFrameTimestampNs(index), "time of the frame shown at " + timeMs);
        return index;
    }

    private void playback() throws Exception {
        File audio = new File(dir, "audio");
        check(audio.mkdir(), "audio folder");
        Probe.setProperty(AUDIO_CAPTURE_PROPERTY, audio.getPath());
        PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
        window.setKeepPixels(true);
        try (EditSession session = EditSession.preview(window.getSurface())) {
            session.buildTimeline(first, second);
            showAt(session, window, 0, 0);
            int shown = showAt(session, window, PLAY_FROM_MS, 1);
            check(window.saveFrame(shown, new File(dir, "show.png").getPath()), "show frame saved as PNG");
            check(new File(dir, "show.png").length() > 0, "PNG written");

            // Playback draws frames; a pause stops them.
            int before = window.getFrameCount();
            Probe.takeLogs();
            long playedAt = System.nanoTime();
            session.engine.play();
            List<String> logs = new ArrayList<>();
            check(awaitFramesPlayed(logs, PLAYING_FRAMES, FRAME_WAIT_MS), "no frames played while playing");
            session.engine.pause();
            int settled = 0;
            while (window.waitForFrames(window.getFrameCount() + 1, QUIET_MS) && settled < PAUSE_SETTLE_FRAMES) {
                settled++;
            }
            check(settled < PAUSE_SETTLE_FRAMES, "frames keep coming after pause");
            long pausedAt = session.engine.getCurrentMediaPosition();
            check(pausedAt > PLAY_FROM_MS && pausedAt < TIMELINE_MS, "paused position " + pausedAt);
            eq(0, session.events.count(EditSession.EVENT_PLAYBACK_COMPLETED), "completed before the end");

            // Played to the end: the playback-completed event once the audio has played the whole timeline, in
            // real time. In the editor's preview the video side stops at the end of the item it plays; the player's
            // goes on (below).
            session.engine.play();
            check(awaitFramesPlayed(logs, framesPlayed(logs) + 1, FRAME_WAIT_MS),
                  "no frames played after resuming at " + pausedAt);
            long[] end = session.events.await(EditSession.EVENT_PLAYBACK_COMPLETED, 0, EVENT_WAIT_MS);
            check(end != null, "no playback-completed event: " + session.events.text());
            long playedMs = (System.nanoTime() - playedAt) / 1_000_000;
            check(playedMs >= (TIMELINE_MS - PLAY_FROM_MS) * 9 / 10,
                  "played " + (TIMELINE_MS - PLAY_FROM_MS) + " ms of timeline in " + playedMs + " ms");
            logs.addAll(Arrays.asList(Probe.takeLogs()));
            checkPlayedFrames(logs, window, before, playedAt, PLAY_FROM_MS, EditSession.CLIP_MS);
            // Each show is answered with its position; preview play and pause send no events of their own.
            eq("3,0,0,0 3,0,0," + PLAY_FROM_MS + " 1,0,0,0", session.events.text(), "listener events");
        } finally {
            window.release();
            Probe.setProperty(AUDIO_CAPTURE_PROPERTY, null);
        }
        File[] captures = audio.listFiles();
        check(captures != null && captures.length > 0, "nothing played to the audio output");
        int peak = 0;
        long frames = 0;
        for (File capture : captures) {
            ByteBuffer pcm = ByteBuffer.wrap(Files.readAllBytes(capture.toPath())).order(ByteOrder.LITTLE_ENDIAN);
            frames += (pcm.capacity() - WAV_HEADER_BYTES) / 4;
            for (int at = WAV_HEADER_BYTES; at + 1 < pcm.capacity(); at += 2) {
                peak = Math.max(peak, Math.abs(pcm.getShort(at)));
            }
        }
        check(peak > AUDIBLE_LEVEL, "the audio output heard only silence, peak " + peak);
        check(frames >= (TIMELINE_MS - PLAY_FROM_MS) * 48, "the audio output played " + frames + " frames");
    }

    private void playerPlaysThrough() throws Exception {
        PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
        try (EditSession session = EditSession.preview(window.getSurface(), FrameworkType.PLAYER)) {
            session.buildTimeline(first, second);
            showAt(session, window, 0, 0);
            int before = window.getFrameCount();
            Probe.takeLogs();
            long playedAt = System.nanoTime();
            session.engine.play();
            long[] end = session.events.await(EditSession.EVENT_PLAYBACK_COMPLETED, 0, EVENT_WAIT_MS);
            check(end != null, "no playback-completed event: " + session.events.text());
            long playedMs = (System.nanoTime() - playedAt) / 1_000_000;
            check(playedMs >= TIMELINE_MS * 9 / 10, "played " + TIMELINE_MS + " ms of timeline in " + playedMs + " ms");
            checkPlayedFrames(Arrays.asList(Probe.takeLogs()), window, before, playedAt, 0, TIMELINE_MS);
            eq("3,0,0,0 1,0,0,0", session.events.text(), "listener events");
        } finally {
            window.release();
        }
    }

    private static int countMatching(List<String> logs, Pattern... patterns) {
        int count = 0;
        for (String line : logs) {
            for (Pattern p : patterns) {
                if (p.matcher(line).matches()) {
                    count++;
                    break;
                }
            }
        }
        return count;
    }

    /** Decoded frames the renderer has taken from the pool, drawn or dropped as late, in the logs. */
    private static int framesPlayed(List<String> logs) {
        return countMatching(logs, RENDERED, DROPPED);
    }

    private static int framesRendered(List<String> logs) {
        return countMatching(logs, RENDERED);
    }

    /**
     * Waits until the renderer has played `count` decoded frames, gathering the logs into `logs`. A machine that
     * decodes slower than real time drops every frame that is late for the audio clock, so playing is judged by
     * the frames the renderer takes, not by those it draws.
     */
    private static boolean awaitFramesPlayed(List<String> logs, int count, long timeoutMs)
            throws InterruptedException {
        long deadline = System.nanoTime() + timeoutMs * 1_000_000L;
        while (true) {
            logs.addAll(Arrays.asList(Probe.takeLogs()));
            if (framesPlayed(logs) >= count) {
                return true;
            }
            if (System.nanoTime() > deadline) {
                return false;
            }
            Thread.sleep(POLL_MS);
        }
    }

    /**
     * Checks the frames drawn since play() was called at playedAtNs from startMs, with window frames from index
     * `from` on. The renderer draws or drops each decoded frame of [startMs, endMs) at most once and in order, at
     * its frame time; while the video is ahead of the audio clock it draws the last picture again at a time moved
     * towards the next frame, so window times may repeat but never go back. No frame reaches the window before the
     * clock could have reached its time. A busy machine drops late frames, so their number is bounded from above only.
     */
    private static void checkPlayedFrames(List<String> logs, PreviewWindow window, int from, long playedAtNs,
                                          long startMs, long endMs) {
        List<Long> rendered = new ArrayList<>();
        for (String line : logs) {
            Matcher m = RENDERED.matcher(line);
            if (!m.matches()) {
                m = DROPPED.matcher(line);
            }
            if (m.matches()) {
                rendered.add(Long.parseLong(m.group(1)));
            }
        }
        check(!rendered.isEmpty(), "no decoded frame rendered or dropped");
        long frameUs = 1_000_000L / EditSession.FRAME_RATE;
        long previous = -1;
        for (long timeMs : rendered) {
            check(timeMs > previous, "decoded frames rendered out of order or twice: " + rendered);
            previous = timeMs;
            check(timeMs >= startMs && timeMs < endMs, "frame rendered at " + timeMs + " ms: " + rendered);
            long offGridUs = Math.abs(timeMs * 1000 - Math.round(timeMs * 1000.0 / frameUs) * frameUs);
            check(offGridUs <= FRAME_TIME_TOLERANCE_US, timeMs + " ms is no frame time of the clips: " + rendered);
        }
        long frames = (endMs - startMs) * EditSession.FRAME_RATE / 1000;
        check(rendered.size() <= frames, rendered.size() + " frames rendered for " + frames + " frames of the clips");

        int count = window.getFrameCount();
        check(count > from || framesRendered(logs) == 0, "no frames in the window while playing");
        long previousNs = -1;
        for (int i = from; i < count; i++) {
            long timeNs = window.getFrameTimestampNs(i);
            check(timeNs >= previousNs, "window frame times go back at frame " + i + ": " + previousNs + " then "
                                        + timeNs + " ns");
            previousNs = timeNs;
            check(timeNs >= startMs * 1_000_000L && timeNs < endMs * 1_000_000L,
                  "window frame " + i + " at " + timeNs + " ns is outside " + startMs + "-" + endMs + " ms");
            long sincePlayNs = window.getFrameArrivalNs(i) - playedAtNs;
            check(timeNs - startMs * 1_000_000L <= sincePlayNs + CLOCK_LEAD_MS * 1_000_000L,
                  "window frame " + i + " at " + timeNs + " ns arrived " + sincePlayNs + " ns after playing from "
                  + startMs + " ms, ahead of the clock");
        }
    }

    private void previewEqualsExport() throws Exception {
        // Inside each clip and through the fade, before, at and after the cut.
        final long[] times = {0, 500, 1600, 1833, 2000, 2300, 3000, 3500};
        Probe.recordEncoderInput(true);
        try (EditSession session = EditSession.export(new File(dir, "export.mp4"), EditSession.exportInfo())) {
            session.buildTimeline(first, second);
            check(session.runExport(EVENT_WAIT_MS), "export failed: " + session.events.text());
        } finally {
            Probe.recordEncoderInput(false);
        }
        PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
        window.setKeepPixels(true);
        try (EditSession session = EditSession.preview(window.getSurface())) {
            session.buildTimeline(first, second);
            for (int i = 0; i < times.length; i++) {
                int index = showAt(session, window, times[i], i);
                byte[] preview = window.getFramePixels(index);
                byte[] encoded = Probe.encoderInputFrame(times[i] * 1000);
                check(encoded != null, "the export fed the encoder no frame at " + times[i] + " ms");
                eq(encoded.length, preview.length, "frame bytes");
                int differing = 0;
                for (int b = 0; b < preview.length; b++) {
                    if (preview[b] != encoded[b]) {
                        differing++;
                    }
                }
                if (differing != 0) {
                    savePair(window, index, encoded, times[i]);
                }
                eq(0, differing, "bytes differing at " + times[i] + " ms (frames in " + dir + ")");
            }
        } finally {
            window.release();
        }
    }

    /**
     * A portrait recording shown, its focus moved to a point, and the next position shown: that frame's
     * information carries the new point, which the frame shown before did not.
     */
    private void portraitFocus() throws Exception {
        File recording = new File(Probe.portraitClip());
        check(recording.length() > 0, "no portrait recording at " + recording);
        Probe.portraitMetadata(true);
        PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
        try (EditSession session = EditSession.preview(window.getSurface())) {
            PortraitVideoItem item = session.buildPortraitTimeline(recording, PORTRAIT_MS);
            showAt(session, window, 0, 0);
            long[] before = session.events.awaitPortraitFrame(0, EVENT_WAIT_MS);
            check(before != null, "no frame information for the portrait frame shown at 0");
            check(before[1] != FOCUS_X || before[2] != FOCUS_Y, "the focus point was there before the change");

            session.engine.changePortraitVideoFocus(item, FOCUS_X, FOCUS_Y);
            showAt(session, window, PORTRAIT_SHOW_MS, 1);
            // Frames are stamped with their recording time; the one shown at 500 ms is the first this late.
            long[] after = session.events.awaitPortraitFrame(PORTRAIT_SHOW_MS * 1000 - 1000, EVENT_WAIT_MS);
            check(after != null, "no frame information for the portrait frame shown at " + PORTRAIT_SHOW_MS);
            eq((long) FOCUS_X, after[1], "focus x of the next frame");
            eq((long) FOCUS_Y, after[2], "focus y of the next frame");
        } finally {
            window.release();
            Probe.portraitMetadata(false);
        }
    }

    /** At exactly the timeline's length the picture is the last one, as 10 ms before the end. */
    private void showAtTheEnd() throws Exception {
        final long beforeEndMs = TIMELINE_MS - 10;
        PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
        window.setKeepPixels(true);
        try (EditSession session = EditSession.preview(window.getSurface())) {
            session.buildTimeline(first, second);
            byte[] before = window.getFramePixels(showAt(session, window, beforeEndMs, 0));
            // From elsewhere: a show within the frame already on screen draws none.
            showAt(session, window, PLAY_FROM_MS, 1);
            byte[] end = window.getFramePixels(showAt(session, window, TIMELINE_MS, 2));
            System.out.println(String.format("mean luma at %d ms %.1f, at the end (%d ms) %.1f", beforeEndMs,
                                             meanLuma(before), TIMELINE_MS, meanLuma(end)));
            int differing = 0;
            for (int b = 0; b < end.length; b++) {
                differing += end[b] != before[b] ? 1 : 0;
            }
            eq(0, differing, "bytes of the end frame differing from the frame at " + beforeEndMs + " ms");
        } finally {
            window.release();
        }
    }

    /** BT.601 luma of RGBA pixels, averaged. */
    private static double meanLuma(byte[] rgba) {
        double sum = 0;
        for (int i = 0; i + 3 < rgba.length; i += 4) {
            sum += 0.299 * (rgba[i] & 0xFF) + 0.587 * (rgba[i + 1] & 0xFF) + 0.114 * (rgba[i + 2] & 0xFF);
        }
        return sum / (rgba.length / 4);
    }

    private void slowSeek() throws Exception {
        File clip = new File(dir, "one-key-frame.mp4");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=" + EditSession.WIDTH + "x" + EditSession.HEIGHT + ":rate=" + EditSession.FRAME_RATE,
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", Double.toString(EditSession.CLIP_MS / 1000.0), "-c:v", "libx264", "-pix_fmt", "yuv420p",
                        "-g", Integer.toString(LONG_GOP_FRAMES), "-bf", "0", "-c:a", "aac", "-ar", "48000", "-ac", "2",
                        clip.getPath());
        Probe.setProperty(DECODE_DELAY_PROPERTY, Long.toString(SLOW_DECODE_US));
        PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
        try (EditSession session = EditSession.preview(window.getSurface())) {
            session.buildTimeline(clip);
            showAt(session, window, 0, 0);
            showAt(session, window, SLOW_SEEK_MS, 1);
            eq("3,0,0,0 3,0,0," + SLOW_SEEK_MS, session.events.text(), "listener events");
        } finally {
            window.release();
            Probe.setProperty(DECODE_DELAY_PROPERTY, null);
        }
    }

    private void savePair(PreviewWindow window, int index, byte[] encoded, long timeMs) throws IOException {
        window.saveFrame(index, new File(dir, "preview-" + timeMs + ".png").getPath());
        Files.write(new File(dir, "export-" + timeMs + ".rgba").toPath(), encoded);
    }
}
