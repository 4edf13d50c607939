// Tile decoder: decodes the tiles of one HEVC-coded picture with one of the two back ends and merges them into
// one output picture, on the calling thread plus up to seven workers.
#include "heif/dudavid.h"

#include <log/log.h>
#include <unistd.h>

#include <atomic>
#include <stdlib.h>
#include <string.h>

#include "heif/mtal.h"
#include "tazo/tazo_csc.h"

using android::PLOV_IMGB;
using android::QEMN_IMGB;

namespace {

const char* const kTag = "Dudavid";
const char* const kTagMt = "DudavidMT";
const char* const kTagVui = "DudavidVUI";
const char* const kTagMerge = "dudavid_merge";
// 536,870,912 pixels: 23170x23170 just fits and 23171x23171 does not.
constexpr int64_t kMaxPixels = 0x20000000;
// Counts the empty pulls of a whole drain loop, not a row of them; the tenth one ends it with an
// error.
constexpr int kMaxPullRetries = 9;
constexpr int kWorkerFailure = -1999;

std::atomic<long> gCpuOverride{0};

// Rounds up, so a partly filled last tile counts: 4000 over 512 gives 8.
int ceilDiv(int a, int b) { return (a + b - 1) / b; }
// Chroma size of 4:2:0, rounded up so that an odd last column or row keeps its chroma: 5 gives 3.
int half(int v) { return (v + 1) / 2; }
bool isRgb(int cs) { return cs == android::PLOV_CS_RGB565 || (cs >= 500 && cs <= 502); }
int bytesPerPixel(int cs) { return cs == android::PLOV_CS_RGB565 ? 2 : 4; }

// The output as 8-bit 4:2:0 of w x h in one block; the caller frees plane 0.
bool allocYuv(PLOV_IMGB* out, int w, int h) {
    const int cw = half(w), ch = half(h);
    // For 5x3 this is 15 luma bytes plus two 3x2 chroma planes, 27 in all. Rows have no padding,
    // and on failure out is untouched.
    uint8_t* block = static_cast<uint8_t*>(calloc(1, size_t(w) * h + 2 * size_t(cw) * ch));
    if (block == nullptr) return false;
    const int ws[3] = {w, cw, cw}, hs[3] = {h, ch, ch};
    uint8_t* at = block;
    for (int i = 0; i < 3; ++i) {
        out->w[i] = ws[i];
        out->h[i] = hs[i];
        out->s[i] = ws[i];
        out->e[i] = hs[i];
        out->a[i] = at;
        at += size_t(ws[i]) * hs[i];
    }
    out->cs = android::PLOV_CS_YUV420;
    out->x = out->y = 0;
    return true;
}

void copyPlane(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int bytes, int rows) {
    for (int r = 0; r < rows; ++r) memcpy(dst + size_t(r) * dstStride, src + size_t(r) * srcStride, size_t(bytes));
}

// The tile picture's rectangle as a code-1 record.
void tileRecord(const QEMN_IMGB* pic, int w, int h, PLOV_IMGB* rec) {
    // The record borrows the picture's planes, so it must not outlive release_img. The given w and
    // h may be smaller than the tile, which crops it on the right and bottom.
    memset(rec, 0, sizeof(*rec));
    rec->cs = android::PLOV_CS_YUV420;
    for (int i = 0; i < 3; ++i) {
        const int x = i == 0 ? pic->x : pic->x / 2, y = i == 0 ? pic->y : pic->y / 2;
        rec->w[i] = i == 0 ? w : half(w);
        rec->h[i] = i == 0 ? h : half(h);
        rec->s[i] = pic->s[i];
        rec->e[i] = rec->h[i];
        rec->a[i] = static_cast<uint8_t*>(pic->a[i]) + size_t(y) * pic->s[i] + x;
    }
}

// A copy of the output record whose planes start at pixel (x, y) and are w x h.
void placedRecord(const PLOV_IMGB* out, int x, int y, int w, int h, PLOV_IMGB* rec) {
    *rec = *out;
    const int planes = out->cs == android::PLOV_CS_YUV420 ? 3 : (out->cs == 6 || out->cs == 7) ? 2 : 1;
    for (int i = 0; i < planes; ++i) {
        const bool chroma = i > 0;
        // Byte offset of column x. For x = 512 it is 512 in luma and interleaved chroma (256 pairs
        // of two bytes), 256 in planar chroma, 1024 in RGB565 and 2048 in four-byte RGB.
        const int px = isRgb(out->cs) ? x * bytesPerPixel(out->cs) : (chroma ? (planes == 2 ? x : x / 2) : x);
        const int py = chroma ? y / 2 : y;
        rec->w[i] = chroma ? half(w) : w;
        rec->h[i] = chroma ? half(h) : h;
        rec->a[i] = static_cast<uint8_t*>(out->a[i]) + size_t(py) * out->s[i] + px;
    }
    rec->x = rec->y = 0;
}

int decodeTileInto(void* dec, const DUDAVID_OPS* ops, DUDAVID_THREAD* t, int k, bool* first) {
    DUDAVID_REQUEST* rq = t->request;
    int got = 0;
    int rc = ops->decode(dec, rq->data + rq->offsets[k], rq->lengths[k], &got);
    if (rc != 0) {
        ALOG(LOG_ERROR, kTagMt, "cannot decode this bitstream(%d)", rc);
        return -3;
    }
    if (!got) return 0;
    QEMN_IMGB* pic = nullptr;
    if (ops->pull(dec, &pic, 0) != 0 || pic == nullptr) return 0;
    // The range must be in the output record before the first merge, which hands it to the colour
    // conversion.
    if (*first) {
        dudavid_vui_get(dec, ops, rq, t->output);
        *first = false;
    }
    rc = dudavid_merge_set(&t->merge, rq->positions[k]);
    if (rc == 0) rc = dudavid_merge_run(&t->merge, t->index, pic, t->output);
    // The merge reads the decoder's planes, so the picture goes back after it, whether or not it
    // worked.
    ops->release_img(dec, pic);
    return rc;
}

// Shares the tiles among the calling thread, as thread 0, and cores - 1 workers. pool, merge and
// threads live in this stack frame, so every worker that was started is joined before the return.
int runThreads(DUDAVID_REQUEST* rq, const DUDAVID_OPS* ops, PLOV_IMGB* output, int cores) {
    DUDAVID_MERGE merge;
    int rc = dudavid_merge_init(rq, cores, &merge, output);
    if (rc != 0) return rc;
    DUDAVID_POOL pool;
    dudavid_mt_pool_init(&pool, rq->tile_cnt);
    DUDAVID_THREAD threads[DUDAVID_MAX_THREADS];
    for (int i = 0; i < cores; ++i) {
        threads[i].index = i;
        dudavid_share(rq->tile_cnt, cores, i, &threads[i].first, &threads[i].last);
        // A plain copy: each thread gets its own grid cursor, while the scratch pointers are
        // shared and picked by thread index. For that reason just the set in merge is freed.
        threads[i].merge = merge;
        dudavid_merge_set(&threads[i].merge, threads[i].first >= 0 ? threads[i].first : 0);
        threads[i].request = rq;
        threads[i].output = output;
        threads[i].pool = &pool;
        threads[i].ops = ops;
    }
    void* workers[DUDAVID_MAX_THREADS] = {};
    for (int i = 1; i < cores; ++i) {
        // All workers are created before one is run, so a failure here can delete them without a
        // join.
        workers[i] = qemn_mtal_create(i);
        if (workers[i] == nullptr) {
            for (int j = 1; j < i; ++j) qemn_mtal_delete(workers[j]);
            dudavid_mt_pool_deinit(&pool);
            dudavid_merge_deinit(&merge);
            return kWorkerFailure;
        }
    }
    for (int i = 1; i < cores; ++i) qemn_mtal_run(workers[i], dudavid_mt_decoder_pool, &threads[i]);
    rc = dudavid_mt_decoder_pool(&threads[0]);
    for (int i = 1; i < cores; ++i) {
        int result = 0;
        qemn_mtal_join(workers[i], &result);
        if (result != 0) {
            ALOG(LOG_ERROR, kTag, "multi decoder[%d] has an error(%d)", i, result);
            rc = result;
        }
    }
    for (int i = 1; i < cores; ++i) qemn_mtal_delete(workers[i]);
    dudavid_mt_pool_deinit(&pool);
    dudavid_merge_deinit(&merge);
    return rc;
}

}  // namespace

