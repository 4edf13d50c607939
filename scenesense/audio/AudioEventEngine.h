// The audio-event engine: one context that measures the loudness of PCM windows, and the signal functions
// offered beside it (window power, sample level, median filter, channel split, slope-point level, PCM dump).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Engine states.
constexpr int32_t kOrloStateReady = 1;
constexpr int32_t kOrloStateAnalysing = 2;
constexpr int32_t kOrloStateAnalysed = 3;
constexpr int32_t kOrloStateFinished = 4;

// Results of the engine functions.
constexpr int32_t kOrloOk = 0;
constexpr int32_t kOrloErrorAlloc = -2;
constexpr int32_t kOrloErrorContext = -4;

// A window at this level (dBFS) or louder is a positive ducking decision.
constexpr double kOrloDuckingThresholdDb = -35.0;

// The level kept by a measurement.
struct OrloResult {
    double level;
};

// The parameter block of orloInit: only its third value (the option) is read.
struct OrloParameters {
    int32_t values[4];
};

// Engine context. Created by orloInit, used by analyzeDucking on the analysing thread and destroyed by
// orloDeinit once no measurement runs.
struct _ORLO_CTX {
    char magic[4];
    int32_t quit;
    int16_t* samples;
    int16_t* sampleBuffers[2];
    int64_t sampleCount;
    int32_t sampleRate;
    OrloResult* result;
    std::thread worker;
    int32_t state;
    int32_t option;
    OrloResult* secondRecord;
    // Set by the quit hand-shake's thread under orlo_mutex.
    bool quitSignalled;
};

// Guard the quit hand-shake and orloDeinit.
extern std::mutex orlo_mutex;
extern std::condition_variable orlo_cond;
// Serialises engine start and end across audio detectors; made by the first detector, destroyed by the last.
extern std::mutex* orlo_jni_mutex;

// Null on failure; `error` receives 0 or kOrloErrorAlloc.
_ORLO_CTX* orloInit(OrloParameters* parameters, int32_t* error, int32_t sampleRate);
int32_t orloDeinit(_ORLO_CTX* ctx);
int32_t _orlo_quit(void* context);
void _thd_quit_wait(void* context);

// Level in dBFS of up to one second of the window (every interleaved sample counts), or -4.0 for a bad context.
float analyzeDucking(_ORLO_CTX* ctx, int16_t* samples, int32_t count, int64_t timeUs);

// dBFS of `count` 16-bit samples from sample `offset` of `pcm`.
double getWindowPower(const uint8_t* pcm, int32_t offset, int32_t count);
// Level of one sample in whole dB (0 for the sample 0).
int32_t getSampleDB(int16_t sample);
// Mean level of the slope-turning samples between `start` and `end`.
double getWindowDB(const int16_t* pcm, int32_t start, int32_t end);
// Running median of `width` values, in place.
void medianFiltering(int32_t width, int16_t* data, int32_t count);
void channelSeparate(const int16_t* interleaved, int16_t* left, int16_t* right, int32_t frames);
// Ascending insertion sort.
void sort(int16_t* values, int32_t count);
void dumpPCMfile(_ORLO_CTX* ctx, int16_t* samples, int32_t count);
void clearHighlightContext(void* p);
