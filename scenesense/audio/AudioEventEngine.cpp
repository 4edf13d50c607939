// Measures 16-bit PCM levels in decibels relative to full scale and manages the context this
// needs. orloInit allocates and tags the context, analyzeDucking measures one buffer and moves the
// state from analysing to analysed, and orloDeinit uses that state to choose how to wind down
// before freeing everything. The quit handshake runs over orlo_mutex and orlo_cond, which all
// contexts share. The other functions are helpers on plain sample arrays: levels, median filter,
// channel split and a raw dump.
#define LOG_TAG "MCA_AudioDetector:Orlo"

#include "audio/AudioEventEngine.h"

#include <log/log.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

std::mutex orlo_mutex;
std::condition_variable orlo_cond;
// Created and deleted by the detector count in AudioDetector.cpp, so it may be locked only while a
// detector is alive.
std::mutex* orlo_jni_mutex = nullptr;

namespace {

constexpr char kOrloMagic[4] = {'V', 'U', 'R', 'E'};
// The sample -32768 lies just beyond this scale and comes out slightly above 0 dB.
constexpr double kFullScale = 32767.0;
constexpr int32_t kOptionIndex = 2;
constexpr int32_t kBytesPerSample = 2;
constexpr char kDumpPathFormat[] = "/data/data/com.qor.tessal/dump%d.pcm";

std::atomic<int> gDumpCounter{0};

// Reads through the pointer, so ctx must be null or a context that still exists.
bool validContext(const _ORLO_CTX* ctx) {
    return ctx != nullptr && std::memcmp(ctx->magic, kOrloMagic, sizeof(kOrloMagic)) == 0;
}

// 10 log10 of the mean squared normalised sample.
double meanPowerDb(const int16_t* samples, int64_t count) {
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        const double s = samples[i] / kFullScale;
        sum += s * s;
    }
    // The factor is 10 because the samples are already squared: a constant half-scale signal has a
    // mean of 0.25 and gives about -6 dB. All-zero samples give minus infinity and a count of 0
    // gives NaN; levelToScore in AudioDetector.cpp handles both.
    return 10.0 * std::log10(sum / static_cast<double>(count));
}

void freeContext(_ORLO_CTX* ctx) {
    delete ctx->result;
    delete ctx->secondRecord;
    std::free(ctx->sampleBuffers[0]);
    std::free(ctx->sampleBuffers[1]);
    std::memset(ctx->magic, 0, sizeof(ctx->magic));
    delete ctx;
}

}  // namespace

_ORLO_CTX* orloInit(OrloParameters* parameters, int32_t* error, int32_t sampleRate) {
    // orlo_mutex and orlo_cond are process-wide objects constructed once: nothing to set up for them here.
    const int32_t err = kOrloErrorAlloc;
    auto* ctx = new (std::nothrow) _ORLO_CTX();
    if (ctx == nullptr) {
        ALOGV("ctx_alloc fail \n");
        ALOGE("orlo_init() fail. err code (%d) \n", err);
        if (error) *error = err;
        return nullptr;
    }
    ctx->option = parameters ? parameters->values[kOptionIndex] : 0;
    ctx->result = new OrloResult();
    ctx->secondRecord = new OrloResult();
    std::memcpy(ctx->magic, kOrloMagic, sizeof(kOrloMagic));
    ctx->state = kOrloStateReady;
    ctx->sampleRate = sampleRate;
    ALOGD("set sampleRate %d", sampleRate);
    // Each buffer has room for one second of single-channel samples, 96000 bytes at 48 kHz.
    const size_t bufferBytes = sampleRate > 0 ? static_cast<size_t>(sampleRate) * kBytesPerSample : 0;
    ctx->sampleBuffers[0] = static_cast<int16_t*>(std::calloc(1, bufferBytes));
    ctx->sampleBuffers[1] = static_cast<int16_t*>(std::calloc(1, bufferBytes));
    ALOGV("orlo_init() complete (%d) \n", kOrloOk);
    if (error) *error = kOrloOk;
    return ctx;
}

int32_t orloDeinit(_ORLO_CTX* ctx) {
    if (!validContext(ctx)) return kOrloErrorContext;
    std::unique_lock<std::mutex> lock(orlo_mutex);
    if (ctx->state == kOrloStateAnalysing) {
        // _orlo_quit locks orlo_mutex itself, and a std::mutex is not recursive, so keeping it
        // here would deadlock.
        lock.unlock();
        _orlo_quit(ctx);
        lock.lock();
        ALOGV("run _orlo_quit() forcely (id:%ld) \n", static_cast<long>(0));
    } else if ((ctx->state == kOrloStateAnalysed || ctx->state == kOrloStateFinished) && ctx->worker.joinable()) {
        // The context is deleted below, so its worker has to finish first.
        ctx->worker.join();
    }
    freeContext(ctx);
    lock.unlock();
    ALOGV("orlo_deinit complete\n");
    return kOrloOk;
}

void _thd_quit_wait(void* context) {
    auto* ctx = static_cast<_ORLO_CTX*>(context);
    std::lock_guard<std::mutex> lock(orlo_mutex);
    ctx->quitSignalled = true;
    orlo_cond.notify_all();
}

