// HEIF engine picture calls: gathers the tiles of a picture (parameter sets and coded data) into one Annex-B
// bitstream and decodes it with the tile decoder; JPEG thumbnails go to the lorq decoder.
#include "heif/quilldec.h"

#include <log/log.h>

#include <algorithm>
#include <cstdint>
#include <stdlib.h>
#include <string.h>

#include "heif/dudavid.h"
#include "heif/lorq.h"
#include "tazo/tazo_csc.h"

using android::PLOV_IMGB;

namespace {

const char* const kTag = "quillDec";
constexpr int64_t kMinBitstream = 0x80000;
// Serves as a limit on pixels and on bytes alike. It lies below INT32_MAX, so sizes that pass it
// fit the int32_t fields of Gather.
constexpr int64_t kMaxFrameSize = 0x20000000;
constexpr int64_t kMaxTiles = 65535;

// Same test as in quilldec.cpp; the two must stay in step, or a context accepted by one set of
// calls would be refused by the other.
bool valid(const QUILLDEC_CTX* ctx) { return ctx != nullptr && ctx->magic == QUILLDEC_MAGIC && ctx->self == ctx; }

// The bitstream estimate for a picture of these dimensions (their product is the pixel count), or -1 above the
// maximum. The sizes come from the file: a product past the int64 range counts as above the maximum.
int64_t bitstreamSize(int64_t width, int64_t height, int64_t count = 1) {
    // The pixel limit is checked before the multiplication by 3, so n cannot overflow. 4000x3000
    // gives 3600000 + 18000000 = 21600000 bytes.
    int64_t pixels = 0;
    if (width < 0 || height < 0 || count < 0 || __builtin_mul_overflow(width, height, &pixels) ||
        __builtin_mul_overflow(pixels, count, &pixels) || pixels > kMaxFrameSize) {
        return -1;
    }
    const int64_t n = pixels * 3;
    const int64_t estimate = n / 10 + n / 2;
    // Still needed after the pixel check: 20000x20000 is 400000000 pixels and passes it, but the
    // estimate of 720000000 is above the maximum.
    if (estimate > kMaxFrameSize) return -1;
    // Small pictures are raised to the minimum: 512x512 gives 78643 + 393216 = 471859, so 524288
    // is returned. Zero pixels get the minimum too.
    return estimate < kMinBitstream ? kMinBitstream : estimate;
}

// One gathered bitstream: the buffer and the three tile arrays.
struct Gather {
    uint8_t* data = nullptr;
    int32_t capacity = 0;
    // Bytes filled so far, which is also where the next tile is appended.
    int32_t used = 0;
    int32_t count = 0;
    int32_t* offsets = nullptr;
    int32_t* lengths = nullptr;
    // Grid index of each gathered tile. It differs from the array index when a region decode skips
    // tiles.
    int32_t* positions = nullptr;
    int32_t tile_w = 0, tile_h = 0;

