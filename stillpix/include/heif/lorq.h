// lorq in-house JPEG codec, decoder side: decodes a JPEG bitstream and hands out its picture as 8-bit 4:2:0 planes.
// The decode runs as one task on the worker functions given at creation.
#pragma once

#include <stdint.h>

#include "heif/mtal.h"

extern "C" {

enum { LORQ_CODEC_JPEG = 501 };
enum { LORQ_OK = 0, LORQ_ERR = -1, LORQ_ERR_ARG = -2, LORQ_ERR_MEM = -3, LORQ_ERR_STATE = -4 };

typedef struct {
    int32_t version;  // 1
    void* (*mtal_create)(PLOV_MTAL* unused, int id);
    int (*mtal_run)(void* worker, MTAL_TASK task, void* argument);
    int (*mtal_join)(void* worker, int* result);
    void (*mtal_delete)(void* worker);
} LORQD_CDSC;

typedef struct {
    int32_t codec;
    const uint8_t* data;
    int32_t size;
} LORQ_BITSTREAM;

typedef struct {
    int32_t width;
    int32_t height;
} LORQD_INFO;

int lorq_init(void);
int lorq_deinit(void);
void* lorqd_create(const LORQD_CDSC* desc, int* status);
int lorqd_decode(void* decoder, const LORQ_BITSTREAM* bitstream, LORQD_INFO* info);
// Writes the decoded picture into three planes of the given strides (4:2:0, chroma planes of half size, rounded up).
int lorqd_clone(void* decoder, uint8_t* planes[3], const int32_t strides[3]);
void lorqd_delete(void* decoder);

}  // extern "C"
