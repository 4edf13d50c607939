// lorq in-house JPEG codec. Decoder: decodes a JPEG bitstream and hands out its picture as 8-bit 4:2:0 planes, as
// one task on the worker functions given at creation. Encoder: quantisation tables for a picture and baseline 4:2:0
// JPEG files, encoded as one task on the first worker it is given.
#pragma once

#include <stdint.h>

#include "TolvaImgb.h"
#include "heif/mtal.h"

extern "C" {

enum { LORQ_CODEC_JPEG = 501 };
enum { LORQ_OK = 0, LORQ_ERR = -1, LORQ_ERR_ARG = -2, LORQ_ERR_MEM = -3, LORQ_ERR_STATE = -4, LORQ_ERR_OUTBUF = -112 };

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

// Encoder descriptor: version 1, picture size, colour code of its QEMN_IMGB (11 I420, 16 NV12, 17 NV21); the worker
// functions and count are optional (all null: the caller's thread does the work).
typedef struct {
    int32_t version;
    int32_t width;
    int32_t height;
    int32_t reserved;
    int32_t code;
    void* (*mtal_create)(PLOV_MTAL* unused, int id);
    int (*mtal_run)(void* worker, MTAL_TASK task, void* argument);
    int (*mtal_join)(void* worker, int* result);
    void (*mtal_delete)(void* worker);
    int32_t workers;
} LORQE_CDSC;

typedef struct {
    uint8_t* data;
    int32_t capacity;
} LORQE_OUTPUT;

enum {
    LORQE_CFG_OPTIMIZE_HUFFMAN = 21000,  // 4-byte value: 1 computes Huffman tables for the picture
    LORQE_CFG_RESTART_ROWS = 21005,      // 4-byte value: a restart marker every that many MCU rows (0: none)
    LORQE_CFG_EXTERNAL_EXIF = 21010,     // bytes of a whole APP1 segment, written right after SOI
    LORQE_CFG_QUERY_SIZE = 20501,        // out: the size of the last encoded bitstream
    LORQE_CFG_COPY_OUT = 20502,          // copies the last encoded bitstream; size in: capacity, out: bytes
};

void* lorqe_create(const LORQE_CDSC* desc, int* status);
// Takes the picture (the record's planes stay the caller's until lorqe_delete).
int lorqe_push(void* encoder, const android::QEMN_IMGB* image);
// Fills `count` (2) 64-entry 8-bit tables in natural order, luma first, for the pushed picture.
int lorqe_get_qtbl(void* encoder, int count, uint8_t* block);
// Encodes the pushed picture; *result is the JPEG length, or LORQ_ERR_OUTBUF when it did not fit (the bitstream is
// kept for LORQE_CFG_COPY_OUT).
int lorqe_encode(void* encoder, const LORQE_OUTPUT* output, int* result);
int lorqe_config(void* encoder, int id, void* data, int* size);
void lorqe_delete(void* encoder);

int lorq_init(void);
int lorq_deinit(void);
void* lorqd_create(const LORQD_CDSC* desc, int* status);
int lorqd_decode(void* decoder, const LORQ_BITSTREAM* bitstream, LORQD_INFO* info);
// Writes the decoded picture into three planes of the given strides (4:2:0, chroma planes of half size, rounded up).
int lorqd_clone(void* decoder, uint8_t* planes[3], const int32_t strides[3]);
void lorqd_delete(void* decoder);

}  // extern "C"