    ~Gather() {
        free(data);
        free(offsets);
        free(lengths);
        free(positions);
    }
    // Meant to be called once per object, since it overwrites the pointers. After a partial
    // failure it returns false and the destructor frees whatever was allocated.
    bool make(int64_t capacityBytes, int64_t tiles) {
        data = static_cast<uint8_t*>(malloc(size_t(capacityBytes)));
        offsets = static_cast<int32_t*>(calloc(size_t(tiles), sizeof(int32_t)));
        lengths = static_cast<int32_t*>(calloc(size_t(tiles), sizeof(int32_t)));
        positions = static_cast<int32_t*>(calloc(size_t(tiles), sizeof(int32_t)));
        capacity = int32_t(capacityBytes);
        return data != nullptr && offsets != nullptr && lengths != nullptr && positions != nullptr;
    }
};

// Appends one HEVC item (decoder configuration then coded data) at grid position `position`.
int gatherTile(QUILLDEC_CTX* ctx, uint32_t id, int32_t position, Gather* g, bool aux) {
    QUILLD_IMAGE_INFO info{};
    if (quilld_get_info_image(ctx->parser, id, &info) != 0) {
        if (aux) ALOG(LOG_ERROR, kTag, "failed to get ref image info");
        return -2;
    }
    int32_t coded = 0;
    // Advances g->used past the new tile, and only on success, so a failed tile leaves both used
    // and count as they were.
    const int rc = getAuxiliaryImageFrameInfo(ctx, id, &info, &g->used, &coded, g->data, g->capacity);
    if (rc != 0) {
        if (aux) ALOG(LOG_ERROR, kTag, "failed to get ref image frame info");
        return rc;
    }
    const int32_t length = int32_t(info.config_len) + coded;
    // The offset is worked back from the new end: with 1000 bytes used, 80 of configuration and
    // 5000 coded, used becomes 6080, the length is 5080 and the offset 1000.
    g->offsets[g->count] = g->used - length;
    g->lengths[g->count] = length;
    g->positions[g->count] = position;
    // The first tile's size stands for the whole bitstream. decodeRegion replaces it with the size
    // it has worked out itself.
    if (g->count == 0) {
        g->tile_w = int32_t(info.width);
        g->tile_h = int32_t(info.height);
    }
    ++g->count;
    return 0;
}

// A grid's tile IDs and descriptor; refused unless the tiles and the output size agree with rows x columns.
struct TileList {
    QUILLD_GRID_INFO grid{};
    // Owned by the list and freed by its destructor, so early returns need no cleanup.
    uint32_t* ids = nullptr;
    uint32_t count = 0;
    ~TileList() { free(ids); }
};

int readTileList(QUILLDEC_CTX* ctx, uint32_t id, const QUILLD_IMAGE_INFO& image, TileList* list) {
    if (quilld_get_info_item(ctx->parser, id, QUILLD_INFO_GRID, &list->grid) != 0) return -2;
    int64_t n = image.tile_cnt;
    // A count below one is treated as a single tile, so a successful call guarantees at least one
    // ID and gridTileSize can read ids[0].
    if (n < 1) {
        ALOG(LOG_WARN, kTag, "grid_num in file header is %d", int(n));
        n = 1;
    }
    if (n > kMaxTiles) return -2;
    list->ids = static_cast<uint32_t*>(calloc(size_t(n), sizeof(uint32_t)));
    if (list->ids == nullptr) return -5;
    if (quilld_get_list_referenceto(ctx->parser, id, list->ids, uint32_t(n)) != 0) return -2;
    // Set last, so count stays 0 unless the IDs were really read.
    list->count = uint32_t(n);
    return 0;
}

// The tile size of a grid from its first tile, checked against the grid: rows x columns tiles that cover the
// output with no column or row left empty.
int gridTileSize(QUILLDEC_CTX* ctx, const TileList& list, int32_t* tw, int32_t* th) {
    QUILLD_IMAGE_INFO first{};
    if (quilld_get_info_image(ctx->parser, list.ids[0], &first) != 0) return -2;
    *tw = int32_t(first.width);
    *th = int32_t(first.height);
    if (*tw < 1 || *th < 1) {
        ALOG(LOG_ERROR, kTag, "invalid grid_w(%d), grid_h(%d)", *tw, *th);
        return -2;
    }
    const QUILLD_GRID_INFO& g = list.grid;
    // Rounds up to whole tiles. An output of 4032x3024 with 512x512 tiles needs 4543 / 512 = 8
    // columns and 3535 / 512 = 6 rows.
    const int64_t columns = (int64_t(g.output_width) + *tw - 1) / *tw;
    const int64_t rows = (int64_t(g.output_height) + *th - 1) / *th;
    // For that 8 by 6 grid the list must hold exactly 48 IDs. A ninth column is refused as well,
    // even with 54 IDs, because it would lie wholly outside the output.
    if (int64_t(list.count) != int64_t(g.rows) * g.columns || columns != g.columns || rows != g.rows) {
        ALOG(LOG_ERROR, kTag, "grid(%ux%u, %ux%u) does not match its %u tiles of %dx%d", g.rows, g.columns,
             g.output_width, g.output_height, list.count, *tw, *th);
        return -2;
    }
    return 0;
}

int decodeGathered(const Gather& g, int out_w, int out_h, PLOV_IMGB* imgb) {
    // The codec can be fixed here because getAuxiliaryImageFrameInfo refuses items that are not
    // HEVC before they reach the buffer.
    QUILLDEC_BITSTREAM bs = {g.data, g.used, QUILLD_CODEC_HEVC};
    return decodeHEVC(&bs, out_w, out_h, g.tile_w, g.tile_h, g.count, g.offsets, g.lengths, g.positions, imgb);
}

// Whole picture of item `id` (a grid or one HEVC item).
int decodeItem(QUILLDEC_CTX* ctx, uint32_t id, const QUILLD_IMAGE_INFO& image, PLOV_IMGB* imgb, bool aux,
               const char* oversize) {
    const bool grid = (image.flags & QUILLD_FLAG_GRID) != 0;
    TileList list;
    if (grid) {
        const int rc = readTileList(ctx, id, image, &list);
        if (rc != 0) return rc;
    }
    // The estimate uses the item's own dimensions and covers the tiles together. If their data
    // needs more, gathering stops with -4 instead of growing the buffer.
    const int64_t size = bitstreamSize(image.width, image.height);
    if (size < 0) {
        // The size is worked out again for the log, as bitstreamSize returned only -1. 128-bit
        // arithmetic and the clamp keep the printed value within int. The oversize format must
        // take exactly one int.
        ALOG(LOG_ERROR, kTag, oversize,
             int(std::min<__int128>(static_cast<__int128>(image.width) * image.height * 3 / 10 * 6, INT32_MAX)));
        return -2;
    }
    Gather g;
    if (!g.make(size, grid ? list.count : 1)) return -5;
    int out_w = int(image.width), out_h = int(image.height);
    if (grid) {
        int32_t tw = 0, th = 0;
        int rc = gridTileSize(ctx, list, &tw, &th);
        // The loop starts only if gridTileSize succeeded, and stops at the first tile that fails.
        // The index in the ID list doubles as the grid position.
        for (uint32_t k = 0; rc == 0 && k < list.count; ++k) rc = gatherTile(ctx, list.ids[k], int32_t(k), &g, aux);
        if (rc != 0) return rc;
        // For a grid the output size comes from the grid descriptor, not from the item's width and
        // height.
        out_w = int(list.grid.output_width);
        out_h = int(list.grid.output_height);
    } else {
        if (image.codec != QUILLD_CODEC_HEVC) {
            ALOG(LOG_ERROR, kTag, "invalid codec type(%d)", int(image.codec));
            return -2;
        }
        // Passes false even for an auxiliary picture, which silences the messages inside
        // gatherTile; the one below is logged instead.
        const int rc = gatherTile(ctx, id, 0, &g, false);
        if (rc != 0) {
            if (aux) ALOG(LOG_ERROR, kTag, "get aux image frame info failed");
            return rc;
        }
    }
    return decodeGathered(g, out_w, out_h, imgb);
}

// The auxiliary item of the primary picture that carries `kind`, with its image info.
int auxItem(QUILLDEC_CTX* ctx, int kind, uint32_t* id, QUILLD_IMAGE_INFO* info) {
    int32_t primary = -1, aux = -1;
    if (quilld_get_image_id(ctx->parser, QUILLD_IMAGE_PRIMARY, -1, &primary) != 0 || primary < 0) {
        ALOG(LOG_WARN, kTag, "this file has no cover image");
        return -2;
    }
    // Looks for an auxiliary item tied to the primary picture, so the primary ID must be resolved
    // first.
    if (quilld_get_image_id(ctx->parser, QUILLD_IMAGE_AUX, primary, &aux) != 0) {
        ALOG(LOG_INFO, kTag, "this file has no auxiliary image");
        return -2;
    }
    if (quilld_get_info_image(ctx->parser, uint32_t(aux), info) != 0) {
        ALOG(LOG_INFO, kTag, "get aux image info failed");
        return -2;
    }
    // A kind out of range or not flagged on the item gives -1, while a missing item gives -2, so
    // callers can tell the two apart. The ID is written only on success.
    if (kind < 1 || kind > 3 || !findAuxImage(kind, info)) {
        ALOG(LOG_INFO, kTag, "file does not have a auxiliary image of the requested type(%d)", kind);
        return -1;
    }
    *id = uint32_t(aux);
    return 0;
}

// Both failures give -2, and the ID is written only once the image info has been read.
int primaryItem(QUILLDEC_CTX* ctx, uint32_t* id, QUILLD_IMAGE_INFO* info) {
    int32_t primary = -1;
    if (quilld_get_image_id(ctx->parser, QUILLD_IMAGE_PRIMARY, -1, &primary) != 0 || primary < 0) return -2;
    if (quilld_get_info_image(ctx->parser, uint32_t(primary), info) != 0) return -2;
    *id = uint32_t(primary);
    return 0;
}

// Decodes the tiles of [start, end) not decoded before into `whole`; marks are set once the decode succeeded.
int decodeRegion(QUILLDEC_CTX* ctx, uint32_t id, const QUILLD_IMAGE_INFO& image, uint32_t* marks, uint32_t markCnt,
                 PLOV_IMGB* whole, uint64_t start, uint64_t end, bool aux) {
    const bool grid = (image.flags & QUILLD_FLAG_GRID) != 0;
    TileList list;
    // An item that is not a grid is treated as one tile of its full size, so the column and row
    // arithmetic below yields 1 by 1 and index 0.
    int32_t tw = int32_t(image.width), th = int32_t(image.height);
    if (grid) {
        int rc = readTileList(ctx, id, image, &list);
        if (rc == 0) rc = gridTileSize(ctx, list, &tw, &th);
        if (rc != 0) return rc;
    }
    if (tw < 1 || th < 1) {
        ALOG(LOG_ERROR, kTag, "invalid grid_w(%d), grid_h(%d)", tw, th);
        return -2;
    }
    const int64_t W = image.width, H = image.height;
    const int64_t columns = (W + tw - 1) / tw, rows = (H + th - 1) / th;
    // These limits make the later indexing valid: k stays below rows * columns, which may exceed
    // neither the ID list of a grid nor the marks array.
    if (rows * columns < 1 || rows * columns > kMaxTiles || (grid && rows * columns > int64_t(list.count)) ||
        rows * columns > int64_t(markCnt)) {
        return -2;
    }
    // Each corner packs x in the low 32 bits and y in the high 32 bits.
    const int32_t x0 = int32_t(uint32_t(start)), y0 = int32_t(uint32_t(start >> 32));
    const int32_t x1 = int32_t(uint32_t(end)), y1 = int32_t(uint32_t(end >> 32));
    // Converts pixels to tile indices. With 512x512 tiles, a start of (600, 100) and an end of
    // (1100, 600) give columns 1 to 2 and rows 0 to 1. A negative start is clamped to 0.
    const int64_t c0 = (x0 > 0 ? x0 : 0) / tw, r0 = (y0 > 0 ? y0 : 0) / th;
    // The tile holding the end corner is included: an end x of 1024 reaches column 2. Ends beyond
    // the picture are clamped to the last column and row.
    const int64_t c1 = std::min<int64_t>(x1 / tw, columns - 1), r1 = std::min<int64_t>(y1 / th, rows - 1);
    const int64_t tiles = c1 >= c0 && r1 >= r0 ? (c1 - c0 + 1) * (r1 - r0 + 1) : 0;
    // A region that starts beyond the last column or row selects nothing and counts as success.
    if (tiles == 0) return 0;
    // Sized for each tile in the region, including those already marked, so it is an upper bound.
    // Four 512x512 tiles give 314572 + 1572864 = 1887436 bytes.
    const int64_t size = bitstreamSize(tw, th, tiles);
    if (size < 0) {
        ALOG(LOG_ERROR, kTag, "alloc_sz(%d) for getRegionImage exceed MAX_FRM_SIZE",
             int(std::min<__int128>(static_cast<__int128>(tw) * th * tiles, INT32_MAX)));
        return -2;
    }
    Gather g;
    if (!g.make(size, tiles)) return -5;
    // Remembers which tiles went into the bitstream, because their marks may be set only after the
    // decode. If it fails, the marks stay clear and a later call tries these tiles again.
    int32_t* gathered = static_cast<int32_t*>(calloc(size_t(tiles), sizeof(int32_t)));
    if (gathered == nullptr) return -5;
    int rc = 0;
    if (grid) {
        for (int64_t r = r0; rc == 0 && r <= r1; ++r)
            for (int64_t c = c0; rc == 0 && c <= c1; ++c) {
                // Row-major index: in a grid 8 columns wide, row 1 and column 2 give 10.
                const int64_t k = r * columns + c;
                if (marks[k] != 0) continue;
                // Must come before gatherTile, which increases g.count on success.
                gathered[g.count] = int32_t(k);
                rc = gatherTile(ctx, list.ids[k], int32_t(k), &g, aux);
            }
    } else if (marks[0] == 0) {
        if (image.codec != QUILLD_CODEC_HEVC) {
            ALOG(LOG_ERROR, kTag, "invalid codec type(%d)", int(image.codec));
            rc = -2;
        } else {
            gathered[0] = 0;
            rc = gatherTile(ctx, id, 0, &g, aux);
        }
    }
    // A count of 0 means the region was already decoded by earlier calls; the decoder is then
    // skipped and 0 is returned.
    if (rc == 0 && g.count > 0) {
        const int out_w = grid ? int(list.grid.output_width) : int(W);
        const int out_h = grid ? int(list.grid.output_height) : int(H);
        g.tile_w = tw;
        g.tile_h = th;
        rc = decodeGathered(g, out_w, out_h, whole);
        if (rc == 0)
            for (int32_t i = 0; i < g.count; ++i) marks[gathered[i]] = 1;
    }
    free(gathered);
    return rc;
}

}  // namespace

