package com.korvane.morpa.test;

import android.view.PreviewWindow;

import com.korvane.morpa.Common.Object.Animation;
import com.korvane.morpa.Common.Object.KeyFrame;
import com.korvane.morpa.Common.Object.Matrix4;
import com.korvane.morpa.Common.Object.Vector2;
import com.korvane.morpa.Common.Object.Vector3;
import com.korvane.morpa.Common.Type.AnimationType;
import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.InterpolationType;
import com.korvane.morpa.Common.Type.SeekType;
import com.korvane.morpa.Item.VideoItem;

import java.io.File;

/**
 * Numbers that are not numbers, from a buggy app, on a clip being previewed: a value whose kit field has a default
 * is read as that default, any other is refused with the element error of what carried it (the element keeping
 * what it had); either way the clip's frame shows as it did, never black.
 */
public final class BadValueTests extends TestProgram {
    private static final long EVENT_WAIT_MS = 20_000;
    private static final long FRAME_WAIT_MS = 10_000;
    private static final long SHOWN_MS = 500;
    private static final long AWAY_MS = 1000;
    private static final int ANIMATION_ID = 30;
    private static final int ELEMENT_ERROR_FAIL_TO_PREPARE = 1;

    /** The clip's item and an animation of it that the case edits. */
    private static final class Edit {
        final EditSession session;
        final VideoItem item;
        final Animation animation;

        Edit(EditSession session, VideoItem item, Animation animation) {
            this.session = session;
            this.item = item;
            this.animation = animation;
        }
    }

    interface Change {
        void apply(Edit edit);
    }

    /** A bad edit of the item or of its animation, and the kind of element refused for it (null: none). */
    private static final class BadValue {
        final String what;
        final AnimationType animated;  // the kind of the item's animation, null for none
        final ElementType refused;
        final Change change;

        BadValue(String what, AnimationType animated, ElementType refused, Change change) {
            this.what = what;
            this.animated = animated;
            this.refused = refused;
            this.change = change;
        }
    }

    private File clip;

    public static void main(String[] args) throws Exception {
        loadLibraries();
        BadValueTests tests = new BadValueTests();
        tests.clip = EditSession.makeClip(EditSession.scratchDir("bad-values"), "testsrc2", 440);
        final float nan = Float.NaN;
        final float inf = Float.POSITIVE_INFINITY;
        tests.run(
            new BadValue("NaN opacity on the clip is read as opaque", null, null, e -> {
                e.item.opacity = nan;
                e.session.engine.update(e.item);
            }),
            new BadValue("infinite opacity on the clip is read as opaque", null, null, e -> {
                e.item.opacity = inf;
                e.session.engine.update(e.item);
            }),
            new BadValue("a NaN in the panel matrix keeps the kit's identity", null, null, e -> {
                e.item.panel.matrix = new Matrix4();
                e.item.panel.matrix.values[12] = nan;
                e.session.engine.update(e.item);
            }),
            new BadValue("a NaN panel perspective changes nothing drawn", null, null, e -> {
                e.item.panel.perspective = new Vector2(nan, 0);
                e.session.engine.update(e.item);
            }),
            new BadValue("a NaN panel scale changes nothing drawn", null, null, e -> {
                e.item.panel.scale = new Vector3(nan, nan, nan);
                e.session.engine.update(e.item);
            }),
            new BadValue("a NaN panel rotation changes nothing drawn", null, null, e -> {
                e.item.panel.rotation = new Vector3(0, 0, nan);
                e.session.engine.update(e.item);
            }),
            new BadValue("a NaN panel width refuses the item's edit", null, ElementType.ITEM, e -> {
                e.item.panel.width = nan;
                e.session.engine.update(e.item);
            }),
            new BadValue("a NaN scale key frame refuses the animation's edit", AnimationType.SCALE,
                         ElementType.ANIMATION, e -> keyFrame(e, new Vector3(nan, nan, 1))),
            new BadValue("an infinite rotation key frame refuses the animation's edit", AnimationType.ROTATE,
                         ElementType.ANIMATION, e -> keyFrame(e, new Vector3(0, 0, inf))),
            new BadValue("a NaN translation key frame refuses the animation's edit", AnimationType.TRANSLATE,
                         ElementType.ANIMATION, e -> keyFrame(e, new Vector3(nan, 0, 0))),
            new BadValue("a NaN transform key frame refuses the animation's edit", AnimationType.TRANSFORM,
                         ElementType.ANIMATION, e -> {
                             Matrix4 matrix = new Matrix4();
                             matrix.values[0] = nan;
                             keyFrame(e, matrix);
                         }));
        tests.finish();
    }

