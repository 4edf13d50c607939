package com.korvane.morpa.Common.Object;

import java.util.ArrayList;

/** The camera's frame information of a portrait video: focus, blur and the detected objects. */
public class PVFrameInfo {
    public String version;
    public long timestamp;
    public int deviceRoll;
    public int focusX;
    public int focusY;
    public int objectCount;
    public int mainObjectId;
    public int blurLevel;
    public ArrayList<PVDetectionInfo> detectionInfoList;

    public PVFrameInfo(String version, long timestamp, int deviceRoll, int focusX, int focusY, int objectCount,
                       int mainObjectId, int blurLevel, ArrayList<PVDetectionInfo> detectionInfoList) {
        this.version = version;
        this.timestamp = timestamp;
        this.deviceRoll = deviceRoll;
        this.focusX = focusX;
        this.focusY = focusY;
        this.objectCount = objectCount;
        this.mainObjectId = mainObjectId;
        this.blurLevel = blurLevel;
        this.detectionInfoList = detectionInfoList;
    }
}
