package com.korvane.morpa.test;

import com.korvane.morpa.Common.Object.AnalyzeInfo;
import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.PreviewInfo;

import java.io.FileDescriptor;

/** Test-only natives of the probe library: the parser's results and the stored edit model as text, and the log. */
final class Probe {
    private Probe() {}

    /** "key=value" lines of the parsed element, "null" for none, or "refused: reason". */
    static native String describe(Element element, boolean identityOnly);

    /** The element the edit model holds under the kind and id, as describe gives it. */
    static native String describeStored(int elementType, int id);

    static native String describeExportInfo(ExportInfo info, FileDescriptor javaFd);

    static native String describePreviewInfo(PreviewInfo info);

    static native String describeAnalyzeInfo(AnalyzeInfo info);

    /** The first byteCount bytes of a parsed image's pixel copy, in hex; "none" without one. */
    static native String imageBuffer(Element image, int byteCount);

    static native void startLogCapture();

    /** Lines logged since the last call, as "priority tag|message". */
    static native String[] takeLogs();
}
