package com.korvane.morpa.External;

import android.graphics.Bitmap;
import android.view.Surface;

import com.korvane.morpa.Common.Object.AnalyzeInfo;
import com.korvane.morpa.Common.Object.DoodleStroke;
import com.korvane.morpa.Common.Object.Element;
import com.korvane.morpa.Common.Object.ExportInfo;
import com.korvane.morpa.Common.Object.FrcSupportInfo;
import com.korvane.morpa.Common.Object.PVDetectionInfo;
import com.korvane.morpa.Common.Object.PVKeyFrame;
import com.korvane.morpa.Common.Object.PreviewInfo;
import com.korvane.morpa.Common.Type.AnalyzeType;
import com.korvane.morpa.Common.Type.ElementType;
import com.korvane.morpa.Common.Type.FrameworkType;
import com.korvane.morpa.Common.Type.SeekType;
import com.korvane.morpa.Common.Type.ViewMode;
import com.korvane.morpa.Control.ZUController;

import java.util.ArrayList;

/** The engine's entry points; bound when the engine library is loaded. */
public class NativeInterface {
    public native void createFramework(ZUController controller);
    public native void initializeFramework(Surface surface, int graphicBufferWidth, int graphicBufferHeight,
                                           int viewportWidth, int viewportHeight, ViewMode viewMode,
                                           FrameworkType frameworkType);
    public native void finalizeFramework();
    public native void releaseFramework();
    public native void updateViewport(int x, int y, int width, int height);

    public native void create(Element element);
    public native void update(Element element);
    public native void remove(ElementType elementType, int id);
    public native void attachAnimation(Element element, int animationId);
    public native void detachAnimation(Element element, int animationId);
    public native void clearAnimations(Element element);
    public native void cancelAnimation();
    public native void animate();
    public native void attach(Element parent, int childId);
    public native void attach(Element parent, int index, int childId);
    public native void attach(Element parent, ArrayList<Integer> children);
    public native void detach(Element parent, int childId);
    public native void clear(Element element);
    public native void swap(Element element, int from, int to);

    public native void seekTo(long millisecond, SeekType seekType);
    public native void show();
    public native void play();
    public native void pause();
    public native void stop();

    public native Bitmap captureLatestFrame(int width, int height);
    public native Bitmap captureAnimatedFrame(Element item, int width, int height);
    public native Bitmap captureGlimraFrame(Element item, int width, int height, int centerX, int centerY);
    public native Bitmap captureStaticDoodle(Element item, int width, int height);
    public native long getCurrentMediaPosition();

    public native void setExportInfo(ExportInfo info);
    public native void setPreviewInfo(PreviewInfo info);
    public native long pauseExport();
    public native void resumeExport(long pausedTime);
    public native long getExportPosition();

    public native void startDoodle(Element item, DoodleStroke stroke);
    public native void drawDoodle(Element item, ArrayList<?> points);
    public native void finishDoodle(Element item);
    public native void attachStroke(Element item, DoodleStroke stroke);
    public native void detachStroke(Element item);
    public native void saveDoodle(Element item);
    public native void loadDoodle(Element item);

    public native void setAnalyzeInfo(AnalyzeInfo info);
    public native void startAnalyze();
    public native void stopAnalyze();
    public native long pauseAnalyze();
    public native void resumeAnalyze(long analyzeTime);
    public native long getCurrentAnalyzedPosition();

    public native FrcSupportInfo getFrcSupportInfo(int viewMode);

    public native void changePortraitVideoFocus(Element item, PVDetectionInfo info);
    public native void changePortraitVideoFocus(Element item, int focusX, int focusY);
    public native void changePortraitVideoKeyFrame(Element item, PVKeyFrame keyFrame);
    public native void changePortraitVideoKeyFrameList(Element item, ArrayList<PVKeyFrame> keyFrames);
    public native void deletePortraitVideoKeyFrame(Element item, int keyFrameId);

    public native void loadAnalyzeSolution(AnalyzeType type);
    public native void unloadAnalyzeSolution(AnalyzeType type);
}
