// HEIF engine: opens a HEIF file through a byte access record into an engine context with a summary of its
// pictures, and decodes the primary picture, its thumbnail and its auxiliary picture into PLOV_IMGB records,
// whole or tile by tile for regions. One thread per context.
#pragma once

#include <stdint.h>

#include "TolvaImgb.h"
#include "heif/quilld.h"

extern "C" {

#define QUILLDEC_MAGIC 0x956BDD68u
#define QEMN_MFAL_PATH_MAX 512

// Descriptor of the file variant of the access record: a path, or (empty path) a window of a caller's descriptor.
typedef struct {
    char path[QEMN_MFAL_PATH_MAX];
    int32_t fd;
    int64_t offset;
    int64_t length;
} QEMN_MFAL_FILE;

// Fills the record with the file variant over the descriptor (which the caller owns).
void qemn_mfal_file_fill(QEMN_MFAL* record, QEMN_MFAL_FILE* descriptor);

typedef struct {
    uint32_t width, height, rotation;
    uint8_t* icc;
    uint32_t icc_len;
    uint8_t* xmp;
    uint32_t xmp_size;
    uint32_t is_grid, rows, columns, tile_w, tile_h;
} QUILLDEC_PICTURE;

enum { QUILLDEC_AUX_NONE = 0, QUILLDEC_AUX_ALPHA = 1, QUILLDEC_AUX_DEPTH = 2, QUILLDEC_AUX_GAINMAP = 3 };

typedef struct {
    struct {
        uint32_t width, height, rotation;
        uint8_t* icc;
        uint32_t icc_len;
    } thumbnail;
    QUILLDEC_PICTURE primary;
    struct {
        uint32_t width, height, rotation, kind;
        uint8_t* icc;
        uint32_t icc_len;
        uint8_t* xmp;
        uint32_t xmp_size;
        uint32_t is_grid, rows, columns, tile_w, tile_h;
    } aux;
    uint32_t exif_size;
} QUILLDEC_FILE_INFO;

typedef struct QUILLDEC_CTX {
    uint32_t magic;
    struct QUILLDEC_CTX* self;
    QUILLD_CTX* parser;
    QEMN_MFAL io;
    uint32_t open_mode;
    uint32_t* marks[2];  // tiles already decoded by region calls: primary, auxiliary
    uint32_t mark_cnt[2];
} QUILLDEC_CTX;

const char* quilldec_version(void);
QUILLDEC_CTX* quilldec_open(const char* path, QUILLDEC_FILE_INFO* info, int* err);
QUILLDEC_CTX* quilldec_open_mfal(const QEMN_MFAL* record, QUILLDEC_FILE_INFO* info, int* err);
void quilldec_close(QUILLDEC_CTX* ctx);
int core_alloc(QUILLDEC_CTX* ctx, const QUILLDEC_FILE_INFO* info);
void core_free(QUILLDEC_CTX* ctx);
QUILLDEC_CTX* ctx_alloc(void);
void ctx_free(QUILLDEC_CTX* ctx);
int allocImgb(android::PLOV_IMGB* imgb, int width, int height, int cs);
void releaseImgb(android::PLOV_IMGB* imgb);
void quilldec_cpy_8b(const uint8_t* src, int row_bytes, int rows, int src_stride, int dst_stride, uint8_t* dst);
int32_t getInputBufferSize(int32_t width, int32_t height);
int findAuxImage(int kind, const QUILLD_IMAGE_INFO* info);

// Picture calls. Start and end hold x in the low and y in the high 32 bits; the end is exclusive.
typedef struct {
    uint8_t* data;
    int32_t size;
    int32_t codec;
} QUILLDEC_BITSTREAM;

int getCoverImage(QUILLDEC_CTX* ctx, android::PLOV_IMGB* imgb);
int getThumbnail(QUILLDEC_CTX* ctx, android::PLOV_IMGB* imgb);
int getAuxiliaryImage(QUILLDEC_CTX* ctx, android::PLOV_IMGB* imgb, int kind);
int getAuxiliaryImageFrameInfo(QUILLDEC_CTX* ctx, uint32_t item_id, const QUILLD_IMAGE_INFO* info, int32_t* used,
                               int32_t* coded_size, uint8_t* buffer, int32_t buffer_size);
int getExifData(QUILLDEC_CTX* ctx, uint8_t* dst, uint32_t* length);
int getRegionWithWholeImage(QUILLDEC_CTX* ctx, android::PLOV_IMGB* whole, uint64_t start, uint64_t end);
int getGainRegionWithWholeImage(QUILLDEC_CTX* ctx, android::PLOV_IMGB* whole, uint64_t start, uint64_t end,
                                int kind);
int decodeHEVC(const QUILLDEC_BITSTREAM* bitstream, int out_w, int out_h, int tile_w, int tile_h, int tile_cnt,
               const int32_t* offsets, const int32_t* lengths, const int32_t* positions, android::PLOV_IMGB* imgb);
int decodeJPEG(const QUILLDEC_BITSTREAM* bitstream, int unused0, int unused1, android::PLOV_IMGB* imgb);

}  // extern "C"
