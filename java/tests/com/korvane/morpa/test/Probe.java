package com.korvane.morpa.test;

import android.graphics.Bitmap;

import com.korvane.morpa.Common.Object.AnalyzeInfo;
import com.korvane.morpa.Common.Object.DoodleStroke;
import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.PreviewInfo;

import java.io.FileDescriptor;
import java.util.ArrayList;

/**
 * Test-only natives of the probe library: the parser's results and the stored edit model as text, bitmaps built
 * from known buffers, engine events injected into a Java listener, and the log.
 */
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

    /** A native listener for the controller object, as createFramework makes one; a handle for inject. */
    static native long newListener(Object controller);

    static native void releaseListener(long listener);

    /**
     * Delivers an engine event to the listener. kind: "controller", "animation", "analyzer" or "portrait" (whose
     * items go into the nested task). items: "name=i:1;name=l:2;name=f:0.5", or a value made from the arrays:
     * "value=matrix" (16 floats), "value=filter" (id, intensity), "value=tone" (10 floats), "pcmInfoMap=pcm:N" (four
     * longs each: start, end, sample type, point count; points from the floats), "frameInfo=frame" (longs: frame id,
     * timestamp, roll, focus x, focus y, object count, main object, blur, then eight per object: left, top, right,
     * bottom, angles, id, status, object type) or "keyFrames=keys:N" (count N; eight longs per slot while longs
     * remain: id, start frame, end frame, start, end, duration, main object, focus type). engineThread: delivered
     * on a new native thread, joined before the call returns; otherwise on the calling thread.
     */
    static native void inject(long listener, String kind, String items, float[] floats, long[] longs,
                              boolean engineThread);

    /** The bitmap builder on a native copy of the bytes, exactly as long as the array. */
    static native Bitmap bitmapFromBuffer(int width, int height, byte[] pixels, int itemId, int byteCount);

    /** The HDR still builder on a capture record of the arrays; values are the gain map's 17 floats. */
    static native Bitmap glimraFromBuffer(int itemId, int width, int height, byte[] main, int mainSize,
                                          int gainmapWidth, int gainmapHeight, byte[] gainmap, int gainmapSize,
                                          float[] values);

    /** The bitmap's pixels as the parser copies them out (row bytes x height); null when refused. */
    static native byte[] bitmapPixels(Bitmap bitmap);

    /** "pen,color,size,mosaic,auto|manual,pattern,x:y:pressure:tanX:tanY:time|..." or "refused: reason". */
    static native String describeStroke(DoodleStroke stroke);

    /** The points as describeStroke lists them, or "refused: reason". */
    static native String describePointList(ArrayList<?> points);

    /** The key-frame list record: "count", "keyFrame.i" and "restZero" lines, or "refused: reason". */
    static native String describeKeyFrameList(ArrayList<?> keyFrames);

    static native void startLogCapture();

    /** Lines logged since the last call, as "priority tag|message". */
    static native String[] takeLogs();

    /** Sets a platform property; a null value clears it. */
    static native void setProperty(String key, String value);

    /** Starts (emptied) or stops recording the frames video encoders take from their input surfaces; stopping keeps them. */
    static native void recordEncoderInput(boolean on);

    /** Holds each frame a video encoder takes from its input surface this long, as a slow encoder would. */
    static native void delayEncoderInput(int delayMs);

    /** The times (µs) of the recorded encoder input frames, ascending. */
    static native long[] encoderInputTimesUs();

    /** The recorded encoder input frame of that time as RGBA rows of width x 4 bytes; null for none. */
    static native byte[] encoderInputFrame(long timeUs);

    /**
     * The portrait-video test recording (made once per process): 1 s at 30 fps, the main video 672x96 and the
     * depth video 160x96 at the tracks a portrait recording has them.
     */
    static native String portraitClip();

    /** While on, every extractor made serves the timed-metadata track of a portrait recording as well. */
    static native void portraitMetadata(boolean on);

    /**
     * Lets no file of this process grow past the bytes, as a disk that fills: writes beyond fail. A negative count
     * lifts the limit. False when it cannot be set.
     */
    static native boolean limitFileSize(long bytes);

    /**
     * Writes a JPEG of four ink channels made with libjpeg: the test picture of that size as Adobe-inverted CMYK,
     * coded as CMYK or (ycck) as YCCK. False when it could not be written.
     */
    static native boolean writeInkJpeg(String path, int width, int height, boolean ycck);
}