int32_t _orlo_quit(void* context) {
    auto* ctx = static_cast<_ORLO_CTX*>(context);
    if (!validContext(ctx)) return kOrloErrorContext;
    if (ctx->state != kOrloStateReady) {
        std::unique_lock<std::mutex> lock(orlo_mutex);
        ctx->quit = 1;
        ctx->quitSignalled = false;
        // The waiter starts while the lock is held, so it cannot set the flag or notify before
        // wait releases the mutex, and no wake-up is lost. The predicate also filters spurious
        // wake-ups and those meant for another context.
        std::thread waiter(_thd_quit_wait, ctx);
        orlo_cond.wait(lock, [ctx] { return ctx->quitSignalled; });
        lock.unlock();
        waiter.join();
    }
    ALOGV("orlo : _orlo_quit() is finished \n");
    return kOrloOk;
}

float analyzeDucking(_ORLO_CTX* ctx, int16_t* samples, int32_t count, int64_t timeUs) {
    if (!validContext(ctx)) return static_cast<float>(kOrloErrorContext);
    ctx->samples = samples;
    ctx->sampleCount = count;
    ctx->state = kOrloStateAnalysing;
    // The limit ignores the channel count. A 0.4 s stereo window at 48 kHz has 38400 samples,
    // below 48000, and is measured whole.
    int32_t n = ctx->sampleRate;  // one second of samples
    if (count < n) {
        ALOGE("end of samples. : %d %d", n, count);
        n = count;
    }
    const double level = meanPowerDb(samples, n);
    ctx->result->level = level;
    ctx->state = kOrloStateAnalysed;
    ALOGV("pPwlevel (%f), Audio Ducking Result = (%s), and Time = %lld", level,
          level >= kOrloDuckingThresholdDb ? "TRUE" : "FALSE", static_cast<long long>(timeUs));
    (void)timeUs;
    return static_cast<float>(level);
}

// offset and count are in samples although pcm points to bytes, so pcm has to be aligned for
// int16_t.
double getWindowPower(const uint8_t* pcm, int32_t offset, int32_t count) {
    const auto* samples = reinterpret_cast<const int16_t*>(pcm);
    return meanPowerDb(samples + offset, count);
}

int32_t getSampleDB(int16_t sample) {
    // The logarithm of 0 is minus infinity and has no integer form, so zero returns early.
    if (sample == 0) return 0;
    const double d = 20.0 * std::log10(std::fabs(static_cast<double>(sample)) / kFullScale);
    if (d > 0.0) ALOGE("ERROR : LOG VAL IS NOT NEGATIVE");
    // Subtracting 0.5 before the cut towards zero rounds negative values to the nearest integer:
    // -6.6 gives -7 and -6.02 gives -6.
    return static_cast<int32_t>(d - 0.5);
}

// Averages one sample per change of direction, the one right after the turn. For 0, 5, 9, 4, 2, 6
// these are 5, 4 and 6. end is exclusive, and a constant signal gives 0.0.
double getWindowDB(const int16_t* pcm, int32_t start, int32_t end) {
    double sum = 0.0;
    int32_t taken = 0;
    int32_t direction = 0;
    for (int32_t i = start; i + 1 < end; ++i) {
        const int16_t a = pcm[i];
        const int16_t b = pcm[i + 1];
        if (a < b && direction < 1) {
            direction = 1;
        } else if (a > b && direction > -1) {
            direction = -1;
        } else {
            continue;
        }
        sum += getSampleDB(b);
        ++taken;
    }
    const double result = taken > 0 ? sum / taken : 0.0;
    ALOGV("%d and calculatedDb is : %lf", taken, result);
    return result;
}

void medianFiltering(int32_t width, int16_t* data, int32_t count) {
    if (width < 1 || data == nullptr) return;
    // The first and last h samples stay unchanged because no full window fits around them. With
    // width 3, the values 1, 9, 2, 3 become 1, 2, 2, 3: the third window already sees the filtered
    // 2 in place of 9.
    const int32_t h = width / 2;
    if (h >= count - h) return;
    std::vector<int16_t> window(static_cast<size_t>(width));
    for (int32_t i = h; i < count - h; ++i) {
        // The window starts at i - h and holds values already filtered: the filter works in place.
        std::memcpy(window.data(), data + (i - h), window.size() * sizeof(int16_t));
        sort(window.data(), width);
        data[i] = window[static_cast<size_t>(h)];
    }
}

// interleaved must hold 2 * frames samples, and each output needs room for frames.
void channelSeparate(const int16_t* interleaved, int16_t* left, int16_t* right, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
}

void sort(int16_t* values, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        const int16_t v = values[i];
        int32_t j = i - 1;
        // The strict comparison stops at equal values and avoids needless moves; v was saved
        // because the first move overwrites its slot.
        while (j >= 0 && values[j] > v) {
            values[j + 1] = values[j];
            --j;
        }
        values[j + 1] = v;
    }
}

void dumpPCMfile(_ORLO_CTX* ctx, int16_t* samples, int32_t count) {
    char path[sizeof(kDumpPathFormat) + 16];
    // The atomic counter gives concurrent calls different file names. It restarts at 0 with the
    // process, so files of an earlier run are overwritten.
    std::snprintf(path, sizeof(path), kDumpPathFormat, gDumpCounter++);
    FILE* fp = std::fopen(path, "wb");
    if (fp == nullptr) {
        ALOGE("orlo filewrite fpwritedec is null \n");
        return;
    }
    if (samples != nullptr && count > 0) std::fwrite(samples, sizeof(int16_t), static_cast<size_t>(count), fp);
    std::fclose(fp);
    ALOGV("orlo filewrite success %lld\n", ctx ? static_cast<long long>(ctx->sampleCount) : 0LL);
    (void)ctx;
}

// The block must come from malloc or calloc, since it is released with free and no destructor
// runs.
void clearHighlightContext(void* p) {
    if (p != nullptr) std::free(p);
}
