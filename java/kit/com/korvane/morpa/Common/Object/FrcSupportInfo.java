package com.korvane.morpa.Common.Object;

/** Where frame-rate conversion is available, by source frame-rate type and playback speed type. */
public class FrcSupportInfo {
    public static final int TYPE_COUNT = 6;

    private final boolean[][] available = new boolean[TYPE_COUNT][TYPE_COUNT];

    public FrcSupportInfo() {}

    public void setFrcAvailable(int fpsType, int speedType, boolean isAvailable) {
        available[fpsType][speedType] = isAvailable;
    }

    public boolean isFrcAvailable(int fpsType, int speedType) {
        return available[fpsType][speedType];
    }
}
