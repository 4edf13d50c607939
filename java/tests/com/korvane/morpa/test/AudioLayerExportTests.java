package com.korvane.morpa.test;

import java.io.File;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;

/**
 * Sounds on an audio layer under a silent clip, exported through the natives: two items one after the other, each
 * heard at its source's level and pitch over its own span, and the export's audio track as long as the timeline.
 * The first item is a WAV in each form a phone plays (24-bit with the plain and the extensible header, 32-bit
 * integer, 8-bit, G.711 mu-law and A-law, 16-bit at 8 kHz), or a WAV whose codec no decoder takes or whose format
 * no audio pipe takes: that item is reported and silent, and the one after it is still heard. An MP3 whose LAME tag states the
 * encoder's delay is heard without that delay: a gap in its tone where it is.
 */
public final class AudioLayerExportTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 120_000;
    private static final long SOUND_MS = 1500;
    private static final long TIMELINE_MS = 2 * SOUND_MS;
    private static final int SAMPLE_RATE = 48_000;
    // The sounds' own rate, that of music files.
    private static final int SOURCE_RATE = 44_100;
    private static final int FIRST_TONE_HZ = 440;
    private static final int SECOND_TONE_HZ = 660;
    // Kept clear of each item's edges, where the sound may fade in or out.
    private static final double SPAN_MARGIN_S = 0.1;
    private static final double MAX_LEVEL_ERROR_DB = 1.0;
    private static final double MAX_PITCH_ERROR = 0.01;
    private static final double MAX_SILENCE_DBFS = -60;
    // An AAC frame at 48 kHz and a little more.
    private static final double LENGTH_TOLERANCE_S = 0.03;
    // An item error's detail when the item cannot be prepared, and the element type of items.
    private static final int ITEM_NOT_PREPARED = 1;
    private static final int ELEMENT_TYPE_ITEM = 1;
    private static final long MP3_MS = 2000;
    private static final double GAP_S = 1.0;
    private static final double GAP_LENGTH_S = 0.1;
    private static final double HALF_LEVEL_DB = 6.02;
    private static final double MAX_GAP_OFFSET_S = 0.002;
    private static final int WAVE_FORMAT_PCM = 1;
    private static final int WAVE_FORMAT_FMT_BYTES = 16;
    // The first sound's "codec" when it is a file of random bytes named .wav.
    private static final String RANDOM_BYTES = "random";
    // ... and when it is a named pipe that nobody writes to.
    private static final String NAMED_PIPE = "pipe";
    private static final long RANDOM_SEED = 1;

    private File dir;

    /**
     * The first sound of the timeline: ffmpeg's codec for it, whether its WAV header is the plain one, whether it is
     * heard (or reported and silent), its rate and channels.
     */
    private static final class First {
        final String name;
        final String codec;
        final boolean plainHeader;
        final boolean decodable;
        // The channels of the float WAV after it.
        final int secondChannels;
        final int rate;
        final int channels;

        First(String name, String codec, boolean plainHeader, boolean decodable) {
            this(name, codec, plainHeader, decodable, 2);
        }

        First(String name, String codec, boolean plainHeader, boolean decodable, int secondChannels) {
            this(name, codec, plainHeader, decodable, secondChannels, SOURCE_RATE, 2);
        }

        First(String name, String codec, boolean decodable, int rate, int channels) {
            this(name, codec, false, decodable, 2, rate, channels);
        }

        First(String name, String codec, boolean plainHeader, boolean decodable, int secondChannels, int rate,
              int channels) {
            this.name = name;
            this.codec = codec;
            this.plainHeader = plainHeader;
            this.decodable = decodable;
            this.secondChannels = secondChannels;
            this.rate = rate;
            this.channels = channels;
        }
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("cutline_jni_probe");
        System.loadLibrary("cutline");
        AudioLayerExportTests tests = new AudioLayerExportTests();
        tests.dir = EditSession.scratchDir("audio-layer-export");
        First[] firsts = {
            new First("24-bit WAV, plain header", "pcm_s24le", true, true),
            new First("24-bit WAV, extensible header", "pcm_s24le", false, true),
            new First("32-bit integer WAV", "pcm_s32le", false, true),
            new First("AC-3 WAV", "ac3", false, false),
            new First("24-bit WAV", "pcm_s24le", false, true, 1),
            new First("AC-3 WAV", "ac3", false, false, 1),
            new First("WAV of random bytes", RANDOM_BYTES, false, false),
            new First("Named pipe", NAMED_PIPE, false, false),
            // Voice-recorder rates: one packet of the file holds a quarter or half a second.
            new First("16-bit WAV at 8 kHz, mono", "pcm_s16le", true, 8_000, 1),
            new First("8-bit WAV at 22.05 kHz, mono", "pcm_u8", true, 22_050, 1),
            new First("mu-law WAV at 8 kHz, mono", "pcm_mulaw", true, 8_000, 1),
            new First("A-law WAV at 8 kHz, mono", "pcm_alaw", true, 8_000, 1),
            // A rate the sample-rate converter has no code for.
            new First("WAV at 7 kHz", "pcm_s16le", false, 7_000, 1),
        };
        for (First first : firsts) {
            String name = first.name + " then a " + (first.secondChannels == 1 ? "mono " : "") + "float WAV on the "
                          + "audio layer";
            tests.test(name + (first.decodable ? ": both heard" : ": the second still heard"),
                       () -> tests.exported(first));
        }
        for (int rate : new int[] {44_100, 22_050}) {
            tests.test("MP3 at " + rate + " Hz with its LAME tag: the tone's gap is heard at its place",
                       () -> tests.mp3GapInPlace(rate));
        }
        tests.finish();
    }

    /** Where the sound's gap starts (seconds): the first millisecond after half a second at under half its level. */
    private static double gapStartS(short[] samples, double toneDbfs) {
        final int window = SAMPLE_RATE / 1000;
        for (int i = SAMPLE_RATE / 2; i + window <= samples.length; i++) {
            if (dbfs(samples, i / (double) SAMPLE_RATE, (i + window) / (double) SAMPLE_RATE) < toneDbfs - HALF_LEVEL_DB) {
                return i / (double) SAMPLE_RATE;
            }
        }
        return -1;
    }

    /** A 1 kHz tone with a gap at 1 s, in MP3 with libmp3lame's LAME tag, alone on the audio layer. */
    private void mp3GapInPlace(int rate) throws Exception {
        File clip = new File(dir, "silent-clip-mp3.mp4");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=" + EditSession.WIDTH + "x" + EditSession.HEIGHT + ":rate="
                            + EditSession.FRAME_RATE,
                        "-t", Double.toString(MP3_MS / 1000.0), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-an",
                        clip.getPath());
        File mp3 = new File(dir, "gap-" + rate + ".mp3");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "aevalsrc='if(between(t," + GAP_S + "," + (GAP_S + GAP_LENGTH_S) + "),0,0.125*sin(2*PI*1000*t))'"
                            + ":s=" + rate + ":d=" + MP3_MS / 1000.0,
                        "-c:a", "libmp3lame", "-b:a", "128k", mp3.getPath());
        File out = new File(dir, "export-" + mp3.getName() + ".mp4");
        try (EditSession session = EditSession.export(out, EditSession.exportInfo())) {
            session.buildTimelineWithSounds(clip, MP3_MS, new File[] {mp3}, MP3_MS);
            check(session.runExport(EXPORT_WAIT_MS), "the export failed: " + session.events.text());
        }
        short[] exported = sound(out);
        double toneDb = dbfs(exported, GAP_S / 2, GAP_S - SPAN_MARGIN_S);
        // Measured the same way, the source's gap starts where the ffmpeg tool decodes it.
        double sourceGapS = gapStartS(sound(mp3), toneDb);
        double gapS = gapStartS(exported, toneDb);
        System.out.println("MP3 at " + rate + " Hz: gap at " + String.format("%.2f", gapS * 1000) + " ms, source's at "
                           + String.format("%.2f", sourceGapS * 1000) + " ms");
        check(Math.abs(gapS - sourceGapS) <= MAX_GAP_OFFSET_S,
              "the gap is " + (gapS - sourceGapS) * 1000 + " ms off its place");
    }

    /** A tone in both channels (ffmpeg's sine: amplitude 1/8, -21 dBFS) at 44.1 kHz in the codec, in WAV. */
    private File tone(String name, int hz, String codec) throws Exception {
        return tone(name, hz, codec, 2, SOURCE_RATE);
    }

    /** The tone in each of `channels` channels (1 or 2) at the rate. */
    private File tone(String name, int hz, String codec, int channels, int rate) throws Exception {
        File out = new File(dir, name + ".wav");
        if (codec.equals(NAMED_PIPE)) {
            return EditSession.namedPipe(dir, name + ".wav");
        }
        if (codec.equals(RANDOM_BYTES)) {
            byte[] bytes = new byte[(int) (SOURCE_RATE * 4 * SOUND_MS / 1000)];
            new java.util.Random(RANDOM_SEED).nextBytes(bytes);
            Files.write(out.toPath(), bytes);
            return out;
        }
        EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=" + hz + ":sample_rate=" + rate, "-t",
                        Double.toString(SOUND_MS / 1000.0), "-af",
                        channels == 1 ? "pan=mono|c0=c0" : "pan=stereo|c0=c0|c1=c0", "-c:a", codec, out.getPath());
        return out;
    }

    /**
     * The WAV with its format chunk in the plain 16-byte form (format tag PCM) in place of ffmpeg's extensible one,
     * which it writes for every sample of more than 16 bits.
     */
    private static File withPlainHeader(File wav) throws Exception {
        ByteBuffer in = ByteBuffer.wrap(Files.readAllBytes(wav.toPath())).order(ByteOrder.LITTLE_ENDIAN);
        ByteBuffer out = ByteBuffer.allocate(in.capacity()).order(ByteOrder.LITTLE_ENDIAN);
        final int riffHeaderBytes = 12;
        final int chunkHeaderBytes = 8;
        out.put(in.array(), 0, riffHeaderBytes);
        int pos = riffHeaderBytes;
        while (pos + chunkHeaderBytes <= in.capacity()) {
            int id = in.getInt(pos);
            int size = in.getInt(pos + 4);
            int body = pos + chunkHeaderBytes;
            if (id == 0x20746d66) {  // "fmt "
                out.putInt(id).putInt(WAVE_FORMAT_FMT_BYTES);
                out.putShort((short) WAVE_FORMAT_PCM);
                out.put(in.array(), body + 2, WAVE_FORMAT_FMT_BYTES - 2);
            } else {
                out.put(in.array(), pos, chunkHeaderBytes + Math.min(size, in.capacity() - body));
            }
            pos = body + size + (size & 1);
        }
        out.putInt(4, out.position() - chunkHeaderBytes);
        File plain = new File(wav.getPath().replace(".wav", "-plain.wav"));
        Files.write(plain.toPath(), java.util.Arrays.copyOf(out.array(), out.position()));
        check(EditSession.run("ffprobe", "-v", "error", "-show_entries", "stream=codec_tag", "-of", "csv=p=0",
                              plain.getPath()).trim().equals("0x0001"), "plain header not written");
        return plain;
    }

    /** The file's left channel as 16-bit samples at 48 kHz, from its start. */
    private static short[] sound(File file) throws Exception {
        File pcm = new File(file.getPath() + ".pcm");
        EditSession.run("ffmpeg", "-v", "error", "-y", "-i", file.getPath(), "-vn", "-af", "pan=mono|c0=c0", "-ar",
                        Integer.toString(SAMPLE_RATE), "-f", "s16le", pcm.getPath());
        ByteBuffer bytes = ByteBuffer.wrap(Files.readAllBytes(pcm.toPath())).order(ByteOrder.LITTLE_ENDIAN);
        short[] samples = new short[bytes.remaining() / 2];
        bytes.asShortBuffer().get(samples);
        return samples;
    }

    /** The level in dBFS of the samples from one time to another (seconds). */
    private static double dbfs(short[] samples, double fromS, double toS) {
        int from = (int) Math.round(fromS * SAMPLE_RATE);
        int to = Math.min(samples.length, (int) Math.round(toS * SAMPLE_RATE));
        double sum = 0;
        for (int i = from; i < to; i++) {
            sum += (double) samples[i] * samples[i];
        }
        return 20 * Math.log10(Math.sqrt(sum / Math.max(1, to - from)) / 32768.0 + 1e-12);
    }

    /** The pitch (Hz) of the samples from one time to another (seconds), from their rising zero crossings. */
    private static double pitchHz(short[] samples, double fromS, double toS) {
        int from = (int) Math.round(fromS * SAMPLE_RATE);
        int to = Math.min(samples.length, (int) Math.round(toS * SAMPLE_RATE));
        int first = -1, last = -1, rises = 0;
        for (int i = from + 1; i < to; i++) {
            if (samples[i - 1] < 0 && samples[i] >= 0) {
                if (first < 0) {
                    first = i;
                } else {
                    rises++;
                }
                last = i;
            }
        }
        return rises == 0 ? 0 : rises * (double) SAMPLE_RATE / (last - first);
    }

    /** The pitch of one item's span of the timeline, without its edges. */
    private static double spanPitchHz(short[] samples, int item) {
        double start = item * SOUND_MS / 1000.0;
        return pitchHz(samples, start + SPAN_MARGIN_S, start + SOUND_MS / 1000.0 - SPAN_MARGIN_S);
    }

    /** The level of one item's span of the timeline, without its edges. */
    private static double spanDbfs(short[] samples, int item) {
        double start = item * SOUND_MS / 1000.0;
        return dbfs(samples, start + SPAN_MARGIN_S, start + SOUND_MS / 1000.0 - SPAN_MARGIN_S);
    }

    private void exported(First first) throws Exception {
        File clip = new File(dir, "silent-clip.mp4");
        if (!clip.exists()) {
            EditSession.run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=" + EditSession.WIDTH + "x" + EditSession.HEIGHT + ":rate="
                                + EditSession.FRAME_RATE,
                            "-t", Double.toString(TIMELINE_MS / 1000.0), "-c:v", "libx264", "-pix_fmt", "yuv420p",
                            "-an", clip.getPath());
        }
        File firstSound = tone("first-" + first.codec + "-" + first.rate + "-" + first.channels, FIRST_TONE_HZ,
                               first.codec, first.channels, first.rate);
        if (first.plainHeader) {
            firstSound = withPlainHeader(firstSound);
        }
        File secondSound = tone("second-" + first.secondChannels, SECOND_TONE_HZ, "pcm_f32le", first.secondChannels,
                                SOURCE_RATE);
        File out = new File(dir, "export-" + firstSound.getName() + ".mp4");
        int[] ids;
        String events;
        int itemErrors;
        try (EditSession session = EditSession.export(out, EditSession.exportInfo());
             EditSession.PipeRelease release = new EditSession.PipeRelease(firstSound)) {
            ids = session.buildTimelineWithSounds(clip, TIMELINE_MS, new File[] {firstSound, secondSound}, SOUND_MS);
            session.engine.show();
            session.engine.play();
            check(session.events.await(EditSession.EVENT_EXPORT_COMPLETED, 0, EXPORT_WAIT_MS) != null,
                  "the export did not complete: " + session.events.text());
            events = session.events.text();
            itemErrors = session.events.count(EditSession.EVENT_ELEMENT_ERROR);
        }
        double trackS = Double.parseDouble(EditSession.run(
            "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of", "csv=p=0",
            out.getPath()).trim());
        short[] exported = sound(out);
        double firstDb = spanDbfs(exported, 0);
        double secondDb = spanDbfs(exported, 1);
        double firstSourceDb = spanDbfs(sound(first.decodable ? firstSound : tone("first-s16", FIRST_TONE_HZ,
                                                                                  "pcm_s16le")), 0);
        double secondSourceDb = spanDbfs(sound(secondSound), 0);
        double firstHz = spanPitchHz(exported, 0);
        double secondHz = spanPitchHz(exported, 1);
        System.out.println(first.name + ": events " + events + "; first item " + String.format("%.1f", firstDb)
                           + " dBFS (source " + String.format("%.1f", firstSourceDb) + ") at "
                           + String.format("%.1f", firstHz) + " Hz, second " + String.format("%.1f", secondDb)
                           + " dBFS (source " + String.format("%.1f", secondSourceDb) + ") at "
                           + String.format("%.1f", secondHz) + " Hz, audio track " + trackS + " s");
        String itemFailed =
            EditSession.EVENT_ELEMENT_ERROR + "," + ITEM_NOT_PREPARED + "," + ELEMENT_TYPE_ITEM + "," + ids[0];
        if (first.decodable) {
            eq(0, itemErrors, "item errors in " + events);
        } else {
            check(events.contains(itemFailed), "the undecodable item is not reported: " + events);
            eq(1, itemErrors, "item errors in " + events);
        }

        check(Math.abs(trackS - TIMELINE_MS / 1000.0) <= LENGTH_TOLERANCE_S,
              "the audio track lasts " + trackS + " s for a timeline of " + TIMELINE_MS / 1000.0 + " s");
        if (first.decodable) {
            check(Math.abs(firstDb - firstSourceDb) <= MAX_LEVEL_ERROR_DB,
                  "the first item is at " + firstDb + " dBFS, its source at " + firstSourceDb);
            check(Math.abs(firstHz / FIRST_TONE_HZ - 1) <= MAX_PITCH_ERROR,
                  "the first item's tone is at " + firstHz + " Hz, its source's at " + FIRST_TONE_HZ);
        } else {
            check(firstDb <= MAX_SILENCE_DBFS, "the undecodable item is heard: " + firstDb + " dBFS");
        }
        check(Math.abs(secondDb - secondSourceDb) <= MAX_LEVEL_ERROR_DB,
              "the second item is at " + secondDb + " dBFS, its source at " + secondSourceDb);
        check(Math.abs(secondHz / SECOND_TONE_HZ - 1) <= MAX_PITCH_ERROR,
              "the second item's tone is at " + secondHz + " Hz, its source's at " + SECOND_TONE_HZ);
    }
}
