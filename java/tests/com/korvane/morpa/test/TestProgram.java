package com.korvane.morpa.test;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** A small test runner: named cases, checks that throw, and a closing "N passed, N failed" line. */
abstract class TestProgram {
    interface Case {
        void run() throws Exception;
    }

    static final class Failure extends RuntimeException {
        Failure(String message) {
            super(message);
        }
    }

    private int passed;
    private final List<String> failed = new ArrayList<>();

    /** Loads the probe library first, so that the engine's load hook runs with the log captured. */
    static void loadLibraries() {
        System.loadLibrary("cutline_jni_probe");
        Probe.startLogCapture();
        System.loadLibrary("cutline");
    }

    void test(String name, Case body) {
        try {
            body.run();
            passed++;
            System.out.println("[ PASS ] " + name);
        } catch (Throwable t) {
            failed.add(name);
            System.out.println("[ FAIL ] " + name + ": " + t);
            t.printStackTrace(System.out);
        }
    }

    /**
     * Prints the summary. On a failure the exit code is the number of failed cases (capped); otherwise main may
     * return, so that the JVM shuts down the ordinary way, waiting for every non-daemon thread.
     */
    void finishAndReturn() {
        System.out.println(passed + " passed, " + failed.size() + " failed");
        if (!failed.isEmpty()) {
            System.out.println("failed: " + failed);
            System.exit(Math.min(failed.size(), 100));
        }
    }

    /** Prints the summary; the exit code is the number of failed cases (capped). */
    void finish() {
        System.out.println(passed + " passed, " + failed.size() + " failed");
        if (!failed.isEmpty()) {
            System.out.println("failed: " + failed);
        }
        System.exit(Math.min(failed.size(), 100));
    }

    static void check(boolean condition, String what) {
        if (!condition) {
            throw new Failure(what);
        }
    }

    static void eq(Object expected, Object actual, String what) {
        if (expected == null ? actual != null : !expected.equals(actual)) {
            throw new Failure(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    /** The "key=value" lines of a describe text. */
    static Map<String, String> fields(String text) {
        check(text != null && !text.startsWith("refused") && !text.equals("null"), "not an object: " + text);
        Map<String, String> map = new HashMap<>();
        for (String line : text.split("\n")) {
            int at = line.indexOf('=');
            if (at > 0) {
                map.put(line.substring(0, at), line.substring(at + 1));
            }
        }
        return map;
    }

    /** Checks pairs of key and expected value against a describe text. */
    static void expect(String text, String... keyValues) {
        Map<String, String> map = fields(text);
        for (int i = 0; i < keyValues.length; i += 2) {
            eq(keyValues[i + 1], map.get(keyValues[i]), keyValues[i] + " in\n" + text);
        }
    }

    static void expectRefused(String text, String reasonPart) {
        check(text.startsWith("refused: ") && text.contains(reasonPart),
              "expected a refusal naming '" + reasonPart + "' but got: " + text);
    }

    /** True when a captured line of the tag holds exactly this message. */
    static boolean logged(String[] lines, String tag, String message) {
        return Arrays.stream(lines).anyMatch(l -> l.endsWith(" " + tag + "|" + message));
    }

    static long countLogged(String[] lines, String tag, String message) {
        return Arrays.stream(lines).filter(l -> l.endsWith(" " + tag + "|" + message)).count();
    }

    static boolean loggedContaining(String[] lines, String tag, String part) {
        return Arrays.stream(lines).anyMatch(l -> l.contains(" " + tag + "|") && l.contains(part));
    }

    static void expectLogged(String[] lines, String tag, String message) {
        check(logged(lines, tag, message), "no log line " + tag + "|" + message + " in\n" + String.join("\n", lines));
    }

    static String matrixText(float[] values) {
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < values.length; i++) {
            text.append(i == 0 ? "" : ",").append(format(values[i]));
        }
        return text.toString();
    }

    /** A float as C's %g prints it for the short values the tests use. */
    static String format(float value) {
        if (value == (long) value) {
            return Long.toString((long) value);
        }
        return Float.toString(value);
    }
}
