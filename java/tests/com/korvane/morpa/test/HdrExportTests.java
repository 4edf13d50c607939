package com.korvane.morpa.test;

import android.graphics.Bitmap;
import android.graphics.Gainmap;

import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.PreviewInfo;
import com.korvane.morpa.Common.Type.ContentColorType;
import com.korvane.morpa.Common.Type.ContentOriginType;
import com.korvane.morpa.Common.Type.FrameEncodeType;
import com.korvane.morpa.Common.Type.FrameworkType;
import com.korvane.morpa.Common.Type.VideoCodecType;
import com.korvane.morpa.Common.Type.ViewMode;
import com.korvane.morpa.Content.Video;
import com.korvane.morpa.Control.ZUController;
import com.korvane.morpa.External.NativeInterface;
import com.korvane.morpa.Item.VideoItem;
import com.korvane.morpa.Layer.LayerGroup;
import com.korvane.morpa.Layer.MediaLayer;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

/**
 * HEVC and HDR exports through the natives on generated clips of two flat grey patches: each file is read back
 * with ffprobe and ffmpeg for its codec, profile, colour tags and HDR10 static metadata, and the luma of both
 * patches is compared with the source or with what the engine's HDR-to-SDR conversion makes of it. An HDR still
 * captured on the HLG picture comes back as an SDR bitmap with its gain map.
 *
 * The encoder's input path depends on the device (RGB frames from GL, or 10-bit YUV written by the CPU), so CTest
 * runs the HDR cases again under other device properties; the argument "hdr" picks only those.
 */
public final class HdrExportTests extends TestProgram {
    private static final int WIDTH = 320;
    private static final int HEIGHT = 180;
    private static final int FRAME_RATE = 30;
    private static final long CLIP_MS = 1000;
    private static final int BIT_RATE = 4_000_000;
    private static final int PROBED_FRAME = 15;
    private static final int EVENT_EXPORT_WRITTEN = 2;
    private static final int EVENT_ERROR = 100;
    private static final int EVENT_ITEM_ERROR = 101;
    private static final long EXPORT_TIMEOUT_S = 60;
    private static final long TOOL_TIMEOUT_S = 60;

    // Patch luma codes of the clips: limited range, grey (chroma at its middle).
    private static final int SDR_BRIGHT = 180, SDR_DARK = 60;
    // 600 lies below HLG's reference white, 940 is its peak.
    private static final int HLG_BRIGHT = 600, HLG_DARK = 300, HLG_PEAK = 940;
    // 723 is PQ's 1000 cd/m², the clip's maximum content light level; 250 about 3.2 cd/m².
    private static final int PQ_PEAK = 723, PQ_DARK = 250;
    private static final int PQ_CONTENT_LIGHT = 1000;

    // Luma tolerance of a patch: encoder loss on a flat field plus the conversions' rounding.
    private static final double SAME_TOLERANCE_8 = 3, SAME_TOLERANCE_10 = 6, SDR_TOLERANCE = 3;

    // The engine's HDR-to-SDR conversion: SDR white at 200 cd/m² with a 2.2 gamma; HLG through its inverse OETF
    // and an OOTF of system gamma 0.9064 on BT.2020 luminance.
    private static final double SDR_WHITE_NITS = 200;
    private static final double SDR_GAMMA = 2.2;
    private static final double HLG_SDR_SYSTEM_GAMMA = 0.9064326;
    private static final double HLG_A = 0.17883277, HLG_B = 0.28466892, HLG_C = 0.55991073;
    private static final double PQ_M1 = 2610.0 / 16384, PQ_M2 = 2523.0 / 4096 * 128;
    private static final double PQ_C1 = 3424.0 / 4096, PQ_C2 = 2413.0 / 4096 * 32, PQ_C3 = 2392.0 / 4096 * 32;
    private static final double PQ_PEAK_NITS = 10000;

