package com.korvane.morpa.test;

import android.view.PreviewWindow;

import java.io.File;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * An app that exits while the engine works: a child JVM starts an export (or plays a preview) through the natives
 * and calls System.exit(0) half-way, with the engine's threads still running. The process must end with status 0,
 * without a crash report of the VM and without a sanitizer report.
 */
public final class ExitTests extends TestProgram {
    private static final String CHILD_FLAG = "--child";
    private static final String EXITING = "exiting at ";
    private static final long CHILD_WAIT_S = 120;
    private static final long POSITION_WAIT_MS = 30_000;
    private static final long FRAME_WAIT_MS = 30_000;
    private static final long EXIT_AT_MS = 500;
    private static final int PLAYED_FRAMES = 5;
    // A slow encoder keeps the export running when the exit comes.
    private static final int SLOW_ENCODER_FRAME_MS = 20;
    private static final String[] CRASH_SIGNS = {"A fatal error has been detected", "AddressSanitizer",
                                                 "runtime error:", "Segmentation fault", "SIGSEGV"};

    private File dir;

    public static void main(String[] args) throws Exception {
        if (args.length == 3 && args[0].equals(CHILD_FLAG)) {
            runChild(args[1], new File(args[2]));
            return;
        }
        ExitTests tests = new ExitTests();
        tests.dir = EditSession.scratchDir("exit");
        EditSession.makeClip(tests.dir, "testsrc2", 440);
        EditSession.makeClip(tests.dir, "mandelbrot", 880);
        tests.test("System.exit during an export ends the process with status 0", () -> tests.exitDuring("export"));
        tests.test("System.exit during preview play ends the process with status 0",
                   () -> tests.exitDuring("preview"));
        tests.finish();
    }

    /** Runs the child JVM with this VM's options and checks how it ended. */
    private void exitDuring(String work) throws Exception {
        File errorFile = new File(dir, work + "-hs_err.log");
        File output = new File(dir, work + ".out");
        List<String> command = new ArrayList<>();
        command.add(new File(System.getProperty("java.home"), "bin/java").getPath());
        command.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments());
        command.add("-XX:ErrorFile=" + errorFile.getPath());
        command.add("-Djava.class.path=" + System.getProperty("java.class.path"));
        command.add(ExitTests.class.getName());
        command.add(CHILD_FLAG);
        command.add(work);
        command.add(dir.getPath());
        Process child = new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(output).start();
        if (!child.waitFor(CHILD_WAIT_S, TimeUnit.SECONDS)) {
            child.destroyForcibly();
            throw new Failure("the process did not end within " + CHILD_WAIT_S + " s");
        }
        String text = new String(Files.readAllBytes(output.toPath()), StandardCharsets.UTF_8);
        check(text.contains(EXITING), "the child did not reach the exit:\n" + text);
        eq(0, child.exitValue(), "exit status; output:\n" + text);
        check(!errorFile.exists(), "the VM wrote a crash report: " + errorFile);
        for (String sign : CRASH_SIGNS) {
            check(!text.contains(sign), "crash report in the output:\n" + text);
        }
    }

    private static void runChild(String work, File dir) throws Exception {
        loadLibraries();
        File first = new File(dir, "testsrc2.mp4");
        File second = new File(dir, "mandelbrot.mp4");
        // The sessions stay open: the app exits with the engine at work.
        if (work.equals("export")) {
            Probe.delayEncoderInput(SLOW_ENCODER_FRAME_MS);
            EditSession session = EditSession.export(new File(dir, "exit.mp4"), EditSession.exportInfo());
            session.buildTimeline(first, second);
            session.engine.show();
            session.engine.play();
            session.awaitExportPosition(EXIT_AT_MS, POSITION_WAIT_MS);
            System.out.println(EXITING + session.engine.getExportPosition() + " ms of the export");
        } else {
            PreviewWindow window = new PreviewWindow(EditSession.WIDTH, EditSession.HEIGHT);
            EditSession session = EditSession.preview(window.getSurface());
            session.buildTimeline(first, second);
            session.engine.show();
            check(session.events.await(EditSession.EVENT_SHOW_DONE, 0, FRAME_WAIT_MS) != null, "no show-done event");
            int shown = window.getFrameCount();
            session.engine.play();
            check(window.waitForFrames(shown + PLAYED_FRAMES, FRAME_WAIT_MS), "no frames played");
            System.out.println(EXITING + session.engine.getCurrentMediaPosition() + " ms of the preview");
        }
        System.out.flush();
        System.exit(0);
    }
}
