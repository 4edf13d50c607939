// The imported audio source-separation engine: scans interleaved 48 kHz stereo float PCM for sound classes and
// speakers, and separates it into seven sources (voice, music, wind, others, two speakers, other speakers).
// Single-threaded per object except where a caller says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using EraserContent = int32_t;

struct TimeLine {
    std::string name;
    float start = 0.0f;
    float end = 0.0f;
    uint8_t flag = 0;
};

struct EmbeddingVector {
    float values[256] = {};
    int32_t count = 0;
};

class Hushkit {
public:
    virtual ~Hushkit() = default;
    // major × 1000000 + minor × 1000 + patch.
    virtual int32_t getVersion() = 0;
    virtual int32_t setConfig(const int32_t config[3]) = 0;
    virtual int32_t reset() = 0;
    virtual int32_t scanAll(float* samples, int count, long timeMs) = 0;
    virtual int32_t scanMss(float* samples, int count, long timeMs) = 0;
    virtual int32_t scanSs(float* samples, int count, int flag) = 0;
    virtual int32_t calculateIntervals(long durationMs, long& fillDurationMs, long& intervalMs) = 0;
    virtual int32_t finishScanAll() = 0;
    virtual int32_t finishScanMss() = 0;
    virtual int32_t finishScanSs() = 0;
    // 0 when classes were found.
    virtual int32_t getClasses(std::vector<EraserContent>& classes) = 0;
    virtual int32_t getTimeLine(EraserContent content, std::vector<TimeLine>& timeLines) = 0;
    virtual int32_t getSpeakerEmbeddings(std::vector<EmbeddingVector>& embeddings) = 0;
    virtual int32_t setSpeakerEmbeddings(const std::vector<EmbeddingVector>& embeddings) = 0;
    virtual int32_t seek(int position) = 0;
    // Separates count interleaved samples; writes the same number of samples into each of the seven outputs and
    // returns it.
    virtual int32_t separate(const float* in, int count, float* voice, float* music, float* wind, float* others,
                             float* speaker0, float* speaker1, float* speakerOthers) = 0;
    // End of a separated stream: writes what the engine still holds behind each pointer; returns the samples.
    virtual int32_t drain(float* voice, float* music, float* wind, float* others, float* speaker0, float* speaker1,
                          float* speakerOthers) = 0;
    // Samples (interleaved) by which the separated output lags its input; never negative.
    virtual int32_t getLatency(int channelCount) = 0;
};

class HushkitFactory {
public:
    // Null when the engine or its models are not available.
    static Hushkit* create(const std::string& modelPath, int sampleRate, int channelCount);
    static void destroy(Hushkit* engine);
};