    // The HDR10 static metadata the encoder writes: BT.2020 primaries, D65, a 1000 cd/m² mastering display.
    private static final String[][] HDR10_MASTERING = {
        {"red_x", "34000/50000"}, {"red_y", "16000/50000"}, {"green_x", "13250/50000"}, {"green_y", "34500/50000"},
        {"blue_x", "7500/50000"}, {"blue_y", "3000/50000"}, {"white_point_x", "15635/50000"},
        {"white_point_y", "16450/50000"}, {"max_luminance", "10000000/10000"}, {"min_luminance", "50/10000"}};
    private static final String[][] HDR10_LIGHT_LEVEL = {{"max_content", "1000"}, {"max_average", "200"}};

    enum Clip {
        SDR("sdr.mp4", ContentColorType.SDR, SDR_BRIGHT, SDR_DARK),
        HLG("hlg.mp4", ContentColorType.HLG, HLG_BRIGHT, HLG_DARK),
        HLG_PEAK("hlg-peak.mp4", ContentColorType.HLG, HdrExportTests.HLG_PEAK, HLG_DARK),
        PQ("pq.mp4", ContentColorType.HDR10_PLUS, PQ_PEAK, PQ_DARK);

        final String file;
        final ContentColorType color;
        final int bright, dark;  // luma codes of the left and the right patch

        Clip(String file, ContentColorType color, int bright, int dark) {
            this.file = file;
            this.color = color;
            this.bright = bright;
            this.dark = dark;
        }
    }

    /** One export: the clip, the settings, and what the file must hold. */
    static final class ExportCase {
        final String name;
        final Clip clip;
        final VideoCodecType codec;
        final int bitDepth;
        final ContentColorType color;
        final boolean hdrOutput;
        final String[] stream;  // ffprobe key, value
        final int bytesPerSample;
        final double bright, dark, tolerance;  // expected patch luma in the output's bit depth
        final boolean hdr10Metadata;

        ExportCase(String name, Clip clip, VideoCodecType codec, int bitDepth, ContentColorType color, String[] stream,
                   double bright, double dark, double tolerance, boolean hdr10Metadata) {
            this.name = name;
            this.clip = clip;
            this.codec = codec;
            this.bitDepth = bitDepth;
            this.color = color;
            this.hdrOutput = color != ContentColorType.SDR;
            this.stream = stream;
            this.bytesPerSample = Arrays.asList(stream).contains("yuv420p10le") ? 2 : 1;
            this.bright = bright;
            this.dark = dark;
            this.tolerance = tolerance;
            this.hdr10Metadata = hdr10Metadata;
        }
    }

    private static String[] stream(String codec, String profile, String pixFmt, String space, String transfer,
                                   String primaries) {
        return new String[] {"codec_name", codec, "profile", profile, "pix_fmt", pixFmt, "color_range", "tv",
                             "color_space", space, "color_transfer", transfer, "color_primaries", primaries,
                             "nb_frames", Long.toString(CLIP_MS * FRAME_RATE / 1000)};
    }

    private static final String[] HEVC_MAIN_BT709 = stream("hevc", "Main", "yuv420p", "bt709", "bt709", "bt709");
    private static final String[] HEVC_MAIN10_HLG =
        stream("hevc", "Main 10", "yuv420p10le", "bt2020nc", "arib-std-b67", "bt2020");
    private static final String[] HEVC_MAIN10_PQ =
        stream("hevc", "Main 10", "yuv420p10le", "bt2020nc", "smpte2084", "bt2020");
    private static final String[] AVC_HIGH_BT709 = stream("h264", "High", "yuv420p", "bt709", "bt709", "bt709");

    static double hlgSignalToSdrLuma(int code10) {
        double signal = (code10 - 64) / 876.0;
        double scene = signal <= 0.5 ? signal * signal / 3 : (Math.exp((signal - HLG_C) / HLG_A) + HLG_B) / 12;
        // On a grey the OOTF is the luminance to the system gamma.
        return sdrLuma(Math.pow(scene, HLG_SDR_SYSTEM_GAMMA));
    }

    static double pqNits(int code10) {
        double t = Math.pow((code10 - 64) / 876.0, 1 / PQ_M2);
        return PQ_PEAK_NITS * Math.pow(Math.max(t - PQ_C1, 0) / (PQ_C2 - PQ_C3 * t), 1 / PQ_M1);
    }