extern "C" {

int getAuxiliaryImageFrameInfo(QUILLDEC_CTX* ctx, uint32_t id, const QUILLD_IMAGE_INFO* info, int32_t* used,
                               int32_t* coded_size, uint8_t* buffer, int32_t buffer_size) {
    // Appends one item's configuration and coded data at *used. Despite the name it also serves
    // the primary picture and its tiles, through gatherTile.
    if (!valid(ctx) || info == nullptr || used == nullptr || coded_size == nullptr || buffer == nullptr) return -1;
    if (info->codec != QUILLD_CODEC_HEVC) {
        ALOG(LOG_ERROR, kTag, "%d invalid codec type(%d)", int(id), int(info->codec));
        return -2;
    }
    // Both capacity checks add in 64 bits, so a large length from the file cannot wrap and slip
    // under the limit.
    if (int64_t(*used) + info->config_len > buffer_size) {
        ALOG(LOG_ERROR, kTag, "too small buffer size, alloc_sz(%d), cur_size(%d), csd_size(%d)", buffer_size, *used,
             int(info->config_len));
        return -4;
    }
    if (info->config_len > 0) memcpy(buffer + *used, info->config, info->config_len);
    const int64_t afterConfig = int64_t(*used) + info->config_len;
    uint32_t size = 0;
    // The first call passes no buffer and only asks for the size; the second, after the capacity
    // check, fetches the data.
    int rc = quilld_get_image_frm(ctx->parser, id, nullptr, 0, &size);
    if (rc != 0) {
        ALOG(LOG_ERROR, kTag, "failed to get aux image size");
        return rc;
    }
    if (afterConfig + size > buffer_size) {
        ALOG(LOG_ERROR, kTag, "too small buffer size, alloc_sz(%d), cur_size(%d), buf_sz(%d)", buffer_size,
             int(afterConfig), int(size));
        return -4;
    }
    rc = quilld_get_image_frm(ctx->parser, id, buffer + afterConfig, int64_t(size), &size);
    if (rc != 0) {
        ALOG(LOG_ERROR, kTag, "failed to get aux image");
        return rc;
    }
    *coded_size = int32_t(size);
    *used = int32_t(afterConfig + size);
    return 0;
}

int getCoverImage(QUILLDEC_CTX* ctx, PLOV_IMGB* imgb) {
    if (imgb == nullptr) {
        ALOG(LOG_ERROR, kTag, "getCoverImage - imgb is NULL");
        return -1;
    }
    if (!valid(ctx)) return -1;
    uint32_t id = 0;
    QUILLD_IMAGE_INFO image{};
    if (primaryItem(ctx, &id, &image) != 0) return -2;
    // A whole decode neither reads nor sets the tile marks, so later region calls still decode
    // their tiles.
    return decodeItem(ctx, id, image, imgb, false, "alloc_sz(%d) for getCoverImage exceed MAX_FRM_SIZE");
}

int getAuxiliaryImage(QUILLDEC_CTX* ctx, PLOV_IMGB* imgb, int kind) {
    if (imgb == nullptr) {
        ALOG(LOG_ERROR, kTag, "getAuxiliaryImage - imgb is NULL");
        return -1;
    }
    if (!valid(ctx)) return -1;
    uint32_t id = 0;
    QUILLD_IMAGE_INFO image{};
    const int rc = auxItem(ctx, kind, &id, &image);
    // Passes on the code from auxItem, which keeps -1 for a kind the item does not carry distinct
    // from -2 for a missing item.
    if (rc != 0) return rc;
    return decodeItem(ctx, id, image, imgb, true, "alloc_sz(%d) for getAuxiliaryImage exceed MAX_FRM_SIZE");
}

int getThumbnail(QUILLDEC_CTX* ctx, PLOV_IMGB* imgb) {
    if (imgb == nullptr) {
        ALOG(LOG_ERROR, kTag, "getThumbnail - imgb is NULL");
        return -1;
    }
    if (!valid(ctx)) return -1;
    int32_t primary = -1, thumb = -1;
    if (quilld_get_image_id(ctx->parser, QUILLD_IMAGE_PRIMARY, -1, &primary) != 0) return -2;
    if (quilld_get_image_id(ctx->parser, QUILLD_IMAGE_THUMBNAIL, primary, &thumb) != 0) {
        ALOG(LOG_INFO, kTag, "getThumbnail - this file has no thumbnail image");
        return -2;
    }
    QUILLD_IMAGE_INFO info{};
    if (quilld_get_info_image(ctx->parser, uint32_t(thumb), &info) != 0) return -2;
    uint32_t coded = 0;
    int rc = quilld_get_image_frm(ctx->parser, uint32_t(thumb), nullptr, 0, &coded);
    if (rc != 0) return rc;
    // Only HEVC needs its decoder configuration in front of the coded data; a JPEG stream is
    // passed on as it is.
    const int64_t config = info.codec == QUILLD_CODEC_HEVC ? info.config_len : 0;
    // The buffer is sized from the exact coded length, not from the pixel estimate. The upper
    // limit also keeps the total within the int32_t size of the bitstream.
    if (coded == 0 || int64_t(coded) + config > kMaxFrameSize) {
        ALOG(LOG_ERROR, kTag, "invalid buffer size for getThumbnail. alloc_size(%d), buf_sz(%d)",
             int(bitstreamSize(info.width, info.height)), int(coded));
        return -7;
    }
    uint8_t* data = static_cast<uint8_t*>(malloc(size_t(coded + config)));
    if (data == nullptr) return -5;
    if (config > 0) memcpy(data, info.config, size_t(config));
    rc = quilld_get_image_frm(ctx->parser, uint32_t(thumb), data + config, int64_t(coded), &coded);
    QUILLDEC_BITSTREAM bs = {data, int32_t(config + coded), int32_t(info.codec)};
    if (rc == 0) {
        if (info.codec == QUILLD_CODEC_HEVC) {
            // The thumbnail is decoded as one tile of the full picture size, so no offset, length
            // or position arrays are passed.
            rc = decodeHEVC(&bs, int(info.width), int(info.height), int(info.width), int(info.height), 1, nullptr,
                            nullptr, nullptr, imgb);
        } else if (info.codec == QUILLD_CODEC_JPEG) {
            // The two zeros have no effect, as decodeJPEG leaves those parameters unnamed and
            // takes the size from the stream.
            rc = decodeJPEG(&bs, 0, 0, imgb);
        } else {
            ALOG(LOG_ERROR, kTag, "unsupported image type to getThumbnail");
            rc = -2;
        }
    }
    free(data);
    return rc;
}

int getExifData(QUILLDEC_CTX* ctx, uint8_t* dst, uint32_t* length) {
    if (!valid(ctx) || dst == nullptr || length == nullptr) return -1;
    uint32_t id = 0;
    QUILLD_IMAGE_INFO image{};
    if (primaryItem(ctx, &id, &image) != 0 || !(image.flags & QUILLD_FLAG_EXIF)) return -2;
    QUILLD_DATA exif{};
    // This is the item whose size fillInfo recorded as exif_size when the file was opened.
    if (quilld_get_info_item(ctx->parser, id, QUILLD_INFO_EXIF, &exif) != 0 || exif.data == nullptr) return -2;
    memcpy(dst, exif.data, exif.size);
    *length = exif.size;
    return 0;
}

int getRegionWithWholeImage(QUILLDEC_CTX* ctx, PLOV_IMGB* whole, uint64_t start, uint64_t end) {
    if (whole == nullptr) {
        ALOG(LOG_ERROR, kTag, "%s : imgb is NULL", "getRegionWithWholeImage");
        return -1;
    }
    if (!valid(ctx)) return -1;
    uint32_t id = 0;
    QUILLD_IMAGE_INFO image{};
    if (primaryItem(ctx, &id, &image) != 0) return -2;
    // Marks belong to the context, not to the picture. Successive calls must pass the same whole
    // picture, because tiles marked earlier are skipped and would be absent from a new one.
    return decodeRegion(ctx, id, image, ctx->marks[0], ctx->mark_cnt[0], whole, start, end, false);
}

int getGainRegionWithWholeImage(QUILLDEC_CTX* ctx, PLOV_IMGB* whole, uint64_t start, uint64_t end, int kind) {
    if (whole == nullptr) {
        ALOG(LOG_ERROR, kTag, "getAuxiliaryImage - imgb is NULL");
        return -1;
    }
    if (!valid(ctx)) return -1;
    uint32_t id = 0;
    QUILLD_IMAGE_INFO image{};
    const int rc = auxItem(ctx, kind, &id, &image);
    if (rc != 0) return rc;
    // Uses the second marks array, so progress on the auxiliary picture is kept apart from that of
    // the primary.
    return decodeRegion(ctx, id, image, ctx->marks[1], ctx->mark_cnt[1], whole, start, end, true);
}

int decodeHEVC(const QUILLDEC_BITSTREAM* bs, int out_w, int out_h, int tile_w, int tile_h, int tile_cnt,
               const int32_t* offsets, const int32_t* lengths, const int32_t* positions, PLOV_IMGB* imgb) {
    DUDAVID_REQUEST rq{};
    rq.out_w = out_w;
    rq.out_h = out_h;
    rq.tile_w = tile_w;
    rq.tile_h = tile_h;
    rq.tile_cnt = tile_cnt;
    rq.data = bs->data;
    rq.size = bs->size;
    rq.offsets = offsets;
    rq.lengths = lengths;
    rq.positions = positions;
    const int rc = dudavid_decode(&rq, imgb, 1);
    if (rc != 0) {
        ALOG(LOG_ERROR, kTag, "failed to decode in the dudavid(%d)!\n", rc);
        // Decoder failures are folded into -7; the decoder's own code appears only in the log.
        return -7;
    }
    return 0;
}

int decodeJPEG(const QUILLDEC_BITSTREAM* bs, int, int, PLOV_IMGB* imgb) {
    int status = lorq_init();
    if (status < 0) {
        ALOG(LOG_ERROR, kTag, "failed to init lorq(%d)", status);
        return status;
    }
    const LORQD_CDSC desc = {1, wobz_mtal_create, wobz_mtal_run, wobz_mtal_join, wobz_mtal_delete};
    void* dec = lorqd_create(&desc, &status);
    if (dec == nullptr || status < 0) {
        ALOG(LOG_ERROR, kTag, "failed to create lorq(%d)", status);
        lorq_deinit();
        // The decoder can be null while status is not negative, so a generic error is returned to
        // keep callers from reading success.
        return status < 0 ? status : LORQ_ERR;
    }
    const LORQ_BITSTREAM in = {LORQ_CODEC_JPEG, bs->data, bs->size};
    LORQD_INFO info{};
    status = lorqd_decode(dec, &in, &info);
    if (status < 0) {
        ALOG(LOG_ERROR, kTag, "failed to decode from lorq(%d)", status);
    } else if (info.width != imgb->w[0] || info.height != imgb->h[0]) {
        // Nothing is written into a picture of another size.
        ALOG(LOG_ERROR, kTag, "invalid width(%d), height(%d)", info.width, info.height);
        status = LORQ_ERR_ARG;
    } else if (imgb->cs == android::PLOV_CS_YUV420) {
        uint8_t* planes[3] = {static_cast<uint8_t*>(imgb->a[0]), static_cast<uint8_t*>(imgb->a[1]),
                              static_cast<uint8_t*>(imgb->a[2])};
        // A YUV420 destination receives the planes directly, using its own strides.
        status = lorqd_clone(dec, planes, imgb->s);
        if (status < 0) ALOG(LOG_ERROR, kTag, "failed to lorqd_clone(%d)", status);
    } else {
        PLOV_IMGB yuv;
        // Other colour spaces go through a temporary YUV picture. allocImgb clears it first and
        // frees its planes itself on failure, so releaseImgb is needed only in the other branch.
        if (allocImgb(&yuv, info.width, info.height, android::PLOV_CS_YUV420) != 0) {
            status = LORQ_ERR_MEM;
        } else {
            uint8_t* planes[3] = {static_cast<uint8_t*>(yuv.a[0]), static_cast<uint8_t*>(yuv.a[1]),
                                  static_cast<uint8_t*>(yuv.a[2])};
            status = lorqd_clone(dec, planes, yuv.s);
            if (status < 0) {
                ALOG(LOG_ERROR, kTag, "failed to lorqd_clone(%d)", status);
            } else {
                // JFIF JPEG data is full-range BT.601, and allocImgb leaves the range at zero, so
                // it must be set before the conversion.
                yuv.range = android::PLOV_RANGE_BT601_FULL;
                if (tazo_csc(&yuv, imgb) != 0) status = LORQ_ERR;
            }
            releaseImgb(&yuv);
        }
    }
    // Decode, size and conversion errors all fall through to here, so the decoder is deleted
    // before the library is shut down and status still carries the result.
    lorqd_delete(dec);
    lorq_deinit();
    return status;
}

}  // extern "C"
