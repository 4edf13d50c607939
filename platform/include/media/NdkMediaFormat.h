// The platform's NDK media format: a key/value description of a track or a codec configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <media/NdkMediaError.h>

#ifdef __cplusplus
extern "C" {
#endif

// Holds typed values under string names behind an opaque pointer, so clients touch it through
// these functions alone. A format is made by AMediaFormat_new or handed over by a codec or
// extractor, filled or queried by key, and ended with AMediaFormat_delete. Getters return whether
// they found a value, while setters report nothing. Pointers obtained from a format must not
// outlive it.
struct AMediaFormat;
typedef struct AMediaFormat AMediaFormat;

AMediaFormat* AMediaFormat_new();
media_status_t AMediaFormat_delete(AMediaFormat*);
// Valid until the format is changed or deleted.
const char* AMediaFormat_toString(AMediaFormat*);

// The getters are split by type, and a value should be read with the type it was set with. Give
// the output a default or check the result, since false means that no value was found.
bool AMediaFormat_getInt32(AMediaFormat*, const char* name, int32_t* out);
bool AMediaFormat_getInt64(AMediaFormat*, const char* name, int64_t* out);
bool AMediaFormat_getFloat(AMediaFormat*, const char* name, float* out);
bool AMediaFormat_getDouble(AMediaFormat*, const char* name, double* out);
bool AMediaFormat_getSize(AMediaFormat*, const char* name, size_t* out);
// The data stays owned by the format.
bool AMediaFormat_getBuffer(AMediaFormat*, const char* name, void** data, size_t* size);
// The string stays owned by the format, valid until the key is set again or the format deleted.
bool AMediaFormat_getString(AMediaFormat*, const char* name, const char** out);
// One key holds all four edges, so they are read and written together.
bool AMediaFormat_getRect(AMediaFormat*, const char* name, int32_t* left, int32_t* top, int32_t* right,
                          int32_t* bottom);

void AMediaFormat_setInt32(AMediaFormat*, const char* name, int32_t value);
void AMediaFormat_setInt64(AMediaFormat*, const char* name, int64_t value);
void AMediaFormat_setFloat(AMediaFormat*, const char* name, float value);
void AMediaFormat_setDouble(AMediaFormat*, const char* name, double value);
void AMediaFormat_setSize(AMediaFormat*, const char* name, size_t value);
void AMediaFormat_setString(AMediaFormat*, const char* name, const char* value);
// The size is passed because the data is binary and may contain zero bytes, which would end a
// string early.
void AMediaFormat_setBuffer(AMediaFormat*, const char* name, const void* data, size_t size);
void AMediaFormat_setRect(AMediaFormat*, const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom);
void AMediaFormat_clear(AMediaFormat*);
// The destination comes first, as in memcpy; swapping the two would overwrite the source.
media_status_t AMediaFormat_copy(AMediaFormat* to, AMediaFormat* from);

// The keys are pointer variables defined elsewhere, not macros or compile-time constants, so they
// cannot serve as case labels, and names are to be compared by their text.
extern const char* AMEDIAFORMAT_KEY_AAC_PROFILE;
extern const char* AMEDIAFORMAT_KEY_BIT_RATE;
extern const char* AMEDIAFORMAT_KEY_BITS_PER_SAMPLE;
extern const char* AMEDIAFORMAT_KEY_CHANNEL_COUNT;
extern const char* AMEDIAFORMAT_KEY_CHANNEL_MASK;
extern const char* AMEDIAFORMAT_KEY_COLOR_FORMAT;
extern const char* AMEDIAFORMAT_KEY_COLOR_RANGE;
extern const char* AMEDIAFORMAT_KEY_COLOR_STANDARD;
extern const char* AMEDIAFORMAT_KEY_COLOR_TRANSFER;
// Codec-specific data that a decoder needs before the first frame, set as buffers; H.264, for
// example, puts its sequence parameter set in the first and its picture parameter set in the
// second.
extern const char* AMEDIAFORMAT_KEY_CSD_0;
extern const char* AMEDIAFORMAT_KEY_CSD_1;
extern const char* AMEDIAFORMAT_KEY_CSD_2;
extern const char* AMEDIAFORMAT_KEY_DISPLAY_CROP;
extern const char* AMEDIAFORMAT_KEY_DURATION;
extern const char* AMEDIAFORMAT_KEY_ENCODER_DELAY;
extern const char* AMEDIAFORMAT_KEY_ENCODER_PADDING;
extern const char* AMEDIAFORMAT_KEY_FRAME_COUNT;
extern const char* AMEDIAFORMAT_KEY_FRAME_RATE;
extern const char* AMEDIAFORMAT_KEY_HDR_STATIC_INFO;
extern const char* AMEDIAFORMAT_KEY_HEIGHT;
extern const char* AMEDIAFORMAT_KEY_I_FRAME_INTERVAL;
extern const char* AMEDIAFORMAT_KEY_LANGUAGE;
extern const char* AMEDIAFORMAT_KEY_LEVEL;
extern const char* AMEDIAFORMAT_KEY_MAX_INPUT_SIZE;
extern const char* AMEDIAFORMAT_KEY_MIME;
extern const char* AMEDIAFORMAT_KEY_PCM_ENCODING;
extern const char* AMEDIAFORMAT_KEY_PROFILE;
extern const char* AMEDIAFORMAT_KEY_ROTATION;
extern const char* AMEDIAFORMAT_KEY_SAMPLE_RATE;
// Rows allocated per plane, which may exceed the visible height. With a stride of 1920 and a slice
// height of 1088, the chroma of a 1080-row semi-planar 8-bit frame starts at byte 1920 * 1088 =
// 2088960, not at 1920 * 1080.
extern const char* AMEDIAFORMAT_KEY_SLICE_HEIGHT;
extern const char* AMEDIAFORMAT_KEY_STRIDE;
extern const char* AMEDIAFORMAT_KEY_TRACK_ID;
extern const char* AMEDIAFORMAT_KEY_WIDTH;

#ifdef __cplusplus
}
#endif