    /** 8-bit limited-range luma of a linear SDR level (1 = SDR white). */
    static double sdrLuma(double linear) {
        return 16 + 219 * Math.pow(Math.min(Math.max(linear, 0), 1), 1 / SDR_GAMMA);
    }

    static List<ExportCase> exportCases() {
        List<ExportCase> cases = new ArrayList<>();
        cases.add(new ExportCase("SDR clip to HEVC 8-bit: Main, BT.709", Clip.SDR, VideoCodecType.HEVC, 8,
                                 ContentColorType.SDR, HEVC_MAIN_BT709, SDR_BRIGHT, SDR_DARK, SAME_TOLERANCE_8, false));
        // Ten bits are an HDR format: an SDR colour keeps the SDR profile and the picture.
        cases.add(new ExportCase("SDR clip to HEVC 10-bit of SDR colour: Main, BT.709, the picture kept", Clip.SDR,
                                 VideoCodecType.HEVC, 10, ContentColorType.SDR, HEVC_MAIN_BT709, SDR_BRIGHT, SDR_DARK,
                                 SAME_TOLERANCE_8, false));
        cases.add(new ExportCase("HLG clip to HEVC 10-bit HLG: Main 10, BT.2020 HLG, the picture kept", Clip.HLG,
                                 VideoCodecType.HEVC, 10, ContentColorType.HLG, HEVC_MAIN10_HLG, HLG_BRIGHT, HLG_DARK,
                                 SAME_TOLERANCE_10, false));
        cases.add(new ExportCase("PQ clip to HEVC 10-bit HDR10: Main 10, BT.2020 PQ, static metadata, the picture kept",
                                 Clip.PQ, VideoCodecType.HEVC, 10, ContentColorType.HDR10_PLUS, HEVC_MAIN10_PQ,
                                 PQ_PEAK, PQ_DARK, SAME_TOLERANCE_10, true));
        cases.add(new ExportCase("HLG clip to SDR H.264: BT.709, tone-mapped by the HLG conversion", Clip.HLG,
                                 VideoCodecType.H264, 8, ContentColorType.SDR, AVC_HIGH_BT709,
                                 hlgSignalToSdrLuma(HLG_BRIGHT), hlgSignalToSdrLuma(HLG_DARK), SDR_TOLERANCE, false));
        // The tone curve maps the content's peak to SDR white and keeps levels below its knee (5 cd/m²).
        cases.add(new ExportCase("PQ clip to SDR H.264: the content peak at SDR white, dark levels linear", Clip.PQ,
                                 VideoCodecType.H264, 8, ContentColorType.SDR, AVC_HIGH_BT709, sdrLuma(1.0),
                                 sdrLuma(pqNits(PQ_DARK) / SDR_WHITE_NITS), SDR_TOLERANCE, false));
        return cases;
    }

    /** A controller that ends the wait at the export's completion or its first error. */
    static final class ExportListener extends ZUController {
        final CountDownLatch done = new CountDownLatch(1);
        volatile boolean written;
        volatile String failure;

        @Override
        public void onControllerEvent(int type, int detail, int extension, long extension2) {
            if (type == EVENT_EXPORT_WRITTEN) {
                written = true;
                done.countDown();
            } else if (type == EVENT_ERROR) {
                failure = "error event, detail " + detail;
                done.countDown();
            }
        }

        @Override
        public void onControllerEvent(int type, int detail, int elementType, int elementId) {
            if (type == EVENT_ITEM_ERROR) {
                failure = "item error, detail " + detail + ", element " + elementType + ":" + elementId;
                done.countDown();
            }
        }
    }

    /** Something to do with the engine after the export completed and before it is finalised. */
    interface AfterExport {
        void run(NativeInterface engine) throws Exception;
    }

    private final Path work;

    private HdrExportTests(Path work) {
        this.work = work;
    }

    // ---- tools

