package com.korvane.morpa.test;

import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Content.AnimatedImage;
import com.korvane.morpa.Content.Image;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Item.ImageItem;
import com.korvane.morpa.Item.Item;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.ImageLayer;
import com.korvane.morpa.Layer.Layer;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Still pictures on the timeline, exported through the natives. A picture that cannot be read is reported as the
 * element error of its item (as a clip that cannot be opened is) and the export goes on to its end. CMYK and
 * YCCK JPEGs are shown in their colours, as ffmpeg decodes them. An item of duration d starting at s is shown at
 * the output times s <= t < s + d, never at s + d: captions, clips and stills alike.
 */
public final class StillItemTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 180_000;
    private static final int W = EditSession.WIDTH;
    private static final int H = EditSession.HEIGHT;
    private static final int RGBA_BYTES = 4;
    private static final int ITEM_ERROR_FAIL_TO_PREPARE = 1;
    private static final int ELEMENT_TYPE_ITEM = 1;
    private static final int LAYER_GROUP_ID = 0;
    private static final int MEDIA_LAYER_ID = 10;
    private static final int IMAGE_LAYER_ID = 11;
    private static final int FIRST_ELEMENT_ID = 100;
    private static final double MIN_INK_PSNR_DB = 40;
    // Mean luma of a region showing white and one showing black (limited range codes 235 and 16).
    private static final double MIN_BRIGHT_LUMA = 180;
    private static final double MAX_DARK_LUMA = 60;

    private File dir;
    private File blackClip;
    private File patternClip;

    /** A timeline of items one after the other on a media layer and on an image layer above it. */
    private static final class Timeline {
        private final EditSession session;
        private final List<Item> media = new ArrayList<>();
        private final List<Item> images = new ArrayList<>();
        private int nextId = FIRST_ELEMENT_ID;
        private long mediaMs;
        private long imagesMs;

        Timeline(EditSession session) {
            this.session = session;
        }

        private void send(Element element) {
            session.engine.create(element);
            session.engine.update(element);
        }

        private void place(Item item, long paddingMs, long durationMs) {
            item.padding = paddingMs;
            item.duration = durationMs;
            item.panel.width = W;
            item.panel.height = H;
        }

        /** A clip's first durationMs on the media layer; its item. */
        VideoItem clip(File file, long durationMs) {
            Video content = new Video(nextId++, "clip");
            content.filePath = file.getPath();
            content.width = W;
            content.height = H;
            content.duration = EditSession.CLIP_MS;
            send(content);
            VideoItem item = new VideoItem(nextId++, "clipItem");
            item.content = content;
            place(item, 0, durationMs);
            item.startContentTime = 0;
            item.endContentTime = durationMs;
            item.volume = 100;
            send(item);
            media.add(item);
            mediaMs += durationMs;
            return item;
        }

        private ImageItem picture(File file, long paddingMs, long durationMs) {
            Image content = new Image(nextId++, "picture");
            content.needUpdate = true;
            content.imageStorageType = Image.ImageStorageType.FILE;
            content.filePath = file.getPath();
            content.width = W;
            content.height = H;
            content.targetWidth = W;
            content.targetHeight = H;
            send(content);
            ImageItem item = new ImageItem(nextId++, "pictureItem");
            item.content = content;
            place(item, paddingMs, durationMs);
            send(item);
            return item;
        }

        /** A still picture on the media layer; its item. */
        ImageItem still(File file, long durationMs) {
            ImageItem item = picture(file, 0, durationMs);
            media.add(item);
            mediaMs += durationMs;
            return item;
        }

        /** An animated picture of one file on the image layer over the whole frame from 0; its item. */
        ImageItem sticker(File file, long durationMs) {
            AnimatedImage content = new AnimatedImage(nextId++, "sticker");
            content.imagePathList.add(file.getPath());
            content.width = W;
            content.height = H;
            send(content);
            ImageItem item = new ImageItem(nextId++, "stickerItem");
            item.content = content;
            place(item, 0, durationMs);
            send(item);
            images.add(item);
            imagesMs = Math.max(imagesMs, durationMs);
            return item;
        }

        /** A picture on the image layer, after the padding; its item. */
        ImageItem caption(File file, long paddingMs, long durationMs) {
            ImageItem item = picture(file, paddingMs, durationMs);
            images.add(item);
            imagesMs += paddingMs + durationMs;
            return item;
        }

        private void layer(Layer layer, List<Item> items) {
            layer.panel.width = W;
            layer.panel.height = H;
            send(layer);
            for (Item item : items) {
                session.engine.attach(layer, item.id);
            }
        }

        /** Sends the layers and the layer group; the timeline's length in ms. */
        long finish() {
            LayerGroup root = new LayerGroup(LAYER_GROUP_ID, "");
            root.totalDuration = Math.max(mediaMs, imagesMs);
            MediaLayer mediaLayer = new MediaLayer(MEDIA_LAYER_ID, "media");
            mediaLayer.volume = 100;
            layer(mediaLayer, media);
            if (!images.isEmpty()) {
                layer(new ImageLayer(IMAGE_LAYER_ID, "images"), images);
            }
            send(root);
            session.engine.attach(root, MEDIA_LAYER_ID);
            if (!images.isEmpty()) {
                session.engine.attach(root, IMAGE_LAYER_ID);
            }
            return root.totalDuration;
        }
    }

    /** Shows and plays the export; fails unless it completes within the wait. */
    private static void exportToEnd(EditSession session) throws Exception {
        session.engine.show();
        session.engine.play();
        check(session.events.await(EditSession.EVENT_EXPORT_COMPLETED, 0, EXPORT_WAIT_MS) != null,
              "the export did not complete: " + session.events.text());
        eq(0, session.events.count(EditSession.EVENT_ERROR), "error events in " + session.events.text());
    }

    private File picture(String name, String source) throws Exception {
        File file = new File(dir, name);
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        source + (source.contains("=") ? ":" : "=") + "size=" + W + "x" + H,
                        "-frames:v", "1", file.getPath());
        return file;
    }

    private File truncated(File whole, String name) throws IOException {
        return truncated(whole, 50, name);
    }

    private File truncated(File whole, int percent, String name) throws IOException {
        byte[] bytes = Files.readAllBytes(whole.toPath());
        File file = new File(dir, name);
        Files.write(file.toPath(), Arrays.copyOf(bytes, bytes.length * percent / 100));
        return file;
    }

    // ---- pictures that cannot be read

    private void unreadable(String what, File file, boolean clip) throws Exception {
        test(what + " on a media layer is its item's element error, the export going on", () -> {
            try (EditSession session = EditSession.export(new File(dir, "unreadable.mp4"), EditSession.exportInfo());
                 EditSession.PipeRelease release = new EditSession.PipeRelease(file)) {
                Timeline timeline = new Timeline(session);
                Item still = clip ? timeline.clip(file, 1000) : timeline.still(file, 1000);
                timeline.clip(blackClip, 1000);
                timeline.finish();
                exportToEnd(session);
                long[] error = session.events.await(EditSession.EVENT_ELEMENT_ERROR, 0, 0);
                check(error != null, "no element error: " + session.events.text());
                eq((long) ITEM_ERROR_FAIL_TO_PREPARE, error[1], "error type");
                eq((long) ELEMENT_TYPE_ITEM, error[2], "element type");
                eq((long) still.id, error[3], "element id");
                eq(1, session.events.count(EditSession.EVENT_ELEMENT_ERROR), "element errors in "
                   + session.events.text());
            }
        });
    }

    // ---- animated pictures

    /** An animated picture over a clip: one that cannot be loaded, or a WebP that shows its first frame. */
    private static final class Sticker {
        final String what;
        final File file;
        final String failureTag;  // the line that tells of the failure, once; null for a picture that shows
        final String failureLine;
        final int[] rgb;          // the first frame's colour, for a picture that shows

        Sticker(String what, File file, String failureTag, String failureLine, int[] rgb) {
            this.what = what;
            this.file = file;
            this.failureTag = failureTag;
            this.failureLine = failureLine;
            this.rgb = rgb;
        }
    }

    // The sticker over the whole clip, and the frame compared halfway.
    private static final long STICKER_MS = EditSession.CLIP_MS;
    private static final long STICKER_FRAME_US = STICKER_MS * 1000 / 2;
    private static final int[] RED = {255, 0, 0};
    // The encoder's input is the drawn frame itself: the picture's colour within rounding.
    private static final int COLOUR_TOLERANCE = 2;

    /** The frame the export of the clip, with the sticker over it or not, fed the encoder halfway; its events. */
    private byte[] stickerFrame(Sticker sticker, List<Item> stickers, List<String> logs, EditSession.Events[] events)
            throws Exception {
        Probe.recordEncoderInput(true);
        Probe.takeLogs();
        try (EditSession session = EditSession.export(new File(dir, "sticker.mp4"), EditSession.exportInfo())) {
            Timeline timeline = new Timeline(session);
            timeline.clip(patternClip, STICKER_MS);
            if (sticker != null) {
                stickers.add(timeline.sticker(sticker.file, STICKER_MS));
            }
            timeline.finish();
            exportToEnd(session);
            events[0] = session.events;
            logs.addAll(Arrays.asList(Probe.takeLogs()));
            return encoderFrame(STICKER_FRAME_US);
        } finally {
            Probe.recordEncoderInput(false);
        }
    }

    private static int count(List<String> logs, String tag, String message) {
        int n = 0;
        for (String line : logs) {
            n += line.endsWith(" " + tag + "|" + message) ? 1 : 0;
        }
        return n;
    }

    private void stickers(Sticker... cases) throws Exception {
        byte[] alone = stickerFrame(null, new ArrayList<>(), new ArrayList<>(), new EditSession.Events[1]);
        for (Sticker c : cases) {
            test(c.what + " over a clip", () -> {
                List<Item> items = new ArrayList<>();
                List<String> logs = new ArrayList<>();
                EditSession.Events[] events = new EditSession.Events[1];
                byte[] frame = stickerFrame(c, items, logs, events);
                int errors = events[0].count(EditSession.EVENT_ELEMENT_ERROR);
                int loaderLines = 0;
                for (String line : logs) {
                    loaderLines += line.startsWith("6 AnimatedImage|") || line.startsWith("6 ImageLoader|") ? 1 : 0;
                }
                int[] centre = pixel(frame, W / 2, H / 2);
                int differing = 0;
                for (int i = 0; i < frame.length; i++) {
                    differing += frame[i] != alone[i] ? 1 : 0;
                }
                System.out.println(String.format("%s: %d element errors, %d loader error lines in %d frames, "
                                                 + "centre %d,%d,%d (the clip alone %s), %d of %d bytes differ from "
                                                 + "the clip alone", c.what, errors, loaderLines,
                                                 STICKER_MS * EditSession.FRAME_RATE / 1000, centre[0], centre[1],
                                                 centre[2], Arrays.toString(pixel(alone, W / 2, H / 2)), differing,
                                                 frame.length));
                if (c.rgb != null) {
                    eq(0, errors, "element errors in " + events[0].text());
                    for (int k = 0; k < 3; k++) {
                        check(Math.abs(centre[k] - c.rgb[k]) <= COLOUR_TOLERANCE,
                              "the picture shows " + Arrays.toString(centre) + ", not " + Arrays.toString(c.rgb));
                    }
                    return;
                }
                long[] error = events[0].await(EditSession.EVENT_ELEMENT_ERROR, 0, 0);
                check(error != null, "no element error: " + events[0].text());
                eq((long) ITEM_ERROR_FAIL_TO_PREPARE, error[1], "error type");
                eq((long) ELEMENT_TYPE_ITEM, error[2], "element type");
                eq((long) items.get(0).id, error[3], "element id");
                eq(1, errors, "element errors in " + events[0].text());
                eq(1, count(logs, c.failureTag, c.failureLine), "times " + c.failureTag + "|" + c.failureLine
                   + " was logged");
                eq(0, differing, "bytes of the frame differing from the clip's own");
            });
        }
    }

    private void animatedPictures() throws Exception {
        File gif = new File(dir, "moving.gif");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + W + "x" + H + ":rate=10",
                        "-frames:v", "10", gif.getPath());
        File cutGif = truncated(gif, 40, "cut.gif");
        File text = new File(dir, "notes.gif");
        Files.write(text.toPath(), "not a picture\n".getBytes(StandardCharsets.UTF_8));
        // 2,000 frames of 480x270 (1 GB of pixels) with the picture changing a little each frame.
        File longGif = new File(dir, "long.gif");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=red:size=480x270:rate=30,"
                            + "drawbox=x=mod(t*30\\,480):y=floor(t*30/480):w=1:h=1:color=blue:t=fill",
                        "-frames:v", "2000", longGif.getPath());
        File redPng = new File(dir, "red.png");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=" + W + "x" + H,
                        "-frames:v", "1", redPng.getPath());
        File stillWebp = new File(dir, "still.webp");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-i", redPng.getPath(), "-c:v", "libwebp", "-lossless", "1",
                        stillWebp.getPath());
        File animatedWebp = new File(dir, "animated.webp");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=red:size=" + W + "x" + H + ":rate=10:duration=0.5,format=rgba[a];"
                            + "color=c=blue:size=" + W + "x" + H + ":rate=10:duration=0.5,format=rgba[b];"
                            + "[a][b]concat=n=2",
                        "-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0", animatedWebp.getPath());
        stickers(new Sticker("A GIF cut at 40 %", cutGif, "ImageLoader",
                             "[ZU Graphics] loadGIFImage fail to open the animation", null),
                 new Sticker("A text file given as an animated picture", text, "AnimatedImage",
                             "[ZU Graphics] loadPNG : PNG texture : " + text.getPath() + " failed to load", null),
                 new Sticker("A 2,000-frame 480x270 GIF over the animation budget", longGif, "ImageLoader",
                             "[ZU Graphics] loadGIFImage too many frames : 2000 of 480 x 270", null),
                 new Sticker("A still WebP given as an animated picture", stillWebp, null, null, RED),
                 new Sticker("An animated WebP given as an animated picture (its first frame)", animatedWebp, null,
                             null, RED));
    }

    private static int[] pixel(byte[] rgba, int x, int y) {
        int at = (y * W + x) * RGBA_BYTES;
        return new int[] {rgba[at] & 0xFF, rgba[at + 1] & 0xFF, rgba[at + 2] & 0xFF};
    }

    // ---- JPEGs of ink channels

    /** The RGBA frame the encoder took at the time, from the recording. */
    private static byte[] encoderFrame(long timeUs) {
        long[] times = Probe.encoderInputTimesUs();
        long best = -1;
        for (long t : times) {
            if (t <= timeUs) {
                best = t;
            }
        }
        check(best >= 0, "no encoder input frame at or before " + timeUs + " us");
        byte[] frame = Probe.encoderInputFrame(best);
        check(frame != null && frame.length == W * H * RGBA_BYTES, "encoder input frame at " + best + " us");
        return frame;
    }

    private byte[] ffmpegRgba(File file) throws Exception {
        File raw = new File(dir, file.getName() + ".rgba");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-i", file.getPath(), "-frames:v", "1", "-f", "rawvideo",
                        "-pix_fmt", "rgba", raw.getPath());
        byte[] rgba = Files.readAllBytes(raw.toPath());
        check(rgba.length == W * H * RGBA_BYTES, "ffmpeg's decode of " + file + " holds " + rgba.length + " bytes");
        return rgba;
    }

    private void inkJpegs() {
        test("CMYK and YCCK JPEG stills show as ffmpeg decodes them", () -> {
            File cmyk = new File(dir, "cmyk.jpg");
            File ycck = new File(dir, "ycck.jpg");
            check(Probe.writeInkJpeg(cmyk.getPath(), W, H, false), "no CMYK JPEG");
            check(Probe.writeInkJpeg(ycck.getPath(), W, H, true), "no YCCK JPEG");
            // The same picture in RGB, as ffmpeg decodes the CMYK one: what a plain still gives.
            File plain = new File(dir, "ink-rgb.png");
            EditSession.run("ffmpeg", "-v", "error", "-y", "-i", cmyk.getPath(), "-pix_fmt", "rgb24", plain.getPath());
            File[] stills = {cmyk, ycck, plain};
            Probe.recordEncoderInput(true);
            try (EditSession session = EditSession.export(new File(dir, "ink.mp4"), EditSession.exportInfo())) {
                Timeline timeline = new Timeline(session);
                for (File still : stills) {
                    timeline.still(still, 1000);
                }
                timeline.finish();
                exportToEnd(session);
                eq(0, session.events.count(EditSession.EVENT_ELEMENT_ERROR), "element errors in "
                   + session.events.text());
            } finally {
                Probe.recordEncoderInput(false);
            }
            StringBuilder figures = new StringBuilder();
            double[] db = new double[stills.length];
            for (int i = 0; i < stills.length; i++) {
                db[i] = EditSession.rgbaPsnr(encoderFrame(i * 1_000_000L + 500_000L), ffmpegRgba(stills[i]));
                figures.append(String.format(" %s %.1f dB", stills[i].getName(), db[i]));
            }
            System.out.println("stills against ffmpeg's decode:" + figures);
            for (int i = 0; i < stills.length; i++) {
                check(db[i] >= MIN_INK_PSNR_DB, stills[i].getName() + " shows at " + db[i] + " dB");
            }
        });
    }

    // ---- item ends

    /** A frame of the export and a region of it that shows white or black there. */
    private static final class Shown {
        final int frame;
        final boolean caption;  // the caption's box (top left) or the media layer (bottom right)
        final boolean white;
        final String what;

        Shown(int frame, boolean caption, boolean white, String what) {
            this.frame = frame;
            this.caption = caption;
            this.white = white;
            this.what = what;
        }
    }

    private static double regionLuma(byte[] frames, int frame, boolean caption) {
        int x0 = caption ? W / 16 : W / 2 + W / 16, y0 = caption ? H / 16 : H / 2 + H / 16;
        int x1 = caption ? W / 2 - W / 16 : W - W / 16, y1 = caption ? H / 2 - H / 16 : H - H / 16;
        long sum = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                sum += frames[frame * W * H + y * W + x] & 0xFF;
            }
        }
        return sum / (double) ((x1 - x0) * (y1 - y0));
    }

    private void itemEnds() {
        // Media layer: a black clip 0-2 s, a white still 2-4 s, a black still 4-6 s; image layer: a caption with
        // a white box in its top left quarter (transparent elsewhere) over 0-5 s. At 30 fps frame n is at n/30 s.
        Shown[] cases = {
            new Shown(59, false, false, "the clip's last frame"),
            new Shown(60, false, true, "the still after the clip at 2 s"),
            new Shown(119, false, true, "the still's last frame"),
            new Shown(120, false, false, "the next still at 4 s"),
            new Shown(149, true, true, "the caption's last frame"),
            new Shown(150, true, false, "the media layer at the caption's end, 5 s"),
        };
        test("items show from their start up to, not at, their end", () -> {
            File white = picture("white.jpg", "color=c=white");
            File black = picture("black.jpg", "color=c=black");
            File caption = new File(dir, "caption.png");
            EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "color=c=white:size=" + W / 2 + "x" + H / 2 + ",format=rgba,pad=" + W + ":" + H
                                + ":0:0:color=black@0.0",
                            "-frames:v", "1", caption.getPath());
            File out = new File(dir, "ends.mp4");
            try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
                Timeline timeline = new Timeline(session);
                timeline.clip(blackClip, 2000);
                timeline.still(white, 2000);
                timeline.still(black, 2000);
                timeline.caption(caption, 0, 5000);
                timeline.finish();
                exportToEnd(session);
            }
            File gray = new File(dir, "ends.gray");
            EditSession.run("ffmpeg", "-v", "error", "-y", "-i", out.getPath(), "-f", "rawvideo", "-pix_fmt", "gray",
                            gray.getPath());
            byte[] frames = Files.readAllBytes(gray.toPath());
            eq(6 * EditSession.FRAME_RATE, frames.length / (W * H), "frames");
            StringBuilder failures = new StringBuilder();
            for (Shown c : cases) {
                double luma = regionLuma(frames, c.frame, c.caption);
                System.out.println(String.format("frame %d %s: luma %.1f", c.frame, c.what, luma));
                if (c.white ? luma < MIN_BRIGHT_LUMA : luma > MAX_DARK_LUMA) {
                    failures.append(String.format("\n  frame %d (%s) has luma %.1f, not %s", c.frame, c.what, luma,
                                                  c.white ? "white" : "black"));
                }
            }
            check(failures.length() == 0, "frames off:" + failures);
        });
    }

    public static void main(String[] args) throws Exception {
        loadLibraries();
        StillItemTests tests = new StillItemTests();
        tests.dir = EditSession.scratchDir("still-items");
        tests.blackClip = EditSession.makeClip(tests.dir, "color", 440);
        File jpeg = tests.picture("whole.jpg", "testsrc2");
        File png = tests.picture("whole.png", "testsrc2");
        File empty = new File(tests.dir, "empty.jpg");
        new FileOutputStream(empty).close();
        File emptyClip = new File(tests.dir, "empty.mp4");
        new FileOutputStream(emptyClip).close();
        tests.unreadable("A clip that cannot be opened", emptyClip, true);
        tests.unreadable("A truncated JPEG", tests.truncated(jpeg, "truncated.jpg"), false);
        tests.unreadable("A truncated PNG", tests.truncated(png, "truncated.png"), false);
        tests.unreadable("A zero-byte picture", empty, false);
        tests.unreadable("A named pipe as a picture", EditSession.namedPipe(tests.dir, "pipe.jpg"), false);
        tests.patternClip = EditSession.makeClip(tests.dir, "testsrc2", 440);
        tests.animatedPictures();
        tests.inkJpegs();
        tests.itemEnds();
        tests.finish();
    }
}
