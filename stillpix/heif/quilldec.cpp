// HEIF engine: opening a file into an engine context and file info record, and the engine's small helpers.
#include "heif/quilldec.h"

#include <log/log.h>

#include <stdlib.h>
#include <string.h>

using android::PLOV_IMGB;

namespace {

const char* const kTag = "quillDec";
const char* const kVersion = "2024.05.20 qd-1.3";
constexpr uint32_t kMaxMarks = 65535;

// A context passes only after quilldec_open_mfal has stored both the magic and the context's own
// address. The self pointer also turns away a byte copy of a context, since the copied pointer
// still names the source.
bool valid(const QUILLDEC_CTX* ctx) { return ctx != nullptr && ctx->magic == QUILLDEC_MAGIC && ctx->self == ctx; }

// Takes quarter turns and returns degrees in the opposite direction: 1 becomes 90 and then 270, 3
// becomes 270 and then 90, while 0 and 2 give 0 and 180. It must run once per field, because 270
// fed back in would give 270 % 4 = 2, hence 180.
uint32_t degreesClockwise(uint32_t rotation) {
    const uint32_t d = (rotation % 4) * 90;
    return d == 90 ? 270 : d == 270 ? 90 : d;
}

// Grid fields of a picture group: rows, columns and the first tile's size (and its ICC into *icc when positive).
template <typename Group>
bool readGrid(QUILLD_CTX* p, uint32_t id, const QUILLD_IMAGE_INFO& image, Group* g, uint8_t** icc, uint32_t* iccLen) {
    // The rotation is stored raw here and converted at the end of fillInfo. A false return can
    // leave the group partly filled; quilldec_open_mfal then clears the whole record.
    QUILLD_GRID_INFO grid{};
    if (quilld_get_info_item(p, id, QUILLD_INFO_GRID, &grid) != 0) return false;
    g->width = grid.output_width;
    g->height = grid.output_height;
    g->rotation = grid.rotation;
    g->is_grid = 1;
    g->rows = grid.rows;
    g->columns = grid.columns;
    if (image.tile_cnt < 1) {
        ALOG(LOG_ERROR, kTag, "%s : grid_num(%d) is abnormal", "quilldec_open_mfal", int(image.tile_cnt));
        return false;
    }
    uint32_t first = 0;
    QUILLD_IMAGE_INFO tile{};
    if (quilld_get_list_referenceto(p, id, &first, 1) != 0 || quilld_get_info_image(p, first, &tile) != 0) return false;
    g->tile_w = tile.width;
    g->tile_h = tile.height;
    // A grid's colour profile is taken from its first tile; the grid item's own icc field is not
    // consulted.
    if (tile.icc_len > 0) {
        *icc = tile.icc;
        *iccLen = tile.icc_len;
    }
    return true;
}

int fillInfo(QUILLD_CTX* p, QUILLDEC_FILE_INFO* info) {
    int32_t primary = -1;
    if (quilld_get_image_id(p, QUILLD_IMAGE_PRIMARY, -1, &primary) != 0) {
        ALOG(LOG_ERROR, kTag, "There is no cover image");
        return -1;
    }
    QUILLD_IMAGE_INFO image{};
    if (quilld_get_info_image(p, uint32_t(primary), &image) != 0) {
        ALOG(LOG_ERROR, kTag, "quilld_get_info_image failed");
        return -1;
    }
    int32_t thumb = -1;
    QUILLD_IMAGE_INFO t{};
    // The thumbnail is optional: if either lookup fails, its group stays zeroed and the open goes
    // on, unlike a failure on the primary picture.
    if (quilld_get_image_id(p, QUILLD_IMAGE_THUMBNAIL, -1, &thumb) == 0 &&
        quilld_get_info_image(p, uint32_t(thumb), &t) == 0) {
        info->thumbnail.width = t.width;
        info->thumbnail.height = t.height;
        info->thumbnail.rotation = t.rotation;
        if (t.icc_len > 0) {
            // Only the pointer is stored, so the record refers to memory obtained through the
            // parser and holds no copy of its own.
            info->thumbnail.icc = t.icc;
            info->thumbnail.icc_len = t.icc_len;
        }
    }
    QUILLDEC_PICTURE* pr = &info->primary;
    if (image.flags & QUILLD_FLAG_GRID) {
        if (!readGrid(p, uint32_t(primary), image, pr, &pr->icc, &pr->icc_len)) return -1;
    } else {
        pr->width = image.width;
        pr->height = image.height;
        pr->rotation = image.rotation;
        if (image.icc_len > 0) {
            pr->icc = image.icc;
            pr->icc_len = image.icc_len;
        }
    }
    int32_t auxId = -1;
    QUILLD_IMAGE_INFO a{};
    if (quilld_get_image_id(p, QUILLD_IMAGE_AUX, -1, &auxId) == 0 && quilld_get_info_image(p, uint32_t(auxId), &a) == 0) {
        auto* ax = &info->aux;
        // The first matching flag wins, so an item flagged both alpha and depth is reported as
        // alpha.
        ax->kind = (a.flags & QUILLD_FLAG_ALPHA)   ? QUILLDEC_AUX_ALPHA
                   : (a.flags & QUILLD_FLAG_DEPTH) ? QUILLDEC_AUX_DEPTH
                   : (a.flags & QUILLD_FLAG_GAINMAP) ? QUILLDEC_AUX_GAINMAP
                                                     : QUILLDEC_AUX_NONE;
        if (a.icc_len > 0) {
            ax->icc = a.icc;
            ax->icc_len = a.icc_len;
        }
        if (a.flags & QUILLD_FLAG_XMP) {
            QUILLD_DATA xmp{};
            if (quilld_get_info_item(p, uint32_t(auxId), QUILLD_INFO_XMP, &xmp) == 0) {
                ax->xmp = xmp.data;
                ax->xmp_size = xmp.size;
            }
        }
        if (a.flags & QUILLD_FLAG_GRID) {
            // A missing auxiliary picture is accepted, but one whose grid cannot be read fails the
            // open, because core_alloc sizes its marks from these rows and columns.
            if (!readGrid(p, uint32_t(auxId), a, ax, &ax->icc, &ax->icc_len)) return -1;
        } else {
            ax->width = a.width;
            ax->height = a.height;
            ax->rotation = a.rotation;
        }
    }
    if (image.flags & QUILLD_FLAG_EXIF) {
        QUILLD_DATA exif{};
        if (quilld_get_info_item(p, uint32_t(primary), QUILLD_INFO_EXIF, &exif) == 0) info->exif_size = exif.size;
    }
    if (image.flags & QUILLD_FLAG_XMP) {
        QUILLD_DATA xmp{};
        if (quilld_get_info_item(p, uint32_t(primary), QUILLD_INFO_XMP, &xmp) == 0) {
            pr->xmp = xmp.data;
            pr->xmp_size = xmp.size;
        }
    }
    // Both the grid and the single-item branches have stored raw quarter turns by now, so one
    // conversion here covers them. Absent pictures hold 0, which stays 0.
    info->thumbnail.rotation = degreesClockwise(info->thumbnail.rotation);
    pr->rotation = degreesClockwise(pr->rotation);
    info->aux.rotation = degreesClockwise(info->aux.rotation);
    return 0;
}

}  // namespace

