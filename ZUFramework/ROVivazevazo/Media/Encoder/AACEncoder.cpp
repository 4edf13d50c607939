// Wraps the device library's AAC-LC encoder in three C calls around one global handle.
// initAACEncoder() starts the library, creates the encoder and stores the handle; encodeAAC()
// describes the PCM block and the output buffer in byte records and reads the result from a third;
// deinitAACEncoder() undoes the setup. A null gEncoder means nothing is set up, so encoding is
// refused and there is nothing to undo. No lock guards the handle, so the calls have to come from
// one thread.
#define LOG_TAG "AACEncoder"
#include "ROVivazevazo/Media/Encoder/AACEncoder.h"

#include <android/log.h>
#include <vrel/vrel_aac.h>

#include <cstdint>
#include <cstring>

#include "ROVivazevazo/Common/MultimediaLog.h"

// These lines carry no tag: the module fills the first field.
#define AAC_LOG(priority, fmt, ...) __android_log_print(priority, nullptr, fmt, ::ROVivazevazo::kLogModule, ##__VA_ARGS__)

namespace {

constexpr uint32_t kMinBitrate = 128000;
constexpr uint32_t kMaxBitrate = 256000;
constexpr int32_t kAacLc = 2;
constexpr int32_t kSampleRate = 48000;

// The process-wide encoder; used by the audio export renderer's thread only.
void* gEncoder = nullptr;

// The unsigned cast sends negative requests to the upper limit: -1 becomes 4,294,967,295 and gives
// 256,000. A request of 96,000 is raised to 128,000, and 192,000 passes unchanged.
uint32_t clampBitrate(int bitrate) {
    const auto requested = static_cast<uint32_t>(bitrate);
    if (requested == 0 || requested >= kMaxBitrate)
        return kMaxBitrate;
    if (requested <= kMinBitrate)
        return kMinBitrate;
    return requested;
}

// The records are plain bytes with fields at fixed offsets; memcpy fills them without requiring an
// offset to be aligned for T.
template <typename T>
void put(uint8_t* record, int offset, T value) {
    std::memcpy(record + offset, &value, sizeof(T));
}

template <typename T>
T get(const uint8_t* record, int offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int initAACEncoder(int channels, int sampleRate, int bitrate) {
    // One encoder per process: a second initialisation replaces the first rather than leaking it.
    deinitAACEncoder();
    // A successful vrel_init() is paired with one vrel_deinit(): below if the creation fails,
    // otherwise in deinitAACEncoder().
    const int err = vrel_init();
    if (err != 0) {
        AAC_LOG(ANDROID_LOG_ERROR, "[%s] ERROR: vrel_init failed with error %d", err);
        return 0;
    }
    const uint32_t clamped = clampBitrate(bitrate);
    AAC_LOG(ANDROID_LOG_ERROR, "[%s] init_aac_enc: bitrate %d, init_dsc.bps =%d", bitrate, static_cast<int>(clamped));
    const vrel_create_desc desc{static_cast<int32_t>(clamped), sampleRate, channels, kAacLc};
    int32_t createErr = 0;
    void* handle = vrele_create(&desc, &createErr);
    // An error code may come with a handle, which is then deleted before the library is shut down.
    // gEncoder stays null, as the deinit call above left it.
    if (createErr != 0 || handle == nullptr) {
        AAC_LOG(ANDROID_LOG_ERROR, "[%s] ERROR: vrac_create failed with error %d", createErr);
        if (handle)
            vrele_delete(handle);
        vrel_deinit();
        return 0;
    }
    gEncoder = handle;
    AAC_LOG(ANDROID_LOG_INFO, "[%s] initAACEncoder end %d:%d:%d", sampleRate, channels, static_cast<int>(clamped));
    return 1;
}

__attribute__((visibility("default"))) int encodeAAC(const short* pcm, unsigned char* out, int channels,
                                                     int samples, int* outSize, int outCapacity) {
    if (gEncoder == nullptr || pcm == nullptr || out == nullptr || outSize == nullptr || outCapacity <= 0)
        return 0;
    uint8_t input[VREL_IN_RECORD_SIZE] = {};
    uint8_t output[VREL_OUT_RECORD_SIZE] = {};
    uint8_t result[VREL_RES_RECORD_SIZE] = {};
    put<int32_t>(input, VREL_IN_SAMPLES, samples);
    // samples counts single 16-bit values over all channels, since no channel factor is applied:
    // 2048 values make 4096 bytes.
    put<int32_t>(input, VREL_IN_BYTES, samples * 2);
    put<const short*>(input, VREL_IN_PCM, pcm);
    put<int32_t>(input, VREL_IN_CHANNELS, channels);
    put<int32_t>(input, VREL_IN_SAMPLE_RATE, kSampleRate);
    put<int32_t>(input, VREL_IN_INTERLEAVED, 1);
    put<unsigned char*>(output, VREL_OUT_DATA, out);
    // The real room of the caller's buffer, not the size of the PCM block.
    put<int32_t>(output, VREL_OUT_CAPACITY, outCapacity);
    AAC_LOG(ANDROID_LOG_VERBOSE, "[%s] %s no samples:%d:%d:%d", "encodeAAC", samples, channels, samples * 2);
    const int status = vrele_encode(gEncoder, input, output, result);
    if (status != 0) {
        AAC_LOG(ANDROID_LOG_ERROR, "[%s] ERROR: vrac_encode returned ()error %d", status);
        return 0;
    }
    if (get<int32_t>(result, VREL_RES_PRODUCED) != 0) {
        *outSize = get<int32_t>(result, VREL_RES_SIZE);
        AAC_LOG(ANDROID_LOG_VERBOSE, "[%s] %s encoded size:%d", "encodeAAC", *outSize);
    } else {
        AAC_LOG(ANDROID_LOG_ERROR, "[%s] ERROR: encodeAAC didn't return encoded buffer size, setting to zero");
        *outSize = 0;
    }
    return 1;
}

__attribute__((visibility("default"))) int deinitAACEncoder() {
    AAC_LOG(ANDROID_LOG_DEBUG, "[%s] deinitAACEncoder start");
    // The encoder is deleted before the library is shut down, and clearing the handle keeps a
    // second call from deleting it again.
    if (gEncoder != nullptr) {
        vrele_delete(gEncoder);
        vrel_deinit();
        gEncoder = nullptr;
    }
    return 1;
}

}  // extern "C"
