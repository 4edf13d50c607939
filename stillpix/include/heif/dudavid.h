// Tile decoding of HEVC-coded HEIF pictures: the decode request, the two interchangeable decoder back ends behind
// one table of six operations, the tile merge into one output PLOV_IMGB and the thread pool that spreads the tiles
// over up to eight threads.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "TolvaImgb.h"

extern "C" {

typedef struct {
    int32_t out_w;
    int32_t out_h;
    int32_t tile_w;
    int32_t tile_h;
    int32_t tile_cnt;
    const uint8_t* data;
    int32_t size;
    const int32_t* offsets;    // where tile k's data starts in `data`
    const int32_t* lengths;    // its length
    const int32_t* positions;  // its grid position, row by row from 0
    // Filled while decoding: video-signal-type present, full range, primaries, transfer, matrix.
    uint8_t vui[5];
} DUDAVID_REQUEST;

typedef struct {
    void* (*create)(int threads);
    int (*get_vui)(void* decoder, DUDAVID_REQUEST* request);
    int (*decode)(void* decoder, const uint8_t* data, int length, int* got_picture);
    int (*pull)(void* decoder, android::QEMN_IMGB** picture, int flush);
    void (*release_img)(void* decoder, android::QEMN_IMGB* picture);
    void (*destroy)(void* decoder);
} DUDAVID_OPS;

typedef struct {
    int32_t size;
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int32_t w, h;
} DUDAVID_SCRATCH;

enum { DUDAVID_MAX_THREADS = 8 };

typedef struct {
    int32_t out_w, out_h;
    int32_t tile_w, tile_h;
    int32_t row_size, chroma_row_u, chroma_row_v;
    int32_t padded_h, padded_chroma_h;
    int32_t cs;
    int32_t column, row;  // 1-based
    int32_t tiles_per_row, tiles_per_column, total_tiles, index;
    int32_t multi_tile, scaling, scale;
    int32_t threads;
    DUDAVID_SCRATCH scratch[DUDAVID_MAX_THREADS];
} DUDAVID_MERGE;

typedef struct {
    pthread_mutex_t mutex;
    int32_t next;
    int32_t count;
} DUDAVID_POOL;

typedef struct {
    int32_t index;
    int32_t first, last;
    DUDAVID_MERGE merge;
    DUDAVID_REQUEST* request;
    android::PLOV_IMGB* output;
    DUDAVID_POOL* pool;
    const DUDAVID_OPS* ops;
} DUDAVID_THREAD;

int dudavid_decode(DUDAVID_REQUEST* request, android::PLOV_IMGB* output, int allocated);
int single_decoder(DUDAVID_REQUEST* request, const DUDAVID_OPS* ops, android::PLOV_IMGB* output, int allocated);
int dudavid_mt_decoder_pool(void* thread_ctx);
int dudavid_mt_decoder_slice(void* thread_ctx);
int dudavid_mt_pool_init(DUDAVID_POOL* pool, int count);
void dudavid_mt_pool_deinit(DUDAVID_POOL* pool);
int dudavid_mt_pool_get_index(DUDAVID_POOL* pool);
int dudavid_merge_init(const DUDAVID_REQUEST* request, int threads, DUDAVID_MERGE* merge, android::PLOV_IMGB* output);
int dudavid_merge_set(DUDAVID_MERGE* merge, int position);
int dudavid_merge_run(DUDAVID_MERGE* merge, int thread, const android::QEMN_IMGB* picture, android::PLOV_IMGB* output);
void dudavid_merge_deinit(DUDAVID_MERGE* merge);
void dudavid_vui_get(void* decoder, const DUDAVID_OPS* ops, DUDAVID_REQUEST* request, android::PLOV_IMGB* output);
// The tile decoder's share split for `cores` threads: first and last tile of thread `index` (-1, -2 when none).
void dudavid_share(int tiles, int cores, int index, int* first, int* last);

// libhevc-style back end (whole access units; one picture block of the context, reallocated to the stream's size).
void* libhevcd_create(int threads);
int libhevcd_get_vui(void* decoder, DUDAVID_REQUEST* request);
int libhevcd_decode(void* decoder, const uint8_t* data, int length, int* got_picture);
int libhevcd_pull(void* decoder, android::QEMN_IMGB** picture, int flush);
void libhevcd_release_img(void* decoder, android::QEMN_IMGB* picture);
void libhevcd_destroy(void* decoder);

// hune back end (one NAL unit per library call; lent pictures with a release callback).
void* libhuned_create(int threads);
int libhuned_get_vui(void* decoder, DUDAVID_REQUEST* request);
int libhuned_decode(void* decoder, const uint8_t* data, int length, int* got_picture);
int libhuned_pull(void* decoder, android::QEMN_IMGB** picture, int flush);
void libhuned_release_img(void* decoder, android::QEMN_IMGB* picture);
void libhuned_destroy(void* decoder);

const DUDAVID_OPS* dudavid_libhevc_ops(void);
const DUDAVID_OPS* dudavid_hune_ops(void);

// The hune library's calls (stand-in over libde265).
enum { HUNE_CODEC_HEVC = 120, HUNE_CFG_FLUSH = 2202, HUNE_CFG_VUI = 20200 };
typedef struct {
    int32_t version;
} HUNED_CDSC;
int hune_init(void);
int hune_deinit(void);
void* huned_create(const HUNED_CDSC* desc, int* err);
// Decodes one NAL unit; *ready is 1 when a picture can be pulled.
int huned_decode(void* decoder, int codec, const uint8_t* nal, int length, int* ready);
int huned_pull(void* decoder, android::QEMN_IMGB** picture);
int huned_config(void* decoder, int id, void* data, int* size);
void huned_delete(void* decoder);

// Seams for tests: the online-processor count the tile decoder uses (0 restores the system's) and counters of the
// decoder calls and hune set-ups since the last reset. The property "debug.stillpix.libhevc.fail" set to true makes
// every libhevc-style decode fail, so that the hune fallback runs.
void dudavid_set_cpu_count(long count);
long dudavid_cpu_count(void);
typedef struct {
    long libhevc_decodes;
    long hune_decodes;
    long hune_inits;
    long hune_deinits;
} DUDAVID_COUNTERS;
void dudavid_counters(DUDAVID_COUNTERS* out);
void dudavid_reset_counters(void);

}  // extern "C"
