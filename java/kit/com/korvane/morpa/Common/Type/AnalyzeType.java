package com.korvane.morpa.Common.Type;

/** The media analyses the engine runs. */
public enum AnalyzeType {
    AUDIO_SCANNER, CONTEXT_ANALYZER
}
