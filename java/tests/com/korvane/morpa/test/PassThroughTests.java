package com.korvane.morpa.test;

import android.view.PreviewWindow;

import com.korvane.morpa.Common.Object.ExportInfo;

import java.io.File;
import java.io.FileOutputStream;

/**
 * Pass-through export through the natives: a single unedited clip exported with settings that match it, in
 * rewrite mode, has its compressed video samples copied, so the output's video samples are the input's byte for
 * byte (compared by ffprobe's per-packet hashes).
 */
public final class PassThroughTests extends TestProgram {
    private static final long EXPORT_WAIT_MS = 60_000;

    private File dir;
    private File clip;

    public static void main(String[] args) throws Exception {
        System.loadLibrary("cutline_jni_probe");
        System.loadLibrary("cutline");
        PassThroughTests tests = new PassThroughTests();
        tests.dir = EditSession.scratchDir("pass-through");
        tests.clip = EditSession.makeClip(tests.dir, "testsrc2", 440);
        tests.test("an unedited clip with matching settings is copied sample for sample", tests::copied);
        tests.finish();
    }

    /** The video samples' hashes, one line each, in file order. */
    private static String videoSamples(File file) throws Exception {
        return EditSession.run("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=data_hash", "-show_data_hash", "MD5", "-of", "csv=p=0", file.getPath());
    }

    private void copied() throws Exception {
        File out = new File(dir, "copy.mp4");
        ExportInfo info = EditSession.exportInfo();
        info.rewriteMode = true;
        PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
        try (FileOutputStream output = new FileOutputStream(out);
             EditSession session = EditSession.preview(window.getSurface())) {
            info.fd = output.getFD();
            session.buildTimeline(clip);
            session.engine.show();
            session.switchToExport(info, EXPORT_WAIT_MS);
            check(session.runExport(EXPORT_WAIT_MS), "export failed: " + session.events.text());
        } finally {
            window.release();
        }
        String input = videoSamples(clip);
        check(!input.isEmpty(), "no samples in the clip");
        eq(input, videoSamples(out), "video samples of the copy");
    }
}
