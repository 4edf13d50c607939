package com.korvane.morpa.test;

import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.TransitionType;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.MediaLayer;

import java.io.File;
import java.util.List;

/**
 * Edits made while an export runs, through the natives, as an app makes them from its own thread: removing the item
 * being exported, the last or a middle item, a layer, a transition or a sound, trimming an item, swapping two
 * items. Each export still ends with its written event and no error, its file holds the timeline the export started
 * with (the frames and the sound of the same export without the edit), and the edit has reached the edit model
 * once the export has ended.
 */
public final class ExportEditTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 120_000;
    private static final long POSITION_WAIT_MS = 60_000;
    private static final int CUTS = 3;
    // Where the edit comes: in the first item, before the first transition.
    private static final long EDIT_AT_MS = EditSession.CLIP_MS / 2;
    private static final int SOUNDS = 2;
    private static final long SOUND_MS = CUTS * EditSession.CLIP_MS / SOUNDS;
    private static final long TRIMMED_MS = EditSession.CLIP_MS / 2;
    // A slow encoder keeps the export running while the edit is made.
    private static final int SLOW_ENCODER_FRAME_MS = 20;
    private static final double MAX_LUMA_DIFFERENCE = 1.0;
    // The sound's difference from the unedited export's, relative to its level.
    private static final double MAX_SOUND_DIFFERENCE = 0.01;
    private static final int SOUND_RATE = 8000;

    private interface Edit {
        void apply(EditSession session, List<VideoItem> items);
    }

    /** What the edit model holds once the export has ended: checked on the stored element's description. */
    private interface Stored {
        void check(List<VideoItem> items);
    }

    private File dir;
    private File[] clips;
    private File[] sounds;
    private double[] straightLuma;
    private short[] straightSound;

    public static void main(String[] args) throws Exception {
        System.loadLibrary("cutline_jni_probe");
        System.loadLibrary("cutline");
        ExportEditTests tests = new ExportEditTests();
        tests.dir = EditSession.scratchDir("export-edits");
        tests.clips = new File[CUTS];
        for (int i = 0; i < CUTS; i++) {
            tests.clips[i] = EditSession.makeClip(tests.dir, i % 2 == 0 ? "testsrc2" : "mandelbrot", 440 + 220 * i);
        }
        tests.sounds = new File[SOUNDS];
        for (int i = 0; i < SOUNDS; i++) {
            tests.sounds[i] = new File(tests.dir, "sound" + i + ".wav");
            EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=" + (330 * (i + 1)) + ":sample_rate=48000", "-t",
                            Double.toString(SOUND_MS / 1000.0), tests.sounds[i].getPath());
        }
        tests.run();
        tests.finish();
    }

    private void run() {
        test("the timeline exports without an edit", () -> {
            File straight = export("straight", null, null);
            straightLuma = EditSession.frameLuma(straight);
            straightSound = EditSession.monoSound(straight, SOUND_RATE);
        });
        edit("the item being exported removed", (s, items) -> s.engine.remove(ElementType.ITEM, items.get(0).id),
             items -> removed(ElementType.ITEM, items.get(0).id));
        edit("a middle item removed", (s, items) -> s.engine.remove(ElementType.ITEM, items.get(1).id),
             items -> removed(ElementType.ITEM, items.get(1).id));
        edit("the last item removed", (s, items) -> s.engine.remove(ElementType.ITEM, items.get(CUTS - 1).id),
             items -> removed(ElementType.ITEM, items.get(CUTS - 1).id));
        edit("the last item trimmed", (s, items) -> {
            VideoItem item = items.get(CUTS - 1);
            item.endContentTime = item.startContentTime + TRIMMED_MS;
            item.duration = TRIMMED_MS;
            s.engine.update(item);
        }, items -> expect(Probe.describeStored(ElementType.ITEM.ordinal(), items.get(CUTS - 1).id), "duration",
                           Long.toString(TRIMMED_MS)));
        edit("the media layer removed", (s, items) -> s.engine.remove(ElementType.LAYER, EditSession.LAYER_ID),
             items -> removed(ElementType.LAYER, EditSession.LAYER_ID));
        edit("the audio layer removed",
             (s, items) -> s.engine.remove(ElementType.LAYER, EditSession.AUDIO_LAYER_ID),
             items -> removed(ElementType.LAYER, EditSession.AUDIO_LAYER_ID));
        edit("a transition removed",
             (s, items) -> s.engine.remove(ElementType.ANIMATION, EditSession.TRANSITION_ID),
             items -> removed(ElementType.ANIMATION, EditSession.TRANSITION_ID));
        edit("a sound removed",
             (s, items) -> s.engine.remove(ElementType.ITEM, EditSession.soundItemId(SOUNDS - 1)),
             items -> removed(ElementType.ITEM, EditSession.soundItemId(SOUNDS - 1)));
        edit("two items swapped", (s, items) -> s.engine.swap(new MediaLayer(EditSession.LAYER_ID, "media"), 0, 1),
             items -> { });
    }

    private static void removed(ElementType type, int id) {
        eq("null", Probe.describeStored(type.ordinal(), id), "the removed element in the edit model");
    }

    private void edit(String name, Edit edit, Stored stored) {
        test(name + " during an export: written, with the timeline the export started with", () -> {
            check(straightLuma != null, "no export without an edit to compare with");
            File out = export(name.replace(' ', '-'), edit, stored);
            double[] luma = EditSession.frameLuma(out);
            eq(straightLuma.length, luma.length, "video frames");
            for (int i = 0; i < luma.length; i++) {
                check(Math.abs(luma[i] - straightLuma[i]) <= MAX_LUMA_DIFFERENCE,
                      "frame " + i + " has luma " + luma[i] + ", without the edit " + straightLuma[i]);
            }
            short[] sound = EditSession.monoSound(out, SOUND_RATE);
            eq(straightSound.length, sound.length, "sound samples");
            double difference = 0;
            double level = 0;
            for (int i = 0; i < sound.length; i++) {
                difference += Math.pow(sound[i] - straightSound[i], 2);
                level += Math.pow(straightSound[i], 2);
            }
            check(difference <= MAX_SOUND_DIFFERENCE * MAX_SOUND_DIFFERENCE * level,
                  "the sound differs from the export without the edit by "
                  + Math.sqrt(difference / Math.max(level, 1)) + " of its level");
        });
    }

    /**
     * Exports the timeline, with the edit made half-way through the first item and the edit model checked after the
     * export's end (neither when null); the file.
     */
    private File export(String name, Edit edit, Stored stored) throws Exception {
        File out = new File(dir, name + ".mp4");
        EditSession.Cut[] cuts = new EditSession.Cut[CUTS];
        for (int i = 0; i < CUTS; i++) {
            cuts[i] = new EditSession.Cut(clips[i], EditSession.CLIP_MS, 0, EditSession.CLIP_MS);
        }
        Probe.delayEncoderInput(SLOW_ENCODER_FRAME_MS);
        try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
            List<VideoItem> items = session.buildTimelineWithSounds(TransitionType.FADE, sounds, SOUND_MS, cuts);
            session.engine.show();
            session.engine.play();
            if (edit != null) {
                session.awaitExportPosition(EDIT_AT_MS, POSITION_WAIT_MS);
                edit.apply(session, items);
            }
            check(session.awaitExportEnd(EXPORT_WAIT_MS), "the export failed: " + session.events.text() + " at "
                  + session.engine.getExportPosition() + " ms");
            eq(0, session.events.count(EditSession.EVENT_ERROR), "error events: " + session.events.text());
            if (stored != null) {
                // A waiting task: the controller has handled the end of the export before it.
                session.engine.stopAnalyze();
                stored.check(items);
            }
        } finally {
            Probe.delayEncoderInput(0);
        }
        return out;
    }
}