extern "C" {

void dudavid_set_cpu_count(long count) { gCpuOverride = count; }

long dudavid_cpu_count(void) {
    long n = gCpuOverride.load();
    if (n <= 0) n = sysconf(_SC_NPROCESSORS_ONLN);
    // Clamped to the size of the thread arrays; a failing sysconf gives -1 and so one core.
    return n < 1 ? 1 : n > long(DUDAVID_MAX_THREADS) ? long(DUDAVID_MAX_THREADS) : n;
}

// Splits tiles into consecutive runs, the first ones one longer. 10 tiles over 4 cores give 0-2,
// 3-5, 6-7 and 8-9. A thread without tiles gets -1 and -2, so last - first + 1 is 0 and a loop
// from first to last does not run. cores must not be zero.
void dudavid_share(int tiles, int cores, int index, int* first, int* last) {
    const int q = tiles / cores, r = tiles % cores;
    int begin = 0;
    for (int i = 0; i <= index; ++i) {
        const int n = q + (i < r ? 1 : 0);
        if (i == index) {
            *first = n > 0 ? begin : -1;
            *last = n > 0 ? begin + n - 1 : -2;
            return;
        }
        begin += n;
    }
}

// Tries the libhevc back end and then the hune one, stopping at the first that returns 0. With
// allocated 0 the picture buffer is made along the way as 4:2:0. Bad parameters give -2 and a
// picture that is too large -4; both are refused before a decoder is created.
int dudavid_decode(DUDAVID_REQUEST* rq, PLOV_IMGB* output, int allocated) {
    if (rq == nullptr || output == nullptr) {
        ALOG(LOG_ERROR, kTag, "parameter is NULL");
        return -2;
    }
    ALOG(LOG_INFO, kTag, "real wxh(%dx%d), grid wxh(%dx%d:%d), out (%dx%d:%d)", rq->out_w, rq->out_h, rq->tile_w,
         rq->tile_h, rq->tile_cnt, output->w[0], output->h[0], output->cs);
    if (rq->out_w <= 0 || rq->out_h <= 0 || rq->tile_w <= 0 || rq->tile_h <= 0) {
        ALOG(LOG_ERROR, kTag, "invalid parameters(%dx%d, %dx%d)", rq->out_w, rq->out_h, rq->tile_w, rq->tile_h);
        return -2;
    }
    const int64_t pixels = int64_t(rq->out_w) * rq->out_h;
    if (pixels > kMaxPixels) {
        ALOG(LOG_ERROR, kTag, "can not handle this resolution(%dx%d:%d)", rq->out_w, rq->out_h, output->cs);
        return -4;
    }
    if (int64_t(rq->tile_w) * rq->tile_h > kMaxPixels) {
        ALOG(LOG_ERROR, kTag, "grid rowBytes/ size overflow %dx%d bpp %d", rq->tile_w, rq->tile_h, 1);
        return -2;
    }
    const DUDAVID_OPS* tables[2] = {dudavid_libhevc_ops(), dudavid_hune_ops()};
    int rc = -2;
    // Without all three tables the tiles cannot be handed out to threads, so one decoder takes the
    // whole job.
    if (rq->tile_cnt == 1 || rq->offsets == nullptr || rq->lengths == nullptr || rq->positions == nullptr) {
        for (int t = 0; t < 2; ++t) {
            rc = single_decoder(rq, tables[t], output, allocated);
            if (rc == 0) return 0;
            ALOG(LOG_ERROR, kTag, "single decoder error(%d)", rc);
        }
        ALOG(LOG_ERROR, kTag, "Can not decode with error(%d)", rc);
        return rc;
    }
    for (int t = 0; t < 2; ++t) {
        const long cores = dudavid_cpu_count();
        ALOG(LOG_INFO, kTag, "Number of CPU cores: %ld", cores);
        if (cores < 2 || rq->tile_cnt < 2) {
            rc = single_decoder(rq, tables[t], output, allocated);
        } else {
            if (!allocated) {
                ALOG(LOG_INFO, kTag, "allocate image buffer of output");
                if (!allocYuv(output, rq->out_w, rq->out_h)) return -4;
                // A second attempt then writes into the same buffer instead of making another.
                allocated = 1;
            }
            rc = runThreads(rq, tables[t], output, int(cores < rq->tile_cnt ? cores : rq->tile_cnt));
        }
        if (rc == 0) return 0;
        ALOG(LOG_ERROR, kTag, "multi decoder error(%d)", rc);
    }
    ALOG(LOG_ERROR, kTag, "Can not decode with error(%d)", rc);
    return rc;
}

// Decodes all the data with one decoder instance, fed tile by tile when offsets and lengths are
// given. The decoder may hold pictures back, so a first loop feeds it and a second drains it until
// there are as many pictures as inputs.
int single_decoder(DUDAVID_REQUEST* rq, const DUDAVID_OPS* ops, PLOV_IMGB* output, int allocated) {
    void* dec = ops->create(1);
    if (dec == nullptr) return -4;
    if (rq->tile_cnt < 1) {
        ALOG(LOG_ERROR, kTag, "the number of grid is zero");
        ops->destroy(dec);
        return -2;
    }
    DUDAVID_MERGE merge;
    bool merging = false;
    int merged = 0, next = 0, rc = 0;
    // Merges one pulled picture at the next position.
    auto mergePicture = [&](QEMN_IMGB* pic) -> int {
        // Buffer, range and merge state wait for the first picture, since its format and the VUI
        // are not known earlier. The range is set before the merge uses it.
        if (!merging) {
            if (!allocated) {
                ALOG(LOG_INFO, kTag, "allocate image buffer of output");
                if (pic->cs == android::QEMN_CS_YUV420 && !allocYuv(output, rq->out_w, rq->out_h)) return -4;
                allocated = 1;
            }
            dudavid_vui_get(dec, ops, rq, output);
            const int r = dudavid_merge_init(rq, 1, &merge, output);
            if (r != 0) return r;
            merging = true;
        }
        int r = 0;
        // The order of arrival decides the place: the third picture out goes to positions[2].
        // Without positions the cursor that dudavid_merge_run moves on fills the grid row by row.
        if (rq->positions != nullptr) r = dudavid_merge_set(&merge, rq->positions[next]);
        ++next;
        if (r == 0) r = dudavid_merge_run(&merge, 0, pic, output);
        ++merged;
        return r;
    };
    const bool whole = rq->tile_cnt == 1 || rq->offsets == nullptr || rq->lengths == nullptr;
    const int inputs = whole ? 1 : rq->tile_cnt;
    for (int k = 0; k < inputs && rc == 0; ++k) {
        int got = 0;
        const uint8_t* data = whole ? rq->data : rq->data + rq->offsets[k];
        const int length = whole ? rq->size : rq->lengths[k];
        if (ops->decode(dec, data, length, &got) != 0) {
            rc = -2;
            break;
        }
        // No picture yet is normal for a decoder that delays its output; the drain loop fetches it
        // later.
        if (!got) continue;
        QEMN_IMGB* pic = nullptr;
        const int p = ops->pull(dec, &pic, 0);
        if (p != 0) {
            ALOG(LOG_ERROR, kTag, "cannot pull the decoded frame(%d)", p);
            rc = -3;
            break;
        }
        if (pic == nullptr) continue;
        rc = mergePicture(pic);
        ops->release_img(dec, pic);
    }
    int retries = 0;
    while (rc == 0 && merged < inputs) {
        QEMN_IMGB* pic = nullptr;
        const int p = ops->pull(dec, &pic, 1);
        if (p != 0) {
            ALOG(LOG_ERROR, kTag, "cannot pull the decoded frame forcibly(%d)", p);
            rc = -3;
            break;
        }
        if (pic == nullptr) {
            ALOG(LOG_WARN, kTag, "[%d] retry to pull the decoded frame(%d:%d) with return value(%d)", retries, merged,
                 inputs, p);
            if (++retries > kMaxPullRetries) {
                ALOG(LOG_ERROR, kTag, "cannot pull the decoded frame anymore!!");
                rc = -3;
            }
            continue;
        }
        rc = mergePicture(pic);
        ops->release_img(dec, pic);
    }
    // Until merging is set the struct may be uninitialised, and freeing its pointers would be
    // undefined. A failed dudavid_merge_init leaves nothing to free.
    if (merging) dudavid_merge_deinit(&merge);
    ops->destroy(dec);
    return rc;
}

int dudavid_mt_pool_init(DUDAVID_POOL* pool, int count) {
    pthread_mutex_init(&pool->mutex, nullptr);
    pool->next = 0;
    pool->count = count;
    return 0;
}

void dudavid_mt_pool_deinit(DUDAVID_POOL* pool) { pthread_mutex_destroy(&pool->mutex); }

// Gives out each tile index once, under the lock; with a count of 3 the calls return 0, 1, 2 and
// then -1 for good.
int dudavid_mt_pool_get_index(DUDAVID_POOL* pool) {
    pthread_mutex_lock(&pool->mutex);
    const int k = pool->next < pool->count ? pool->next++ : -1;
    pthread_mutex_unlock(&pool->mutex);
    return k;
}

int dudavid_mt_decoder_pool(void* p) {
    DUDAVID_THREAD* t = static_cast<DUDAVID_THREAD*>(p);
    if (hune_init() != 0) {
        ALOG(LOG_ERROR, kTagMt, "cannot intialized hune");
        return -3;
    }
    // The shared picture record is copied and its range written back under the pool's lock: the first worker
    // may finish while others are still starting.
    pthread_mutex_lock(&t->pool->mutex);
    // The copy has the same plane pointers, so pixels land in the shared picture, but range is
    // private to the worker.
    PLOV_IMGB local = *t->output;
    pthread_mutex_unlock(&t->pool->mutex);
    PLOV_IMGB* shared = t->output;
    t->output = &local;
    void* dec = t->ops->create(1);
    int rc = dec == nullptr ? -4 : 0;
    bool first = true;
    // Tiles are taken from the pool one by one, so a fast worker does more of them. An error stops
    // this worker alone; the others go on with the remaining tiles.
    for (int k; rc == 0 && (k = dudavid_mt_pool_get_index(t->pool)) >= 0;) rc = decodeTileInto(dec, t->ops, t, k, &first);
    if (dec != nullptr) t->ops->destroy(dec);
    // One worker reports the range, and only if it has read the VUI; with no picture of its own
    // the shared record stays as it was.
    if (t->index == 0 && !first) {
        pthread_mutex_lock(&t->pool->mutex);
        shared->range = local.range;
        pthread_mutex_unlock(&t->pool->mutex);
    }
    t->output = shared;
    hune_deinit();
    return rc;
}

// Works through the fixed run first to last with a hune decoder of its own instead of drawing from
// the pool. Like single_decoder it feeds first and then drains, and it gives positions by order of
// output, starting at first.
int dudavid_mt_decoder_slice(void* p) {
    DUDAVID_THREAD* t = static_cast<DUDAVID_THREAD*>(p);
    const HUNED_CDSC desc = {1};
    int err = 0;
    if (hune_init() != 0) return -3;
    void* dec = huned_create(&desc, &err);
    if (dec == nullptr) {
        ALOG(LOG_ERROR, kTagMt, "cannot create hune decoder(%d)", err);
        hune_deinit();
        return -4;
    }
    DUDAVID_REQUEST* rq = t->request;
    int rc = 0, merged = 0, position = t->first;
    const int share = t->first >= 0 ? t->last - t->first + 1 : 0;
    auto mergeOne = [&](QEMN_IMGB* pic) {
        int r = dudavid_merge_set(&t->merge, rq->positions[position++]);
        if (r == 0) r = dudavid_merge_run(&t->merge, t->index, pic, t->output);
        libhuned_release_img(dec, pic);
        ++merged;
        return r;
    };
    for (int k = t->first; rc == 0 && share > 0 && k <= t->last; ++k) {
        const uint8_t* data = rq->data + rq->offsets[k];
        int got = 0;
        if (libhuned_decode(dec, data, rq->lengths[k], &got) != 0) {
            ALOG(LOG_ERROR, kTagMt, "cannot decode this bitstream(%d)", -1);
            rc = -3;
            break;
        }
        QEMN_IMGB* pic = nullptr;
        if (got && huned_pull(dec, &pic) == 0 && pic != nullptr) rc = mergeOne(pic);
    }
    int retries = 0;
    while (rc == 0 && merged < share) {
        QEMN_IMGB* pic = nullptr;
        if (libhuned_pull(dec, &pic, 1) != 0) {
            ALOG(LOG_ERROR, kTagMt, "cannot pull the decoded frame forcibly(%d)", -1);
            rc = -3;
        } else if (pic == nullptr) {
            ALOG(LOG_WARN, kTagMt, "[%d] retry to pull the decoded frame(%d:%d) with return value(%d)", retries,
                 merged, share, 0);
            if (++retries > kMaxPullRetries) {
                ALOG(LOG_ERROR, kTagMt, "cannot pull the decoded frame anymore!!");
                rc = -3;
            }
        } else {
            rc = mergeOne(pic);
        }
    }
    huned_delete(dec);
    hune_deinit();
    return rc;
}

void dudavid_vui_get(void* dec, const DUDAVID_OPS* ops, DUDAVID_REQUEST* rq, PLOV_IMGB* output) {
    ops->get_vui(dec, rq);
    // Without VUI the defaults are full range and matrix 5, so the result is BT601_FULL. They are
    // written back to the request, where the caller can read them.
    if (!rq->vui[0]) {
        rq->vui[1] = 1;
        rq->vui[2] = 5;
        rq->vui[3] = 6;
        rq->vui[4] = 5;
    }
    const bool full = rq->vui[1] != 0;
    const int matrix = rq->vui[4];
    // Other matrices, such as 9, keep code 1. A stream with range flag 0 and matrix 1 gives
    // BT709_LIMITED.
    int code = 1;
    if (matrix == 5 || matrix == 6) code = full ? android::PLOV_RANGE_BT601_FULL : android::PLOV_RANGE_BT601_LIMITED;
    else if (matrix == 1) code = full ? android::PLOV_RANGE_BT709_FULL : android::PLOV_RANGE_BT709_LIMITED;
    output->range = code;
    ALOG(LOG_INFO, kTagVui, "VUI %d, %d, %d, %d, %d : CS %d", rq->vui[0], rq->vui[1], rq->vui[2], rq->vui[3],
         rq->vui[4], code);
}

// Works out the grid and the integer scale between picture and output. A 4000x3000 picture in
// 512x512 tiles with a 2000x1500 output gives 8 tiles per row, 6 per column, 48 in all, and scale
// 2. Returns -5 for an output it cannot fill and -4 when out of memory.
int dudavid_merge_init(const DUDAVID_REQUEST* rq, int threads, DUDAVID_MERGE* m, PLOV_IMGB* output) {
    // Zeroed first, so dudavid_merge_deinit finds null scratch pointers after an early return.
    memset(m, 0, sizeof(*m));
    if (output->w[0] <= 0 || output->h[0] <= 0 || rq->tile_w <= 0 || rq->tile_h <= 0) return -5;
    m->out_w = rq->out_w;
    m->out_h = rq->out_h;
    m->tile_w = rq->tile_w;
    m->tile_h = rq->tile_h;
    m->cs = output->cs;
    m->threads = threads;
    // An output 1999 wide also gives 2 here, but 1999 * 2 is 3998, not 4000, so the check below
    // refuses it. An output wider than the picture gives 0 and is refused too.
    m->scale = rq->out_w / output->w[0];
    m->scaling = m->scale != 1;
    m->tiles_per_row = ceilDiv(rq->out_w, rq->tile_w);
    m->tiles_per_column = ceilDiv(rq->out_h, rq->tile_h);
    m->total_tiles = m->tiles_per_row * m->tiles_per_column;
    m->multi_tile = m->total_tiles != 1;
    m->column = m->row = 1;
    // The output must be the picture at an exact integer scale; anything else would land outside its planes.
    if (m->scale < 1 || int64_t(output->w[0]) * m->scale != rq->out_w ||
        int64_t(output->h[0]) * m->scale != rq->out_h) {
        ALOG(LOG_ERROR, kTagMerge, "Unspported color format(%d)", output->cs);
        return -5;
    }
    const int row = m->tiles_per_row * rq->tile_w;
    m->padded_h = m->tiles_per_column * rq->tile_h;
    m->padded_chroma_h = half(m->padded_h);
    switch (output->cs) {
        case android::PLOV_CS_YUV420:
            m->row_size = row;
            m->chroma_row_u = m->chroma_row_v = half(row);
            break;
        case android::PLOV_CS_NV12:
        case android::PLOV_CS_NV21:
            m->row_size = m->chroma_row_u = m->chroma_row_v = row;
            break;
        default:
            if (!isRgb(output->cs)) {
                ALOG(LOG_ERROR, kTagMerge, "Unspported color format(%d)", output->cs);
                return -5;
            }
            m->row_size = row * bytesPerPixel(output->cs);
            break;
    }
    // A YUV output smaller than the picture would receive nothing: refused.
    if (m->scaling && !isRgb(output->cs)) {
        ALOG(LOG_ERROR, kTagMerge, "Unspported color format(%d)", output->cs);
        return -5;
    }
    if (m->scaling) {
        // One scratch picture per thread, so tiles are shrunk without a lock. At scale 2 a 512x512
        // tile needs 256 * 256 + 2 * 128 * 128 = 98,304 bytes.
        const int sw = rq->tile_w / m->scale, sh = rq->tile_h / m->scale;
        for (int i = 0; i < threads && i < DUDAVID_MAX_THREADS; ++i) {
            DUDAVID_SCRATCH* s = &m->scratch[i];
            const int cw = half(sw), ch = half(sh);
            s->size = sw * sh + 2 * cw * ch;
            s->y = static_cast<uint8_t*>(malloc(size_t(s->size > 0 ? s->size : 1)));
            if (s->y == nullptr) {
                ALOG(LOG_ERROR, kTagMerge, "can not allocate memory(%d)", s->size);
                dudavid_merge_deinit(m);
                return -4;
            }
            s->u = s->y + size_t(sw) * sh;
            s->v = s->u + size_t(cw) * ch;
            s->w = sw;
            s->h = sh;
        }
    }
    return 0;
}

int dudavid_merge_set(DUDAVID_MERGE* m, int p) {
    // A position outside the grid would be written outside the output.
    if (p < 0 || p >= m->total_tiles) {
        ALOG(LOG_ERROR, kTagMerge, "grid info were mismatched wxh(%dx%d : %dx%d)", m->tiles_per_row,
             m->tiles_per_column, p, m->total_tiles);
        return -2;
    }
    m->index = p;
    // Column and row count from 1. With 8 tiles per row position 17 is column 2, row 3.
    m->column = p % m->tiles_per_row + 1;
    m->row = p / m->tiles_per_row + 1;
    return 0;
}

// Writes one tile picture at the cursor's place, by plane copy, colour conversion, or shrink and
// conversion. Threads may call it together for different positions as long as each has its own m
// and thread index, since each then writes its own rectangle of output.
int dudavid_merge_run(DUDAVID_MERGE* m, int thread, const QEMN_IMGB* pic, PLOV_IMGB* output) {
    if (pic->w != m->tile_w || pic->h != m->tile_h) {
        ALOG(LOG_ERROR, kTagMerge, "grid info were mismatched wxh(%dx%d : %dx%d)", pic->w, pic->h, m->tile_w,
             m->tile_h);
        return -2;
    }
    // The cursor is past the grid once the last tile has been written, so a surplus picture is
    // refused.
    if (m->row > m->tiles_per_column || m->column > m->tiles_per_row) return -2;
    int cw = m->tile_w, chh = m->tile_h;
    // Cuts the padding from the last column and row: for 4000x3000 the last tile is 4000 % 512 =
    // 416 wide and 3000 % 512 = 440 high. A remainder of 0 means a full tile.
    if (m->column == m->tiles_per_row && m->out_w % m->tile_w != 0) cw = m->out_w % m->tile_w;
    if (m->row == m->tiles_per_column && m->out_h % m->tile_h != 0) chh = m->out_h % m->tile_h;
    const int x = (m->column - 1) * m->tile_w, y = (m->row - 1) * m->tile_h;
    PLOV_IMGB src;
    tileRecord(pic, cw, chh, &src);
    src.range = output->range;
    int rc = 0;
    if (!m->scaling) {
        if (output->cs == android::PLOV_CS_YUV420) {
            for (int i = 0; i < 3; ++i) {
                const int px = i == 0 ? x : x / 2, py = i == 0 ? y : y / 2;
                copyPlane(static_cast<const uint8_t*>(src.a[i]), src.s[i],
                          static_cast<uint8_t*>(output->a[i]) + size_t(py) * output->s[i] + px, output->s[i],
                          src.w[i], src.h[i]);
            }
        } else {
            PLOV_IMGB dst;
            placedRecord(output, x, y, cw, chh, &dst);
            rc = tazo_csc_v2(&src, &dst);
            if (rc != 0) {
                ALOG(LOG_ERROR, kTagMerge, "Can not convert color space (%d:%d) -> (%d:%d)", src.cs, src.range,
                     dst.cs, dst.range);
                rc = -5;
            }
        }
    } else if (isRgb(output->cs)) {
        const DUDAVID_SCRATCH* s = &m->scratch[thread];
        const int sw = cw / m->scale, sh = chh / m->scale;
        // A cut tile smaller than the scale shrinks to nothing and leaves no pixels to write.
        if (sw > 0 && sh > 0) {
            PLOV_IMGB small;
            memset(&small, 0, sizeof(small));
            small.cs = android::PLOV_CS_YUV420;
            small.range = output->range;
            uint8_t* planes[3] = {s->y, s->u, s->v};
            for (int i = 0; i < 3; ++i) {
                small.w[i] = i == 0 ? sw : half(sw);
                small.h[i] = i == 0 ? sh : half(sh);
                // The stride is that of the full scratch tile, not of the cut one, so all tiles
                // use the plane layout set up at init.
                small.s[i] = i == 0 ? s->w : half(s->w);
                small.e[i] = small.h[i];
                small.a[i] = planes[i];
            }
            if (tazo_rsz(&src, &small, TAZO_RSZ_BOX) != 0) {
                ALOG(LOG_ERROR, kTagMerge, "Can not resize (%d) -> (%d)", cw, sw);
                rc = -5;
            } else {
                PLOV_IMGB dst;
                // The place shrinks too: x 3584 becomes 1792 at scale 2, and 1792 + 208 = 2000
                // ends exactly at the output's edge.
                placedRecord(output, x / m->scale, y / m->scale, sw, sh, &dst);
                if (tazo_csc_v2(&small, &dst) != 0) {
                    ALOG(LOG_ERROR, kTagMerge, "Can not convert color space (%d:%d) -> (%d:%d) of (%dx%d)", small.cs,
                         small.range, dst.cs, dst.range, sw, sh);
                    rc = -5;
                }
            }
        }
    }
    // Moves the cursor to the next place, wrapping at the row's end; callers that have no
    // positions depend on it.
    m->index += 1;
    m->column += 1;
    if (m->column > m->tiles_per_row) {
        m->column = 1;
        m->row += 1;
    }
    return rc;
}

void dudavid_merge_deinit(DUDAVID_MERGE* m) {
    for (int i = 0; i < DUDAVID_MAX_THREADS; ++i) {
        // u and v point into the block that y owns. Clearing the record means a second call frees
        // nothing.
        free(m->scratch[i].y);
        m->scratch[i] = DUDAVID_SCRATCH{};
    }
}

}  // extern "C"