extern "C" {

const char* quilldec_version(void) { return kVersion; }

// The zero fill matters: core_free may run before any marks exist, and open_mode 0 means the
// descriptor belongs to the caller.
QUILLDEC_CTX* ctx_alloc(void) { return static_cast<QUILLDEC_CTX*>(calloc(1, sizeof(QUILLDEC_CTX))); }

void core_free(QUILLDEC_CTX* ctx) {
    if (ctx == nullptr) return;
    for (int i = 0; i < 2; ++i) {
        free(ctx->marks[i]);
        ctx->marks[i] = nullptr;
        ctx->mark_cnt[i] = 0;
    }
}

void ctx_free(QUILLDEC_CTX* ctx) {
    core_free(ctx);
    free(ctx);
}

int core_alloc(QUILLDEC_CTX* ctx, const QUILLDEC_FILE_INFO* info) {
    // One mark per tile, computed in 64 bits so the product cannot wrap: 6 rows of 8 columns need
    // 48. A picture that is not a grid, or an absent auxiliary one, counts as a single tile.
    const int64_t primary = info->primary.is_grid ? int64_t(info->primary.rows) * info->primary.columns : 1;
    if (primary <= 0 || primary > kMaxMarks) {
        ALOG(LOG_WARN, kTag, "grid_index_size(%d) is abnormal", int(primary));
        return -7;
    }
    const int64_t aux = info->aux.is_grid ? int64_t(info->aux.rows) * info->aux.columns : 1;
    if (aux <= 0 || aux > kMaxMarks) {
        ALOG(LOG_WARN, kTag, "grid_index_size for aux(%d) is abnormal", int(aux));
        return -7;
    }
    // Index 0 serves the primary picture and index 1 the auxiliary one, the same slots the region
    // calls use. Zeroed marks mean that no tile has been decoded yet.
    const int64_t counts[2] = {primary, aux};
    for (int i = 0; i < 2; ++i) {
        ctx->marks[i] = static_cast<uint32_t*>(calloc(size_t(counts[i]), sizeof(uint32_t)));
        if (ctx->marks[i] == nullptr) {
            core_free(ctx);
            return -5;
        }
        ctx->mark_cnt[i] = uint32_t(counts[i]);
    }
    return 0;
}

QUILLDEC_CTX* quilldec_open_mfal(const QEMN_MFAL* record, QUILLDEC_FILE_INFO* info, int* err) {
    if (info == nullptr || record == nullptr) return nullptr;
    // fillInfo writes only the fields of pictures it finds, so the rest must start at zero.
    memset(info, 0, sizeof(*info));
    QUILLDEC_CTX* ctx = ctx_alloc();
    if (ctx == nullptr) {
        if (err != nullptr) *err = -5;
        return nullptr;
    }
    // The parser gets the address of this copy, not of the caller's record, which may be a local
    // variable as in quilldec_open. The context must therefore outlive the parser.
    ctx->io = *record;
    QUILLD_CTX* parser = quilld_create(&ctx->io, nullptr, nullptr, nullptr);
    if (parser == nullptr) {
        ALOG(LOG_ERROR, kTag, "failed to create heif");
        ctx_free(ctx);
        return nullptr;
    }
    ctx->magic = QUILLDEC_MAGIC;
    ctx->self = ctx;
    ctx->parser = parser;
    if (fillInfo(parser, info) != 0 || core_alloc(ctx, info) != 0) {
        quilld_delete(parser);
        // The record may already hold pointers obtained from the parser just deleted, so it is
        // wiped before returning.
        memset(info, 0, sizeof(*info));
        ctx_free(ctx);
        if (err != nullptr) *err = -7;
        return nullptr;
    }
    if (err != nullptr) *err = 0;
    return ctx;
}

QUILLDEC_CTX* quilldec_open(const char* path, QUILLDEC_FILE_INFO* info, int* err) {
    QEMN_MFAL_FILE* d = nullptr;
    // A null path, a path too long to keep its terminator and a failed allocation all leave d null
    // and share the error -6.
    if (path != nullptr && strlen(path) < QEMN_MFAL_PATH_MAX)
        d = static_cast<QEMN_MFAL_FILE*>(calloc(1, sizeof(QEMN_MFAL_FILE)));
    if (d == nullptr) {
        ALOG(LOG_ERROR, kTag, "qemn_mfal_init() failed");
        if (err != nullptr) *err = -6;
        return nullptr;
    }
    strcpy(d->path, path);
    // The zero fill would leave 0, which is a valid POSIX descriptor; -1 is not.
    d->fd = -1;
    QEMN_MFAL io;
    qemn_mfal_file_fill(&io, d);
    QUILLDEC_CTX* ctx = quilldec_open_mfal(&io, info, err);
    // A failed open does not free the descriptor, so it is still owned here.
    if (ctx == nullptr) {
        free(d);
        return nullptr;
    }
    // Tells quilldec_close to free the descriptor. Contexts made directly by quilldec_open_mfal
    // keep 0, and their descriptor is left to the caller.
    ctx->open_mode = 1;
    return ctx;
}

void quilldec_close(QUILLDEC_CTX* ctx) {
    if (!valid(ctx)) return;
    // The parser goes first because it was created on ctx->io, whose descriptor is freed next.
    quilld_delete(ctx->parser);
    if (ctx->open_mode == 1) {
        free(ctx->io.descriptor);
        memset(&ctx->io, 0, sizeof(ctx->io));
    }
    ctx->magic = 0;
    ctx_free(ctx);
}

int allocImgb(PLOV_IMGB* imgb, int width, int height, int cs) {
    // Clears the planes without freeing them, so a picture that still owns buffers must go through
    // releaseImgb first. It also lets the failure path below free planes not yet allocated.
    memset(imgb, 0, sizeof(*imgb));
    if (width <= 0 || height <= 0) return -1;
    if (cs == android::PLOV_CS_RGBA8888 || cs == android::PLOV_CS_BGRA8888) {
        imgb->a[0] = calloc(size_t(width) * height, 4);
        if (imgb->a[0] == nullptr) return -1;
        imgb->w[0] = width;
        imgb->h[0] = height;
        imgb->s[0] = width * 4;
        imgb->e[0] = height;
    } else if (cs == android::PLOV_CS_YUV420) {
        // Chroma sizes round up so that odd edges keep their samples: 101x51 gives chroma planes
        // of 51x26.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        const int ws[3] = {width, cw, cw}, hs[3] = {height, ch, ch};
        for (int i = 0; i < 3; ++i) {
            imgb->a[i] = calloc(size_t(ws[i]) * hs[i], 1);
            if (imgb->a[i] == nullptr) {
                releaseImgb(imgb);
                return -1;
            }
            imgb->w[i] = ws[i];
            imgb->h[i] = hs[i];
            imgb->s[i] = ws[i];
            imgb->e[i] = hs[i];
        }
    } else {
        ALOG(LOG_ERROR, kTag, "Can not support cs (%d)", cs);
        return -1;
    }
    imgb->cs = cs;
    return 0;
}

void releaseImgb(PLOV_IMGB* imgb) {
    for (int i = 0; i < android::kImgbMaxPlanes; ++i) {
        free(imgb->a[i]);
        imgb->a[i] = nullptr;
    }
}

void quilldec_cpy_8b(const uint8_t* src, int row_bytes, int rows, int src_stride, int dst_stride, uint8_t* dst) {
    // One block copy is correct only if neither side has row padding. With 100-byte rows, a source
    // stride of 128 and a destination stride of 100, row 2 is read at 256 and written at 200.
    if (row_bytes == src_stride && row_bytes == dst_stride) {
        memcpy(dst, src, size_t(row_bytes) * rows);
        return;
    }
    for (int r = 0; r < rows; ++r) memcpy(dst + size_t(r) * dst_stride, src + size_t(r) * src_stride, size_t(row_bytes));
}

int32_t getInputBufferSize(int32_t width, int32_t height) {
    // Yields about 1.8 bytes per pixel: 4000x3000 gives n = 36000000, then 3600000 + 18000000 =
    // 21600000. The multiplication is unsigned because signed overflow would be undefined.
    const int32_t n = int32_t(uint32_t(width) * uint32_t(height) * 3u);
    return n / 10 + n / 2;
}

int findAuxImage(int kind, const QUILLD_IMAGE_INFO* info) {
    // Kinds 1, 2 and 3 test flag bits 8, 9 and 10; a kind outside that range was answered with 0
    // above.
    if (info == nullptr || kind < 1 || kind > 3) return 0;
    return (info->flags >> (kind + 7)) & 1;
}

}  // extern "C"