    /** The animation's second key frame changed to the value, sent as an edit. */
    private static void keyFrame(Edit edit, Object value) {
        edit.animation.keyFrameList.set(1, new KeyFrame(value, EditSession.CLIP_MS, InterpolationType.LINEAR));
        edit.session.engine.update(edit.animation);
    }

    /** An animation of the kind that leaves the clip as it is: the identity at its start and end. */
    private static Animation still(AnimationType type, VideoItem item) {
        Animation animation = new Animation(type, ANIMATION_ID, "still");
        animation.firstTarget = item;
        animation.duration = EditSession.CLIP_MS;
        Object identity = type == AnimationType.TRANSFORM ? new Matrix4()
                        : type == AnimationType.SCALE ? new Vector3(1, 1, 1) : new Vector3(0, 0, 0);
        animation.keyFrameList.add(new KeyFrame(identity, 0, InterpolationType.LINEAR));
        animation.keyFrameList.add(new KeyFrame(identity, EditSession.CLIP_MS, InterpolationType.LINEAR));
        return animation;
    }

    private void run(BadValue... cases) {
        for (BadValue c : cases) {
            test(c.what, () -> {
                PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
                window.setKeepPixels(true);
                try (EditSession session = EditSession.preview(window.getSurface())) {
                    VideoItem item = session.buildTimeline(clip).get(0);
                    Animation animation = null;
                    if (c.animated != null) {
                        animation = still(c.animated, item);
                        session.engine.create(animation);
                        session.engine.update(animation);
                        session.engine.attachAnimation(item, ANIMATION_ID);
                    }
                    byte[] good = shown(session, window, SHOWN_MS);
                    // Away and back: a show where the preview already is draws no new frame.
                    shown(session, window, AWAY_MS);
                    session.events.clear();
                    c.change.apply(new Edit(session, item, animation));
                    byte[] bad = shown(session, window, SHOWN_MS);
                    int differing = 0;
                    for (int i = 0; i < good.length; i++) {
                        differing += good[i] != bad[i] ? 1 : 0;
                    }
                    System.out.println(String.format("%s: events [%s], %d of %d bytes differ, mean %.1f (was %.1f)",
                                                     c.what, session.events.text(), differing, good.length,
                                                     mean(bad), mean(good)));
                    eq(0, session.events.count(EditSession.EVENT_ERROR), "error events in " + session.events.text());
                    if (c.refused == null) {
                        eq(0, session.events.count(EditSession.EVENT_ELEMENT_ERROR),
                           "element errors in " + session.events.text());
                    } else {
                        long[] error = session.events.await(EditSession.EVENT_ELEMENT_ERROR, 0, 0);
                        check(error != null, "no element error: " + session.events.text());
                        eq((long) ELEMENT_ERROR_FAIL_TO_PREPARE, error[1], "error detail");
                        eq((long) c.refused.ordinal(), error[2], "element type");
                        eq((long) (c.refused == ElementType.ITEM ? item.id : ANIMATION_ID), error[3], "element id");
                        eq(1, session.events.count(EditSession.EVENT_ELEMENT_ERROR),
                           "element errors in " + session.events.text());
                    }
                    eq(0, differing, "bytes of the frame differing from the clip's before the edit");
                } finally {
                    window.release();
                }
            });
        }
    }

    /** Shows the position and returns the window's frame of it. */
    private static byte[] shown(EditSession session, PreviewWindow window, long timeMs) throws InterruptedException {
        int frames = window.getFrameCount();
        int shows = session.events.count(EditSession.EVENT_SHOW_DONE);
        session.engine.seekTo(timeMs, SeekType.EXACT);
        session.engine.show();
        check(session.events.await(EditSession.EVENT_SHOW_DONE, shows, EVENT_WAIT_MS) != null,
              "no show-done event: " + session.events.text());
        check(window.waitForFrames(frames + 1, FRAME_WAIT_MS), "no frame in the window for the show");
        return window.getFramePixels(window.getFrameCount() - 1);
    }

    private static double mean(byte[] rgba) {
        long sum = 0;
        for (int i = 0; i < rgba.length; i++) {
            sum += (i % 4 == 3) ? 0 : rgba[i] & 0xFF;
        }
        return sum / (rgba.length * 0.75);
    }
}