    private static byte[] run(List<String> command) throws IOException, InterruptedException {
        Process process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (InputStream in = process.getInputStream()) {
            in.transferTo(out);
        }
        if (!process.waitFor(TOOL_TIMEOUT_S, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new Failure("timed out: " + command);
        }
        check(process.exitValue() == 0, "exit " + process.exitValue() + ": " + command);
        return out.toByteArray();
    }

    /** A clip of two flat grey patches, left and right, with the colour tags and metadata of its kind. */
    private void makeClip(Clip clip) throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                                             "-i"));
        String source = "nullsrc=s=" + WIDTH + "x" + HEIGHT + ":r=" + FRAME_RATE + ":d=" + CLIP_MS / 1000.0;
        String patches = "geq=lum='if(lt(X,W/2),%d,%d)':cb=%d:cr=%d";
        switch (clip) {
            case SDR:
                command.add(source + ",format=yuv420p," + String.format(patches, clip.bright, clip.dark, 128, 128));
                command.addAll(Arrays.asList("-c:v", "libx264", "-preset", "ultrafast", "-crf", "12",
                                             "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                             "-color_range", "tv"));
                break;
            default: {
                boolean pq = clip == Clip.PQ;
                command.add(source + ",format=yuv420p10le," + String.format(patches, clip.bright, clip.dark, 512, 512));
                String transfer = pq ? "smpte2084" : "arib-std-b67";
                String params = "log-level=error:crf=12:colorprim=bt2020:colormatrix=bt2020nc:range=limited:transfer=" +
                                transfer;
                // A 4000 cd/m² mastering display, unlike the exported one.
                if (pq) {
                    params += ":hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)" +
                              "L(40000000,50):max-cll=" + PQ_CONTENT_LIGHT + ",400";
                }
                command.addAll(Arrays.asList("-c:v", "libx265", "-preset", "ultrafast", "-x265-params", params,
                                             "-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace",
                                             "bt2020nc", "-color_range", "tv", "-tag:v", "hvc1"));
                break;
            }
        }
        command.add(work.resolve(clip.file).toString());
        run(command);
    }

    /** ffprobe's flat "key=value" lines of the first video stream and its first frame, quotes removed. */
    private static Map<String, String> probe(Path file) throws Exception {
        String text = new String(run(Arrays.asList("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams",
                                                   "-show_frames", "-read_intervals", "%+#1", "-of", "flat",
                                                   file.toString())));
        Map<String, String> values = new HashMap<>();
        for (String line : text.split("\n")) {
            int at = line.indexOf('=');
            if (at > 0) {
                values.put(line.substring(0, at), line.substring(at + 1).replace("\"", ""));
            }
        }
        return values;
    }

    /** The first frame's side data of a type, by its keys without their prefix; empty when it has none. */
    private static Map<String, String> sideData(Map<String, String> probed, String type) {
        Map<String, String> found = new HashMap<>();
        for (Map.Entry<String, String> entry : probed.entrySet()) {
            String key = entry.getKey();
            if (key.startsWith("frames.frame.0.") && key.endsWith(".side_data_type") && entry.getValue().equals(type)) {
                String prefix = key.substring(0, key.length() - "side_data_type".length());
                probed.forEach((k, v) -> {
                    if (k.startsWith(prefix)) found.put(k.substring(prefix.length()), v);
                });
            }
        }
        return found;
    }

    /** Mean luma of an 8×8 block at the middle of the left or right half of a frame. */
    private static double patchLuma(byte[] plane, int bytesPerSample, boolean left) {
        final int block = 8;
        int x0 = (left ? WIDTH / 4 : 3 * WIDTH / 4) - block / 2;
        int y0 = HEIGHT / 2 - block / 2;
        double sum = 0;
        for (int y = y0; y < y0 + block; y++) {
            for (int x = x0; x < x0 + block; x++) {
                int at = (y * WIDTH + x) * bytesPerSample;
                sum += bytesPerSample == 1 ? plane[at] & 0xff : (plane[at] & 0xff) | (plane[at + 1] & 0xff) << 8;
            }
        }
        return sum / (block * block);
    }

    /** The picture of the probed frame in its own 4:2:0 layout (gray formats would rescale to full range). */
    private static byte[] picture(Path file, int bytesPerSample) throws Exception {
        byte[] picture = run(Arrays.asList("ffmpeg", "-nostdin", "-v", "error", "-i", file.toString(), "-vf",
                                           "select=eq(n\\," + PROBED_FRAME + ")", "-frames:v", "1", "-f", "rawvideo",
                                           "-pix_fmt", bytesPerSample == 1 ? "yuv420p" : "yuv420p10le", "-"));
        eq(WIDTH * HEIGHT * 3 / 2 * bytesPerSample, picture.length, "picture bytes of frame " + PROBED_FRAME);
        return picture;
    }

    // ---- export through the natives

    private static void add(NativeInterface engine, com.korvane.morpa.Common.Object.Element element) {
        engine.create(element);
        engine.update(element);
    }

    /**
     * Exports the clip alone on a media layer with these settings, with the preview settings given first when
     * there are some; `after` runs before the engine goes.
     */
    private Path export(Clip clip, ExportInfo info, PreviewInfo preview, String output, AfterExport after)
        throws Exception {
        Path file = work.resolve(output);
        NativeInterface engine = new NativeInterface();
        ExportListener listener = new ExportListener();
        engine.createFramework(listener);
        if (preview != null) {
            engine.setPreviewInfo(preview);
        }
        try (FileOutputStream out = new FileOutputStream(file.toFile())) {
            info.fd = out.getFD();
            engine.setExportInfo(info);
            engine.initializeFramework(null, WIDTH, HEIGHT, WIDTH, HEIGHT, ViewMode.EXPORT, FrameworkType.EDITOR);

            Video content = new Video(1, "clip");
            content.filePath = work.resolve(clip.file).toString();
            content.width = WIDTH;
            content.height = HEIGHT;
            content.duration = CLIP_MS;
            content.colorType = clip.color;
            add(engine, content);
            VideoItem item = new VideoItem(2, "item");
            item.content = content;
            item.duration = CLIP_MS;
            item.startContentTime = 0;
            item.endContentTime = CLIP_MS;
            item.volume = 100;
            item.panel.width = WIDTH;
            item.panel.height = HEIGHT;
            add(engine, item);
            MediaLayer layer = new MediaLayer(10, "media");
            layer.volume = 100;
            layer.panel.width = WIDTH;
            layer.panel.height = HEIGHT;
            add(engine, layer);
            engine.attach(layer, item.id);
            LayerGroup root = new LayerGroup(0, "");
            add(engine, root);
            engine.attach(root, layer.id);

            engine.show();
            engine.play();
            check(listener.done.await(EXPORT_TIMEOUT_S, TimeUnit.SECONDS),
                  "no completion event within " + EXPORT_TIMEOUT_S + " s");
            check(listener.written, "export failed: " + listener.failure);
            if (after != null) {
                after.run(engine);
            }
        } finally {
            engine.finalizeFramework();
            engine.releaseFramework();
        }
        return file;
    }

    private static ExportInfo settings(VideoCodecType codec, int bitDepth, ContentColorType color) {
        ExportInfo info = new ExportInfo();
        info.width = WIDTH;
        info.height = HEIGHT;
        info.bitDepth = bitDepth;
        info.frameRate = FRAME_RATE;
        info.videocodectype = codec;
        info.bitRate = BIT_RATE;
        info.preserveAudio = true;
        info.contentColorType = color;
        info.bFrameMode = FrameEncodeType.B_FRAME_OFF;
        info.contentOrigin = ContentOriginType.EDITED;
        return info;
    }

    private static void near(double expected, double actual, double tolerance, String what) {
        check(Math.abs(expected - actual) <= tolerance,
              what + ": expected " + String.format("%.1f", expected) + " ± " + tolerance + " but was " +
              String.format("%.1f", actual));
    }

    private void exports(boolean hdrOnly) {
        int index = 0;
        for (ExportCase c : exportCases()) {
            if (hdrOnly && !c.hdrOutput) continue;
            String output = "out" + index++ + ".mp4";
            test(c.name, () -> {
                Path file = export(c.clip, settings(c.codec, c.bitDepth, c.color), null, output, null);
                Map<String, String> probed = probe(file);
                for (int i = 0; i < c.stream.length; i += 2) {
                    eq(c.stream[i + 1], probed.get("streams.stream.0." + c.stream[i]), c.stream[i]);
                }
                Map<String, String> mastering = sideData(probed, "Mastering display metadata");
                Map<String, String> light = sideData(probed, "Content light level metadata");
                if (c.hdr10Metadata) {
                    for (String[] kv : HDR10_MASTERING) eq(kv[1], mastering.get(kv[0]), "mastering display " + kv[0]);
                    for (String[] kv : HDR10_LIGHT_LEVEL) eq(kv[1], light.get(kv[0]), "content light level " + kv[0]);
                } else {
                    check(mastering.isEmpty() && light.isEmpty(), "HDR10 metadata on a file without it: " + mastering);
                }
                byte[] plane = picture(file, c.bytesPerSample);
                near(c.bright, patchLuma(plane, c.bytesPerSample, true), c.tolerance, "bright patch luma");
                near(c.dark, patchLuma(plane, c.bytesPerSample, false), c.tolerance, "dark patch luma");
            });
        }
    }

    // ---- HDR still capture

    private static int[] rgba(Bitmap bitmap, int x, int y) {
        ByteBuffer pixels = ByteBuffer.allocate(bitmap.getByteCount());
        bitmap.copyPixelsToBuffer(pixels);
        int at = y * bitmap.getRowBytes() + x * 4;
        byte[] p = pixels.array();
        return new int[] {p[at] & 0xff, p[at + 1] & 0xff, p[at + 2] & 0xff, p[at + 3] & 0xff};
    }

    private void capture() {
        test("an HDR still of an HLG picture is an SDR bitmap with a gain map that lifts its bright patch", () -> {
            final Bitmap[] still = new Bitmap[1];
            // The last exported picture stays on the graphics engine's screen.
            export(Clip.HLG_PEAK, settings(VideoCodecType.HEVC, 10, ContentColorType.HLG),
                   new PreviewInfo(ContentColorType.HLG), "capture.mp4",
                   engine -> still[0] = engine.captureGlimraFrame(null, WIDTH, HEIGHT, 0, 0));
            Bitmap main = still[0];
            check(main != null, "no bitmap");
            eq(WIDTH, main.getWidth(), "width");
            eq(HEIGHT, main.getHeight(), "height");
            eq(Bitmap.Config.ARGB_8888, main.getConfig(), "config");
            Gainmap gainmap = main.getGainmap();
            check(gainmap != null, "no gain map");
            Bitmap map = gainmap.getGainmapContents();
            check(map != null && map.getWidth() > 0 && map.getWidth() <= WIDTH && map.getHeight() <= HEIGHT,
                  "gain map size");

            int[] bright = rgba(main, WIDTH / 4, HEIGHT / 2);
            int[] dark = rgba(main, 3 * WIDTH / 4, HEIGHT / 2);
            for (int[] px : new int[][] {bright, dark}) {
                check(Math.abs(px[0] - px[1]) <= 2 && Math.abs(px[1] - px[2]) <= 2, "not grey: " + Arrays.toString(px));
            }
            check(bright[0] > dark[0] && dark[0] > 0, "patches " + bright[0] + " and " + dark[0]);
            // The HLG patch lies above SDR white, so the map holds a boost there and none on the dark patch.
            float ratioMax = gainmap.getRatioMax()[0];
            check(ratioMax > 1.5f, "no headroom: ratio max " + ratioMax);
            int boostBright = rgba(map, map.getWidth() / 4, map.getHeight() / 2)[0];
            int boostDark = rgba(map, 3 * map.getWidth() / 4, map.getHeight() / 2)[0];
            check(boostBright > boostDark, "gain " + boostBright + " over the bright patch, " + boostDark + " over the dark");
        });
    }

    private static void deleteTree(Path root) throws IOException {
        try (Stream<Path> paths = Files.walk(root)) {
            paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
        }
    }

    public static void main(String[] args) throws Exception {
        boolean hdrOnly = args.length > 0 && args[0].equals("hdr");
        System.loadLibrary("cutline");
        Path work = Files.createTempDirectory("hdr-export");
        HdrExportTests tests = new HdrExportTests(work);
        try {
            for (Clip clip : Clip.values()) {
                tests.makeClip(clip);
            }
            tests.exports(hdrOnly);
            if (!hdrOnly) {
                tests.capture();
            }
        } finally {
            deleteTree(work);
        }
        tests.finishAndReturn();
    }
}
