package com.korvane.morpa.Common.Object;

import com.korvane.morpa.Common.Type.AnalyzeType;

/** An analysis request: what to analyse, how, and where the result goes. */
public class AnalyzeInfo {
    public AnalyzeType analyzeType;
    public Element target;
    public String analyzedDataPath;
    public String extension;

    public AnalyzeInfo(AnalyzeType analyzeType, Element target, String analyzedDataPath, String extension) {
        this.analyzeType = analyzeType;
        this.target = target;
        this.analyzedDataPath = analyzedDataPath;
        this.extension = extension;
    }
}
